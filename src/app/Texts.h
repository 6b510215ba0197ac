#pragma once
// The program's own texts, letter for letter (spelling included: users and
// their notes know them in this form).

#include "rom/Texts.h"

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

}  // namespace pendra::text
