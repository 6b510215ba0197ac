#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "flash/FlashStatus.h"
#include "flash/IntelStyle.h"
#include "flash/RomImage.h"
#include "session/Session.h"

namespace pendra {

// The erase-and-program pass of the families that take a whole image at once:
// the card is erased block by block just ahead of the data and programmed a
// word at a time, with a status poll after every command. Each family says how
// it erases a block (IntelB3.cpp, StM28w.cpp).
class WholeImageProgrammer {
 public:
  static constexpr int kDone = 0;
  static constexpr int kTimedOut = -2;
  static constexpr int kChipError = -3;
  static constexpr int kStopped = -4;  // the user asked to stop; the chip is back in read-array mode

  virtual ~WholeImageProgrammer() = default;
  std::function<void()> OnProgress;

  // 0 when the whole image is on the card; kTimedOut or kChipError when a step
  // failed (the pass stops at once; Failure() says where), kStopped when the
  // user asked to stop. After a chip error or a stop the chip is put back into
  // read-array mode; after a time-out nothing more is sent to a chip that is
  // still busy.
  int ProgramImage();
  const FlashResult& Failure() const { return failure_; }

  // True as soon as status bit 7 is set at `a`. Gives up only after 10 001 reads
  // and `limitNs` on the port's clock: on a fast port the count alone would run
  // out long before a block erase ends.
  bool WaitReady(std::uint32_t a, std::uint64_t limitNs = limit::kBlockErase);

  // The (parameter) blocks erased when the pass reaches word a: none between
  // 64 KiB boundaries, eight 8 KiB blocks at the first and last 64 KiB of each
  // 4 MiB die (where its boot blocks are, at either end), else one block.
  static std::vector<std::uint32_t> EraseAddresses(std::uint32_t a);

 protected:
  WholeImageProgrammer(Session& s, const RomImage& image) : s_(s), image_(image) {}
  // Erase one block (or parameter block) at b; false with Failure() set.
  virtual bool EraseBlock(std::uint32_t b) = 0;
  // Waits and checks the error bits; records the failure.
  bool Await(std::uint32_t a, const char* operation, std::uint64_t limitNs, std::uint8_t errorBits);

  Session& s_;

 private:
  // Ends the pass after a failure or a stop.
  int Abandon();


  const RomImage& image_;
  FlashResult failure_;
  std::uint16_t lastStatus_ = 0;
};

}  // namespace pendra
