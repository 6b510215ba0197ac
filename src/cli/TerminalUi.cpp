#include "cli/TerminalUi.h"

#include "cli/Interrupt.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace pendra::cli {

TerminalUi::TerminalUi() : interactive_(isatty(0) && isatty(1)) {}

bool TerminalUi::StopRequested() { return cli::StopRequested(); }

void TerminalUi::OnLogLine(const std::string& text) {
  FinishProgress();
  std::cout << text << '\n' << std::flush;
}

void TerminalUi::OnWarning(const std::string& text) {
  FinishProgress();
  std::cerr << "warning: " << text << '\n' << std::flush;
}

void TerminalUi::OnProgress(const ProgressModel& progress) {
  if (!isatty(2) || progress.Label() == lastLabel_) return;
  lastLabel_ = progress.Label();
  std::fprintf(stderr, "\r%s", lastLabel_.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalUi::FinishProgress() {
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
  lastLabel_.clear();
}

void TerminalUi::InfoBox(const std::string& text, const std::string& title) {
  FinishProgress();
  std::cout << title << ": " << text << '\n' << std::flush;
}

void TerminalUi::ErrorBox(const std::string& text, const std::string& title) {
  FinishProgress();
  std::cerr << title << ": " << text << '\n' << std::flush;
}

Answer TerminalUi::Ask(const std::string& text, const std::string& title, BoxIcon, Answer defaultAnswer) {
  FinishProgress();
  for (const auto& [question, answer] : answers) {
    if (text.rfind(question, 0) != 0) continue;
    std::cout << title << ": " << text << ' ' << (answer == Answer::Yes ? "yes" : "no") << " (from the command line)\n";
    return answer;
  }
  if (!interactive_) {
    // Nobody to ask: the command does not go on as if someone had said yes.
    std::cout << title << ": " << text << " (no terminal to ask)\n";
    if (unanswered_.empty()) unanswered_ = text;
    return Answer::No;
  }
  for (;;) {
    std::cout << title << ": " << text << (defaultAnswer == Answer::Yes ? " [Y/n] " : " [y/N] ") << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return defaultAnswer;
    if (line.empty()) return defaultAnswer;
    if (line == "y" || line == "Y" || line == "yes") return Answer::Yes;
    if (line == "n" || line == "N" || line == "no") return Answer::No;
  }
}

}  // namespace pendra::cli
