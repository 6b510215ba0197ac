#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pendra::sim {

// Virtual time: a fixed cost per port access (about one ISA I/O cycle), plus
// explicit sleeps. Chip busy times are measured on it.
class VirtualClock {
 public:
  explicit VirtualClock(std::uint32_t nsPerAccess = 1000) : nsPerAccess_(nsPerAccess) {}
  void Tick() {
    ++accesses_;
    now_ += nsPerAccess_;
  }
  void Advance(std::uint64_t ns) { now_ += ns; }
  std::uint64_t NowNs() const { return now_; }
  std::uint64_t Accesses() const { return accesses_; }
  std::uint32_t NsPerAccess() const { return nsPerAccess_; }

 private:
  std::uint32_t nsPerAccess_;
  std::uint64_t now_ = 0;
  std::uint64_t accesses_ = 0;
};

struct Violation {
  std::uint64_t access;   // number of the port access that caused it (1-based)
  std::uint64_t timeNs;   // virtual time
  std::uint32_t address;  // cartridge word address, save address or port, as the text says
  std::string what;
};

// Everything the writer or the card could not have made sense of. Tests
// assert that this stays empty. One faulty loop can cause millions, so only
// the first kDetailed are kept in full; the rest are only counted.
class ViolationLog {
 public:
  static constexpr std::size_t kDetailed = 100;

  explicit ViolationLog(const VirtualClock& clock) : clock_(clock) {}
  void Record(std::uint32_t address, std::string what) {
    ++total_;
    if (list_.size() < kDetailed) list_.push_back({clock_.Accesses(), clock_.NowNs(), address, std::move(what)});
  }
  const std::vector<Violation>& List() const { return list_; }  // the first kDetailed
  std::uint64_t Total() const { return total_; }                 // all, listed or not
  bool Empty() const { return total_ == 0; }
  void Clear() {
    list_.clear();
    total_ = 0;
    loggedListed_ = 0;
    loggedTotal_ = 0;
  }
  // One line per listed violation and a line counting the others; for test
  // failure output and the user.
  std::string Describe() const;

  // The same for what was recorded since the last MarkLogged, for appending
  // to a log file without repeating what is already there.
  std::string Unlogged() const;
  void MarkLogged() {
    loggedListed_ = list_.size();
    loggedTotal_ = total_;
  }

 private:
  const VirtualClock& clock_;
  std::vector<Violation> list_;
  std::uint64_t total_ = 0;
  std::size_t loggedListed_ = 0;   // entries of list_ already logged
  std::uint64_t loggedTotal_ = 0;  // violations, listed or not, already logged
};

// Failure modes a virtual card can be given, for failure tests.
enum class Fault {
  None,
  NeverReady,     // the chip stays busy for ever after its first program or erase
  KeepsToggling,  // the toggle bit never settles (AMD-style status)
  EraseFails,     // erasing fails: the block keeps its data and the chip reports an error
};

// What sits behind the cartridge's ROM select: one flash chip of the card's
// size. Addresses reach it already reduced to the chip (the card mirrors).
class FlashModel {
 public:
  virtual ~FlashModel() = default;
  virtual std::uint16_t Read(std::uint32_t wordAddress) = 0;
  virtual void Write(std::uint32_t wordAddress, std::uint16_t value) = 0;
};

struct ChipContext {
  const VirtualClock& clock;
  ViolationLog& violations;
  std::vector<std::uint16_t>& cells;  // the card's contents, persisted in flash.bin
  Fault fault = Fault::None;
  std::uint32_t faultAddress = 0;     // block that EraseFails hits (word address inside it)
};

}  // namespace pendra::sim
