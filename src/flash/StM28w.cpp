// ST M28W (20:BA, 20:BC): the whole image in one erase-and-program pass. Every
// block is locked at power-up, so each is unlocked before it is erased.
#include "flash/Family.h"
#include "flash/IntelStyle.h"
#include "flash/WholeImage.h"

namespace pendra {

namespace {
constexpr std::uint16_t kLockSetup = 0x60;
constexpr std::uint64_t kBlockUnlockLimit = 5 * limit::kMs;
}  // namespace

class TSTM28WXXXBT final : public WholeImageProgrammer {
 public:
  TSTM28WXXXBT(Session& s, const RomImage& image) : WholeImageProgrammer(s, image) {}

 private:
  bool EraseBlock(std::uint32_t b) override {
    s_.bus.WriteWord(kLockSetup);
    s_.bus.SetAddress(b);
    s_.bus.WriteWord(intel::kConfirm);
    s_.bus.EndCycle();
    if (!Await(b, "block unlock", kBlockUnlockLimit, sr::kEraseFailed)) return false;
    s_.bus.WriteWord(intel::kEraseSetup);
    s_.bus.SetAddress(b);
    s_.bus.WriteWord(intel::kConfirm);
    s_.bus.EndCycle();
    return Await(b, "block erase", limit::kBlockErase, sr::kEraseFailed);
  }
};

namespace {
class StM28w final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::StM28w; }
  WritePath Path() const override { return WritePath::WholeImage; }
  std::unique_ptr<WholeImageProgrammer> ImageProgrammer(Session& s, const RomImage& image) const override {
    return std::make_unique<TSTM28WXXXBT>(s, image);
  }
};
}  // namespace

const FlashFamily& StM28wFamily() {
  static const StM28w family;
  return family;
}

}  // namespace pendra
