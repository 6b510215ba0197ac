/*
 * Runs save memory backup and restore as jobs. Each one does its file work before WithWriter opens
 * the writer: backup refuses a directory and asks before overwriting, and restore loads the whole
 * save file. Record then maps the save outcome onto the result.
 */
#include "app/SaveJobs.h"

#include "app/Settings.h"
#include "link/FileNames.h"

#include <fmt/format.h>

#include <filesystem>

#include "card/SaveTransfer.h"
#include "session/Texts.h"

namespace pendra {

namespace {

// Done sets ok and Stopped sets stopped. Any other outcome leaves both false.
void Record(JobResult& r, SaveOutcome outcome) {
  r.ok = outcome == SaveOutcome::Done;
  r.stopped = outcome == SaveOutcome::Stopped;
}

}  // namespace

JobResult SaveBackupJob(const JobSetup& setup, UserIo& ui, const SaverSetting& setting, const std::string& path) {
  const std::filesystem::path target = PathFromUtf8(path);
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    ui.ErrorBox(fmt::format("{}: is a directory; give the backup a file name", path), text::kErrorTitle);
    return {};
  }
  if (std::filesystem::exists(target, ec)) {
    const std::string question = text::kOverwriteQuestion + FileNamePart(path) + "?";
    // The question's default answer is No. Any answer but Yes returns declined, and the port is
    // never opened.
    if (ui.Ask(question, text::kConfirmTitle, BoxIcon::Question, Answer::No) != Answer::Yes) {
      JobResult declined;
      declined.declined = true;
      return declined;
    }
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    Record(r, BackupSaveMemory(link.session(), setting, path));
  });
}

JobResult SaveRestoreJob(const JobSetup& setup, UserIo& ui, const SaverSetting& setting, const std::string& path) {
  SaveImage image;
  // LoadSaveFile fills image and returns an empty text on success. The image is loaded once,
  // before the port opens, and then handed to RestoreSaveMemory.
  if (const std::string problem = LoadSaveFile(path, image); !problem.empty()) {
    ui.ErrorBox(problem, text::kErrorTitle);
    return {};
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    Record(r, RestoreSaveMemory(link.session(), setting, image));
  });
}

}  // namespace pendra
