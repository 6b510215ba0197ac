#pragma once
// What every benchmark runs on: a virtual writer with a card, behind the
// program's own port and session, and a user interface that says nothing but
// errors and answers yes.
#include <cstdio>
#include <memory>
#include <string>

#include "link/SmallPort.h"
#include "session/Session.h"
#include "session/UserIo.h"
#include "sim/VirtualWriter.h"

namespace pendra::bench {

class QuietUi final : public UserIo {
 public:
  void InfoBox(const std::string&, const std::string&) override {}
  void ErrorBox(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  Answer Ask(const std::string&, const std::string&, BoxIcon, Answer) override { return Answer::Yes; }

 protected:
  void OnLogLine(const std::string&) override {}
};

struct BenchRig {
  explicit BenchRig(sim::VirtualCard card) : BenchRig(std::make_unique<sim::VirtualWriter>(std::move(card), 0x378)) {}

  sim::VirtualWriter* writer;
  TSmallPort port;
  PortSet ports;
  QuietUi ui;
  Options options;
  Session s{port, ports, ui, options};

 private:
  explicit BenchRig(std::unique_ptr<sim::VirtualWriter> w) : writer(w.get()), port(std::move(w)) { port.Open(); }
};

}  // namespace pendra::bench
