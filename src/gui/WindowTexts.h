#pragma once
// The window's own captions, hints and filters, as its users know them
// (spelling included). The texts the commands show live with the commands.

namespace pendra::window_text {

inline constexpr char kCaption[] = "Pendra4.0 (for Windows All Version !)";

// Toolbar hints.
inline constexpr char kExitHint[] = "Exit to window";
inline constexpr char kDownloadHint[] = "Download File to Kelvo Card";
inline constexpr char kUploadHint[] = "Upload file form Kelvo card to PC";
inline constexpr char kSaveRestoreHint[] = "Update kelvocard saver form PC";
inline constexpr char kSaveBackupHint[] = "Backup kelvocard saver to PC";
inline constexpr char kMenuFileHint[] = "Tools for select menu file";
inline constexpr char kClearLogHint[] = "Message Clear ";
inline constexpr char kEraseHint[] = "Clear Kelvo Card";
inline constexpr char kEbookHint[] = "Config EBook";
inline constexpr char kExitCaption[] = "Exit";
inline constexpr char kBootLabel[] = "Boot:";

inline constexpr char kPortGroup[] = "PRINTER PORT I/O";
inline constexpr char kModeEbook[] = "EBook only";
inline constexpr char kModeGame[] = "Game only";
inline constexpr char kModeGameAndEbook[] = "Game and ebook";
inline constexpr char kChipGroupLabel[] = "Memory chip group:";
inline constexpr char kAddressBlank[] = "              ";

// The hidden switches.
inline constexpr char kShortWe[] = "S";
inline constexpr char kShortWeHint[] = "for short WE mode";
inline constexpr char kVerify[] = "V";
inline constexpr char kVerifyHint[] = "check after Program";
inline constexpr char kAutoErase[] = "E";
inline constexpr char kAutoEraseHint[] = "Auto erase for toshiba";
inline constexpr char kFix[] = "F";
inline constexpr char kForceChip[] = "M";
inline constexpr char kChipGroup[] = "CHIP (M=on)";
inline constexpr char kChipIntel[] = "INTEL";
inline constexpr char kChipToshiba[] = "TOSHIBA";
inline constexpr char kChipMitsubishi[] = "MITSUBISHI";

// The file dialogs' filters, in the "name|patterns|name|patterns" form.
inline constexpr char kOpenFilter[] = "GBA,SAV,BIN,  file format|*.gba;*.bin;*.sav|ALL file|*.*";
inline constexpr char kSaveFilter[] = "GBA,BIN,SAV file format|*.gba;*.bin;*.sav|ALL file|*.*";
inline constexpr char kUploadFileName[] = "tt.bin";
inline constexpr char kSaveFileName[] = "*.sav";

// The card size dialog.
inline constexpr char kSizeCaption[] = "SELECT PROGRAM SIZE";
inline constexpr char kSizeGroup[] = "Size Select";
inline constexpr char kAutoDetect[] = "Auto Detect";
inline constexpr char kDetectedPlaceholder[] = "32M";
inline constexpr char kDetectedMb[] = " MB";

// The save memory dialog.
inline constexpr char kSaverCaption[] = "SAVER SELECT";
inline constexpr char kBatterySelected[] = "BATTERY BACKUP SAVER SELECTED";
inline constexpr char kFlashSelected[] = " FLASH MEMORY SAVER SELECTED ";
inline constexpr char kClassGroup[] = "CLASS";
inline constexpr char kNormalClass[] = "NORMAL CLASS";
inline constexpr char kSpecialClass[] = "SPECIAL CLASS";
inline constexpr char kNormalPage1[] = "PAGE 1 - 64K";
inline constexpr char kNormalPage2[] = "PAGE 2 - 64K";
inline constexpr char kPageSelect[] = "PAGE SELECT";
inline constexpr char kSizeSelect[] = "SIZE SELECT";
inline constexpr char kSize32k[] = "32K";
inline constexpr char kSize64k[] = "64K";

inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";

// The e-book dialog, ours: the configuration program the writer came with
// does not exist on these systems.
inline constexpr char kEbookCaption[] = "E-book";
inline constexpr char kEbookPrompt[] = "E-book image to download (it is copied to the program's temporary folder):";
inline constexpr char kEbookBrowse[] = "Browse...";
inline constexpr char kEbookFilter[] = "GBA image|*.gba;*.bin|ALL file|*.*";

// Esc pressed while a command runs.
inline constexpr char kStopping[] = "Stopping at the next safe point...";
// A close asked for while a command runs.
inline constexpr char kCloseWhenDone[] = "The window closes when the running command has ended.";
// The virtual writer's verdict after a command: how many, the first ones.
inline constexpr char kViolations[] =
    "The virtual writer saw the program do {} thing(s) real hardware would not take:\n{}";

}  // namespace pendra::window_text
