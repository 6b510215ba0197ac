#pragma once
// The save memory dialog: what the user chose in it, and the setting its OK
// button makes of that for the backup and the restore.
#include <cstdint>

namespace pendra {

enum class SaverClass { Normal, Special };

// The dialog's controls; the defaults are how it opens the first time.
struct SaverChoice {
  bool flash = false;  // the slide switch: flash save memory instead of battery-backed SRAM
  SaverClass saverClass = SaverClass::Normal;
  // As the dialog numbers its pages: the normal class has "PAGE 1 - 64K" and
  // "PAGE 2 - 64K", the special class "PAGE 1" to "PAGE 4".
  int page = 1;
  // Bytes a backup reads: 32768 or 65536 in the special class ("32K" is
  // checked at first); the normal class's pages are 64K. 0: the class's default.
  std::uint32_t size = 0;
};

// What the backup and the restore read once the dialog closed with OK.
struct SaverSetting {
  bool batterySaver = true;
  std::uint8_t page = 0;       // for SelectSavePage; battery-backed SRAM only
  std::uint32_t size = 65536;  // bytes a backup reads; a restore takes its length from the file
};

// The OK button's table. The normal class's second page is page value 2: its
// two 64K pages take two 32K units each. Throws std::invalid_argument, naming
// the choice, for one the dialog cannot show: a page outside 1 to 4, pages 3
// and 4 or 32K in the normal class, a size other than 32K and 64K.
SaverSetting SettingOf(const SaverChoice& choice);

}  // namespace pendra
