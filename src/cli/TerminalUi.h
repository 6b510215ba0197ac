#pragma once
#include <map>
#include <string>

#include "session/UserIo.h"

namespace pendra::cli {

// The command line's face: log lines on standard output, boxes as prefixed
// lines (errors on standard error), progress as a percentage on standard error
// when it is a terminal, questions asked on the terminal.
class TerminalUi final : public UserIo {
 public:
  TerminalUi();
  // Answers given on the command line, by question text, used instead of asking.
  std::map<std::string, Answer> answers;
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
};

}  // namespace pendra::cli
