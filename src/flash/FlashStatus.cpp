/*
 * Turns a flash failure into the user's text and shows it. A stop gives fixed text. A time-out or
 * chip error gives a sentence with the operation, the word address and the last status.
 */
#include "flash/FlashStatus.h"

#include <fmt/format.h>

#include "session/Texts.h"

namespace pendra {

std::string DescribeFailure(const FlashFailure& f) {
  if (f.kind == FlashFailure::Kind::Stopped) return text::kStoppedByUser;
  if (f.kind == FlashFailure::Kind::TimedOut) {
    // The limit is in nanoseconds: 10'000'000'000 becomes 10, which {:g} prints as "10".
    double seconds = static_cast<double>(f.limitNs) / 1e9;
    return fmt::format("Time-out: the flash chip did not finish the {} at word address 0x{:06X} within {:g} s "
                       "(last status 0x{:04X}). The card may be partly written.",
                       f.operation, f.address, seconds, f.status);
  }
  return fmt::format("The flash chip reported a failed {} at word address 0x{:06X} (status 0x{:04X}). "
                     "The card may be partly written.",
                     f.operation, f.address, f.status);
}

void ReportFailure(UserIo& ui, const FlashFailure& failure) {
  std::string text = DescribeFailure(failure);
  ui.AddLogLine(text);
  // A stop is logged but shows no box.
  if (failure.kind != FlashFailure::Kind::Stopped) ui.ErrorBox(text, text::kErrorTitle);
}

}  // namespace pendra
