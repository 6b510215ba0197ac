/*
 * Turns the save memory dialog's choice into the setting that the backup and the restore read. Any
 * combination the dialog cannot show is refused with std::invalid_argument. The flash switch wins
 * over everything else: its page and size are never checked.
 */
#include "card/SaverChoice.h"

#include <fmt/format.h>

#include <stdexcept>

namespace pendra {

namespace {
constexpr std::uint32_t k32K = 32768;
constexpr std::uint32_t k64K = 65536;
}  // namespace

SaverSetting SettingOf(const SaverChoice& choice) {
  // Flash save memory fills the whole window and has no pages.
  if (choice.flash) return {.batterySaver = false, .page = 0, .size = k64K};
  // The page range is checked before any class rule, so page 0 or 5 is reported as out of range in
  // either class.
  if (choice.page < 1 || choice.page > 4)
    throw std::invalid_argument(fmt::format("there is no save memory page {}: the pages are 1 to 4", choice.page));
  if (choice.size != 0 && choice.size != k32K && choice.size != k64K)
    throw std::invalid_argument(fmt::format("a backup reads 32K or 64K, not {} bytes", choice.size));
  if (choice.saverClass == SaverClass::Normal) {
    if (choice.page > 2)
      throw std::invalid_argument(fmt::format(
          "the normal class has pages 1 and 2 only, not page {}: pages 3 and 4 are in the special class",
          choice.page));
    if (choice.size == k32K)
      throw std::invalid_argument("the normal class's pages are 64K: 32K is a size of the special class");
    // A worked case: normal class, dialog page 2 gives page value 2 and size 64K, whether size was
    // 0 or 65536.
    return {.batterySaver = true, .page = static_cast<std::uint8_t>(choice.page == 1 ? 0 : 2), .size = k64K};
  }
  // Special class: the page value is the dialog page minus one (PAGE 4 gives 3), and size 0
  // becomes 32K.
  return {.batterySaver = true,
          .page = static_cast<std::uint8_t>(choice.page - 1),
          .size = choice.size == 0 ? k32K : choice.size};
}

}  // namespace pendra
