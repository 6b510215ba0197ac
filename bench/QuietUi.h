#pragma once
// A user interface for benchmarks: says nothing but errors, answers yes.
#include <cstdio>
#include <string>

#include "session/UserIo.h"

namespace pendra::bench {

class QuietUi final : public UserIo {
 public:
  void InfoBox(const std::string&, const std::string&) override {}
  void ErrorBox(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  Answer Ask(const std::string&, const std::string&, BoxIcon, Answer) override { return Answer::Yes; }

 protected:
  void OnLogLine(const std::string&) override {}
};

}  // namespace pendra::bench
