#pragma once
// The program's own texts, kept in one place so that every front end and every
// test shows the same letters, spelling included: users and their notes know
// them in this form. Texts with "{}" are fmt format strings.

namespace pendra::text {

inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kWarningTitle = "WARNING!";
inline constexpr const char* kCreateFileFailed = "CreateFile Faile !";

// Chip names.
inline constexpr const char* kChipStM28wCt = "ST M28WXXXCT";
inline constexpr const char* kChipStM28wCb = "ST M28WXXXCB";
inline constexpr const char* kChipStM28wBt = "ST M28WXXXBT";
inline constexpr const char* kChipIntelJ3 = "Inter E28FXXXJ3A";
inline constexpr const char* kChipIntelB3 = "Inter 28FXXXB3TC";
inline constexpr const char* kChipIntelUnknown = " Inter unknow chip";
inline constexpr const char* kChipUnknown = "Unknow";

// Erase.
inline constexpr const char* kEraseQuestion = "Do you really want to Erase Kelvo Card ?";
inline constexpr const char* kEraseComplete = "Kelvo Card erase complete.";
inline constexpr const char* kInvalidCardId = "Invaild Card ID for Upload.";

// Download.
inline constexpr const char* kNowDownload = "Now download, please wait...";
inline constexpr const char* kDownloadFinish = "Download finish.";
inline constexpr const char* kDownloadFileLine = "DOWNLOAD FILE: {} size : {}bytes.";
inline constexpr const char* kDownloadCompleted = "Download Completed.";
inline constexpr const char* kDownloadStopped = "Download Stopped.";
inline constexpr char kDownloadMenuLine[] = "Download Menu File: {}";
inline constexpr char kDownloadEbookLine[] = "DOWNLOAD FILE: DEDAZUZI size : {}bytes.";
inline constexpr char kEbookFileName[] = "DEDAZUZI.GBA";
inline constexpr char kTooManyFiles[] = "More than 4 files select, 128M card is allowed";
// File name, the bytes written, where they start and where the next game's slot starts (bytes).
inline constexpr char kImageRunsIntoNextSlot[] =
    "{}: {} bytes written from byte 0x{:X} would run into the next game's slot at byte 0x{:X}; nothing was "
    "written to the card.";
// File name, its size in bytes, the limit in bytes.
inline constexpr char kImagePastAddressSpace[] =
    "{}: the image is {} bytes and would run past the cartridge's 32 MiB address space ({} bytes from where it "
    "starts); nothing was written to the card.";
// File name, its size in bytes, the card's size in bytes and in Mbit.
inline constexpr char kImageLargerThanCard[] =
    "{}: the image is {} bytes, larger than the card ({} bytes, {} Mbit); nothing was written to the card.";
inline constexpr char kStoppedByUser[] = "Stopped by the user; the card may be partly written.";


// The question before a result file replaces an existing one; the file's
// name without its folder and "?" follow.
inline constexpr char kOverwriteQuestion[] = "Do you really want to overwrite it ";

// Save memory backup and restore.
// File name, its size in bytes.
inline constexpr char kSaveFileTooShort[] =
    "{}: the save file is {} bytes, less than one whole block of 16384 bytes; nothing was written to the card.";
inline constexpr char kSaveFileTooLong[] =
    "{}: the save file is {} bytes, more than the 65536 bytes of the save memory window; nothing was written to "
    "the card.";
// File name, the bytes that should have been read.
inline constexpr char kSaveFileEnded[] =
    "{}: the file ended before its {} bytes were read; nothing was written to the card.";
// The step ("chip erase", "byte program"), the save address, the limit in seconds.
inline constexpr char kSaveChipTimeOut[] =
    "Time-out: the flash save chip did not finish the {} at save address 0x{:04X} within {:g} s. The card's save "
    "memory may be partly written.";
// File name.
inline constexpr char kSaveBackupStopped[] = "Stopped by the user; {} was not written.";
inline constexpr char kSaveRestoreStopped[] = "Stopped by the user; the card's save memory may be partly written.";
// Reading the card back: the upload and the verification.
inline constexpr char kUploadSizeLine[] = "Upload Program size : {} to {}";
inline constexpr char kUploadComplete[] = "Upload File Complete.";
inline constexpr char kUploadStopped[] = "Upload Stopped.";
inline constexpr char kCardSizeUnknown[] = "The Card Size is unknow !";
inline constexpr char kSelectCardSizeTitle[] = "select Card Size";
inline constexpr char kBlankCardCannotAutoDetect[] = "The Blank Card Cannot Auto Detect !";
// The size the card measures and the size chosen, in Mbit.
inline constexpr char kUploadRepeatsCard[] =
    "The card measures {} Mbit; reading {} Mbit gives its contents more than once.";
inline constexpr char kVerifyFileLine[] = "Verify File: {} size : {}bytes.";
// Card word address, the file's word, the card's word.
inline constexpr char kVerifyMismatch[] = "Error : {:06X} {:02X} ,({:02X})";
inline constexpr char kErrorFound[] = "Error Found.";
// File name, the bytes compared, the word address they start at.
inline constexpr char kVerifiedWritten[] = "Verified: {} ({} bytes from word 0x{:06X}) is on the card as written.";
inline constexpr char kVerifyIdentical[] = "Verify OK: the card holds the file's {} bytes.";
// File name, where it ended, the bytes that were to be compared.
inline constexpr char kFileEndsEarly[] = "{}: the file ends after {} bytes, before the {} bytes to compare.";
// File name, its size in bytes.
inline constexpr char kVerifyNothingToCompare[] =
    "{}: the file is {} bytes, less than one 16384-byte block; verification compares whole blocks, so there is "
    "nothing to compare.";
inline constexpr char kVerifyPastAddressSpace[] =
    "{}: the file is {} bytes, more than the cartridge's 32 MiB address space; nothing was compared.";
// File name, the bytes left out.
inline constexpr char kVerifyTailLeftOut[] =
    "{}: the last {} bytes were not compared; verification compares whole 16384-byte blocks.";
inline constexpr char kIsADirectory[] = "{}: is a directory";
inline constexpr char kNotARegularFile[] = "{}: is not a regular file; the upload writes a file of its own";

// Message box titles.
inline constexpr char kInformationTitle[] = "Information";
inline constexpr char kConfirmTitle[] = "Confirm";

// Game header check and repair.
inline constexpr char kLogoErrorFixed[] = "Logo error fixed.";
inline constexpr char kComplementFixQuestion[] = "Complement check failed, fix it?";

// Game header description for the command line.
inline constexpr char kHeaderTooShort[] = "The file is too short for a game header ({} bytes, {} needed).";
inline constexpr char kHeaderTitle[] = "Title:       {}";
inline constexpr char kHeaderTitleBytes[] = "Title bytes: \"{}\"";
inline constexpr char kHeaderGameCode[] = "Game code:   {}";
inline constexpr char kHeaderMakerCode[] = "Maker code:  {}";
inline constexpr char kHeaderLogoOk[] = "Logo:        OK";
inline constexpr char kHeaderLogoBroken[] = "Logo:        broken";
inline constexpr char kHeaderComplementOk[] = "Complement:  OK (0x{:02X})";
inline constexpr char kHeaderComplementBroken[] = "Complement:  broken (stored 0x{:02X}, computed 0x{:02X})";

// The card poll. The status labels are padded with blanks to the width the
// window gives them.
inline constexpr char kNoCardInserted[] = "No Card Inserted.                ";
inline constexpr char kNoGameDetected[] = "No Game Detected.                ";
inline constexpr char kStatusDashes[] = "-------------------------- ";
inline constexpr char kCardNameLabel[] = "Card_Name";  // the status labels before any poll
inline constexpr char kCardInfoLabel[] = "Card_Info";
inline constexpr char kSizeUnknown[] = "Unknow";
inline constexpr char kSizeMb[] = "{}MB";
inline constexpr char kCardSizeCaption[] = "Card Size:";
inline constexpr char kListNameColumn[] = "Name";
inline constexpr char kListInfoColumn[] = "Information";
// A card that starts with the multi-game menu carries this in its first title.
inline constexpr char kMenuMarker[] = "RAZOZUDI";

// A game file described before it is downloaded.
inline constexpr char kDescribeName[] = "NAME : ";
inline constexpr char kDescribeInfo[] = "INFO : ";
inline constexpr char kSaverTypeFlash[] = "SAVER TYPE : Flash memory Backup";
inline constexpr char kSaverTypeBattery[] = "SAVER TYPE : Battery memory Backup";
inline constexpr char kSaveTypeFlash[] = "Flash memory Backup";
inline constexpr char kSaveTypeBattery[] = "Battery memory Backup";
// The same for the command line's describe: the save type each way of telling gives.
inline constexpr char kHeaderSaveFlash[] = "Save type:   Flash memory Backup (flash save signature found)";
inline constexpr char kHeaderSaveBattery[] = "Save type:   Battery memory Backup (no flash save signature)";
// The library's string as found, what it drives.
inline constexpr char kHeaderSaveLibrary[] = "Library:     {} ({})";
inline constexpr char kHeaderNoSaveLibrary[] = "Library:     no save library named";
inline constexpr char kHeaderSaveWarning[] = "Warning:     {}";
// The card's flash save size and its SRAM size, in KiB.
inline constexpr char kSaveFlash1MTooLarge[] =
    "the game saves to 128 KiB of flash, but the writer's cards hold {} KiB of flash or {} KiB of SRAM: "
    "its saves will not fit the card's save memory.";
inline constexpr char kSaveEepromMissing[] =
    "the game saves to an EEPROM, and the writer's cards have none (only SRAM or flash): "
    "its saves will not be kept on the card.";

// Settings file and port choice.
inline constexpr char kSettingsFileName[] = "pendra.cfg";
inline constexpr char kDefaultMenuFileName[] = "VEZARA4.GBA";
inline constexpr char kPortCaption378[] = "IO_378";
inline constexpr char kPortCaption278[] = "IO_278";
inline constexpr char kPortCaption3BC[] = "IO_3BC";
inline constexpr char kNotValidInteger[] = "'{}' is not a valid integer value";
// File name, the conversion message above, the caption of the port used instead.
inline constexpr char kSettingsBadPortLine[] = "{}: line 1 {}; using port {}.";
inline constexpr char kSettingsUnreadable[] = "{}: the file cannot be read; using the default settings.";

}  // namespace pendra::text
