// Placeholder chip: plain ROM array until the chip models land.
#include "sim/FlashChips.h"

namespace pendra::sim {
namespace {
class PlainRom final : public FlashModel {
 public:
  explicit PlainRom(ChipContext c) : ctx_(c) {}
  std::uint16_t Read(std::uint32_t a) override { return ctx_.cells[a]; }
  void Write(std::uint32_t, std::uint16_t) override {}

 private:
  ChipContext ctx_;
};
}  // namespace

std::unique_ptr<FlashModel> MakeFlashModel(std::uint8_t, std::uint8_t, ChipContext context) {
  return std::make_unique<PlainRom>(context);
}
std::string FlashModelName(std::uint8_t, std::uint8_t) { return "plain ROM"; }
}  // namespace pendra::sim
