#pragma once
// A port backend that records every access and answers status reads from a script.
#include <deque>
#include <vector>

#include "link/PortBackend.h"
#include "link/PortLog.h"

namespace pendra::test {

class PortRecorder final : public PortBackend {
 public:
  std::vector<PortAccess>* journal;
  std::deque<std::uint8_t> reads;  // values for reads, in order; 0 once used up
  explicit PortRecorder(std::vector<PortAccess>* j) : journal(j) {}
  bool Open() override { return true; }
  void Close() override {}
  std::uint8_t Read(std::uint16_t port) override {
    std::uint8_t v = 0;
    if (!reads.empty()) {
      v = reads.front();
      reads.pop_front();
    }
    journal->push_back({'R', port, v});
    return v;
  }
  void Write(std::uint16_t port, std::uint8_t value) override { journal->push_back({'W', port, value}); }
};

}  // namespace pendra::test
