#pragma once
// A user interface for tests: records everything a command says and answers
// its questions from a script.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/UserIo.h"

namespace pendra::test {

struct Box {
  std::string kind;  // "info", "error" or "ask"
  std::string text;
  std::string title;
  BoxIcon icon = BoxIcon::Information;
  Answer defaultAnswer = Answer::No;
};

class RecordingUi : public UserIo {
 public:
  std::vector<std::string> log;
  std::vector<Box> boxes;
  std::deque<Answer> answers;  // consumed by Ask in order; running out is a test error
  int progressEvents = 0;
  std::vector<std::string> addressLabels;
  // The user asks to stop once this many progress events were seen (never when negative).
  int stopAfterProgress = -1;

  // Or once this says so.
  std::function<bool()> stopWhen;

  bool StopRequested() override {
    return (stopAfterProgress >= 0 && progressEvents >= stopAfterProgress) || (stopWhen && stopWhen());
  }

  void InfoBox(const std::string& text, const std::string& title) override {
    boxes.push_back({"info", text, title, BoxIcon::Information, Answer::Yes});
  }
  void ErrorBox(const std::string& text, const std::string& title) override {
    boxes.push_back({"error", text, title, BoxIcon::Error, Answer::Yes});
  }
  Answer Ask(const std::string& text, const std::string& title, BoxIcon icon, Answer defaultAnswer) override {
    boxes.push_back({"ask", text, title, icon, defaultAnswer});
    if (answers.empty()) throw std::logic_error("unexpected question: " + text);
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }

  // Texts of the boxes of one kind, in order.
  std::vector<std::string> BoxTexts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
      if (b.kind == kind) out.push_back(b.text);
    return out;
  }

 protected:
  void OnLogLine(const std::string& text) override { log.push_back(text); }
  void OnClearLog() override { log.clear(); }
  void OnProgress(const ProgressModel&) override { ++progressEvents; }
  void OnAddressLabel(const std::string& text) override { addressLabels.push_back(text); }
};

}  // namespace pendra::test
