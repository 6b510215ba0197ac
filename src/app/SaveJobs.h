#pragma once
// Save memory backup and restore as jobs, with the save memory dialog's
// setting and the file the user chose.
#include <string>

#include "app/Jobs.h"
#include "card/SaverChoice.h"

namespace pendra {

// Backs the save memory up into `path`; an existing file is replaced only
// after the user says yes, and only once the whole backup is in hand.
JobResult SaveBackupJob(const JobSetup& setup, UserIo& ui, const SaverSetting& setting, const std::string& path);

// Writes the save file `path` into the save memory. A file that does not fit
// is refused before the port is opened.
JobResult SaveRestoreJob(const JobSetup& setup, UserIo& ui, const SaverSetting& setting, const std::string& path);

}  // namespace pendra
