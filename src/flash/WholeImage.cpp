#include "flash/WholeImage.h"

#include <fmt/format.h>

#include "flash/IntelStyle.h"

namespace pendra {

namespace {
constexpr std::uint32_t kProgramBlock = 0x4000;   // words per pass of the outer loop
constexpr std::uint32_t kEraseBlock = 0x8000;     // words erased ahead of the data
constexpr std::uint32_t kBootRegion = 0x200000;   // each 32 Mbit die has its boot blocks at one end
constexpr std::uint32_t kParameterBlock = 0x1000;
constexpr std::uint32_t kProgressInterval = 0x800;
constexpr unsigned kReadLimit = 10001;

std::string ByteAddress(std::uint32_t wordAddress) { return fmt::format("{:08X}", wordAddress * 2); }
}  // namespace

bool WholeImageProgrammer::WaitReady(std::uint32_t a, std::uint64_t limitNs) {
  Deadline deadline(s_.Clock(), limitNs);
  for (unsigned reads = 1;; ++reads) {
    s_.bus.SetAddress(a);
    lastStatus_ = s_.bus.ReadWord();
    s_.bus.EndCycle();
    if (reads >= kReadLimit && deadline.Passed()) return false;
    if (lastStatus_ & sr::kReady) return true;
  }
}

bool WholeImageProgrammer::Await(std::uint32_t a, const char* operation, std::uint64_t limitNs,
                                 std::uint8_t errorBits) {
  if (!WaitReady(a, limitNs)) {
    failure_ = TimedOut(operation, a, lastStatus_, limitNs);
    return false;
  }
  if (lastStatus_ & errorBits) {
    failure_ = ChipError(operation, a, lastStatus_);
    return false;
  }
  return true;
}

std::vector<std::uint32_t> WholeImageProgrammer::EraseAddresses(std::uint32_t a) {
  if (a % kEraseBlock != 0) return {};
  if (a % kBootRegion != 0 && (a + kEraseBlock) % kBootRegion != 0) return {a};
  std::vector<std::uint32_t> blocks;
  for (std::uint32_t p = 0; p < kEraseBlock; p += kParameterBlock) blocks.push_back(a + p);
  return blocks;
}

int WholeImageProgrammer::Abandon() {
  if (failure_ && failure_->kind == FlashFailure::Kind::TimedOut) return kTimedOut;
  // The chip is ready: clear its error bits and let it read data again.
  s_.bus.CommandWrite(0, intel::kClearStatus);
  s_.bus.CommandWrite(0, intel::kReadArray);
  return failure_ ? kChipError : kStopped;
}

int WholeImageProgrammer::ProgramImage() {
  failure_.reset();
  // Error bits left by an earlier failed pass would fail this one at its first
  // step: the chip keeps them until they are cleared or it loses power.
  s_.bus.CommandWrite(0, intel::kClearStatus);
  // Whole 32 KiB blocks, then whatever is left as one shorter block, so the
  // image's tail reaches the card too.
  const std::uint32_t totalWords = static_cast<std::uint32_t>((image_.Length() + 1) / 2);
  const std::uint32_t fullBlocks = totalWords / kProgramBlock;
  const std::uint32_t tailWords = totalWords % kProgramBlock;
  const std::uint32_t blocks = fullBlocks + (tailWords ? 1 : 0);
  s_.ui.SetProgressRange(static_cast<std::int32_t>(fullBlocks * (kProgramBlock / kProgressInterval) +
                                                   tailWords / kProgressInterval),
                         0);
  std::uint32_t a = 0;
  for (std::uint32_t block = 0; block < blocks; ++block) {
    if (block == 0) s_.ui.Repaint();
    for (std::uint32_t b : EraseAddresses(a))
      if (!EraseBlock(b)) return Abandon();
    const std::uint32_t words = block < fullBlocks ? kProgramBlock : tailWords;
    for (std::uint32_t j = 0; j < words; ++j) {
      // The setup command goes straight after the last group's end, with no
      // address of its own: the chip takes the address from the data write.
      s_.bus.WriteWord(intel::kWordProgram);
      s_.bus.SetAddress(a + j);
      s_.bus.WriteWord(image_.Word(a + j));
      s_.bus.EndCycle();
      if (!Await(a + j, "word program", limit::kWordProgram, sr::kProgramFailed)) return Abandon();
      if (j % kProgressInterval == 0) {
        if (s_.ui.StopRequested()) return Abandon();
        s_.ui.SetAddressLabel(ByteAddress(a + j));
        s_.ui.Repaint();
        if (OnProgress) OnProgress();
      }
    }
    a += words;
    s_.ui.SetAddressLabel(ByteAddress(a));
    s_.ui.Repaint();
  }
  s_.Clock().SleepMs(kSettleMs);
  s_.bus.CommandWrite(0, intel::kReadArray);
  return kDone;
}

}  // namespace pendra
