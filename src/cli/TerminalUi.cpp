#include "cli/TerminalUi.h"

#include "cli/Interrupt.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace pendra::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr std::int64_t kMiB = 1 << 20;
// Often enough for the rate and the time left to look alive, seldom enough
// to cost nothing beside the port.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

std::string Amount(std::int64_t bytes, bool inMiB) {
  return inMiB ? fmt::format("{:.1f}", static_cast<double>(bytes) / kMiB) : fmt::format("{}", bytes / 1024);
}

std::string Rate(double bytesPerSecond) {
  return bytesPerSecond >= kMiB ? fmt::format("{:.1f} MiB/s", bytesPerSecond / kMiB)
                                : fmt::format("{:.1f} KiB/s", bytesPerSecond / 1024);
}

std::string Duration(double seconds) {
  const auto s = static_cast<std::int64_t>(seconds + 0.5);
  return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60) : fmt::format("{}:{:02}", s / 60, s % 60);
}

// "[#######.......]  25%   4.0/16.0 MiB  120.3 KiB/s  1:42 left": the bar and
// the percentage follow the progress model's label; the amounts, the rate and
// the time left appear when the range stands for bytes.
std::string ProgressLine(const ProgressModel& progress, std::int64_t done, std::int64_t total, double seconds) {
  const int percent = std::clamp(std::atoi(progress.Label().c_str()), 0, 100);
  const int filled = percent * kBarWidth / 100;
  std::string line = fmt::format("[{}{}] {}", std::string(filled, '#'), std::string(kBarWidth - filled, '.'),
                                 progress.Label().empty() ? "0%" : progress.Label());
  if (total <= 0) return line;
  const bool inMiB = total >= kMiB;
  line += fmt::format(" {}/{} {}", Amount(done, inMiB), Amount(total, inMiB), inMiB ? "MiB" : "KiB");
  if (done <= 0 || seconds <= 0) return line;
  const double rate = static_cast<double>(done) / seconds;
  if (done >= total) return line + fmt::format("  {}  done in {}", Rate(rate), Duration(seconds));
  return line + fmt::format("  {}  {} left", Rate(rate), Duration(static_cast<double>(total - done) / rate));
}

}  // namespace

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
  if (!isatty(2)) return;
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t done = ProgressBytesDone(), total = ProgressBytesTotal();
  if (done == 0 && progress.Position() == progress.Minimum()) rangeStart_ = now;  // a new range
  // A new percentage is drawn at once; the amounts and the rate are redrawn
  // now and then, and once more when the last byte is in.
  const bool due = total > 0 && done != lastDone_ && (done == total || now - lastDraw_ >= kRedrawEvery);
  if (progress.Label() == lastLabel_ && !due) return;
  lastLabel_ = progress.Label();
  lastDone_ = done;
  lastDraw_ = now;
  std::string line = ProgressLine(progress, done, total, std::chrono::duration<double>(now - rangeStart_).count());
  const std::size_t width = line.size();
  if (width < lastWidth_) line.append(lastWidth_ - width, ' ');  // no tail of a longer line left behind
  lastWidth_ = width;
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void TerminalUi::FinishProgress() {
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
  lastLabel_.clear();
  lastDone_ = -1;
  lastWidth_ = 0;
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
