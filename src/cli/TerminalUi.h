#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "session/UserIo.h"

namespace pendra::cli {

// The command line's face: log lines on standard output, boxes as prefixed
// lines (errors on standard error), progress as a bar with its percentage (and
// for transfers the bytes done, the rate and the time left) on standard error
// when it is a terminal, questions asked on the terminal.
class TerminalUi final : public UserIo {
 public:
  TerminalUi();
  // Answers given on the command line, used instead of asking: each applies
  // to every question that starts with its text.
  std::map<std::string, Answer> answers;
  // The question nobody could answer (no terminal, no answer given), if any:
  // it was taken as No, and the command must fail saying so.
  const std::string& Unanswered() const { return unanswered_; }
  bool Interactive() const { return interactive_; }

  void InfoBox(const std::string& text, const std::string& title) override;
  void ErrorBox(const std::string& text, const std::string& title) override;
  Answer Ask(const std::string& text, const std::string& title, BoxIcon icon, Answer defaultAnswer) override;
  void FinishProgress();
  bool StopRequested() override;

 protected:
  void OnLogLine(const std::string& text) override;
  void OnWarning(const std::string& text) override;
  void OnProgress(const ProgressModel& progress) override;

 private:
  bool interactive_ = false;
  bool progressShown_ = false;
  std::string lastLabel_;
  std::int64_t lastDone_ = -1;
  std::size_t lastWidth_ = 0;
  std::chrono::steady_clock::time_point rangeStart_{}, lastDraw_{};
  std::string unanswered_;
};

}  // namespace pendra::cli
