// Intel boot-block B3 (89:96): the whole image in one erase-and-program pass.
#include "flash/Family.h"
#include "flash/IntelStyle.h"
#include "flash/WholeImage.h"

namespace pendra {

class TInterXXXB3TC final : public WholeImageProgrammer {
 public:
  TInterXXXB3TC(Session& s, const RomImage& image) : WholeImageProgrammer(s, image) {}

 private:
  bool EraseBlock(std::uint32_t b) override {
    // The confirm is the group's second write, so it lands on b + 1: inside the
    // same block, which is all the chip asks.
    s_.bus.SetAddress(b);
    s_.bus.WriteWord(intel::kEraseSetup);
    s_.bus.WriteWord(intel::kConfirm);
    s_.bus.EndCycle();
    return Await(b, "block erase", limit::kBlockErase, sr::kEraseFailed);
  }
};

namespace {
class IntelB3 final : public FlashFamily {
 public:
  ChipFamily Id() const override { return ChipFamily::IntelB3; }
  WritePath Path() const override { return WritePath::WholeImage; }
  std::unique_ptr<WholeImageProgrammer> ImageProgrammer(Session& s, const RomImage& image) const override {
    return std::make_unique<TInterXXXB3TC>(s, image);
  }
};
}  // namespace

const FlashFamily& IntelB3Family() {
  static const IntelB3 family;
  return family;
}

}  // namespace pendra
