// Save memory backup and restore on the command line. The options are the
// save memory dialog's choices, with its defaults.
#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "app/SaveJobs.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TerminalUi.h"
#include "session/Texts.h"

namespace pendra::cli {

namespace {

// The raw option values; sizeK stays 0 when --size is not given, and SettingOf makes the choice
// from there.
struct SaverOptions {
  bool flash = false;
  bool sram = false;
  std::string saverClass = "normal";
  int page = 1;
  int sizeK = 0;
};

// --flash and --sram exclude each other, and each SRAM-only option below is refused alongside
// --flash.
void AddSaverOptions(CLI::App* cmd, SaverOptions& o) {
  auto* flash = cmd->add_flag("--flash", o.flash, "The card's save memory is a flash chip");
  auto* sram = cmd->add_flag("--sram", o.sram, "The card's save memory is battery-backed SRAM (the default)");
  flash->excludes(sram);
  // The three options that only make sense for SRAM save memory, collected so the loop below can
  // tie each of them to --flash.
  CLI::Option* sramOnly[] = {
      cmd->add_option("--class", o.saverClass,
                      "SRAM class: normal (pages 1 and 2, 64K each) or special (pages 1 to 4, 32K or 64K)")
          ->check(CLI::IsMember({"normal", "special"}))
          ->capture_default_str(),
      cmd->add_option("--page", o.page, "SRAM page as the save memory dialog numbers it")
          ->check(CLI::IsMember({1, 2, 3, 4}))
          ->capture_default_str(),
      cmd->add_option("--size", o.sizeK,
                      "KiB a backup reads: 32 or 64 in the special class (default 32); the normal class reads 64. "
                      "A restore takes its length from the file")
          ->check(CLI::IsMember({32, 64})),
  };
  for (CLI::Option* option : sramOnly) option->excludes(flash);
}

SaverSetting SettingFrom(const SaverOptions& o) {
  SaverChoice choice;
  choice.flash = o.flash;
  choice.saverClass = o.saverClass == "special" ? SaverClass::Special : SaverClass::Normal;
  choice.page = o.page;
  // The cast comes before the multiplication, so 32 becomes 32768 and 64 becomes 65536 in unsigned
  // arithmetic; 0 stays 0.
  choice.size = static_cast<std::uint32_t>(o.sizeK) * 1024;
  return SettingOf(choice);  // an impossible choice is wrong usage
}

// batterySaver separates SRAM from flash here; the page shown is the one SettingOf chose, not
// necessarily the raw --page.
std::string Describe(const SaverSetting& setting) {
  if (!setting.batterySaver) return "flash save memory";
  return fmt::format("SRAM (save page register {})", setting.page);
}

void RegisterSaveBackup(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("save-backup", "Back up the card's save memory into a file");
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<SaverOptions>();
  auto yes = std::make_shared<bool>(false);
  cmd->add_option("OUT", *file, "Save file to write (.sav)")->required();
  AddSaverOptions(cmd, *options);
  cmd->add_flag("--yes", *yes, "Replace an existing file without asking");
  cmd->callback([=, &g] {
    Run(g, [&] {
      // The setting is worked out inside Run, before any UI or port work, so an impossible choice
      // is reported as wrong usage there.
      const SaverSetting setting = SettingFrom(*options);
      TerminalUi ui;
      if (*yes || g.yes) ui.answers[text::kOverwriteQuestion] = Answer::Yes;
      const JobResult r = SaveBackupJob(SetupOf(g), ui, setting, *file);
      // The size reported is the setting's, e.g. 65536 bytes for the normal class.
      if (r.ok) std::cout << fmt::format("Backed up {} bytes of {} into {}\n", setting.size, Describe(setting), *file);
      // As with read, the message appears only when someone answered the overwrite question no,
      // not when it went unanswered.
      if (r.declined && ui.Unanswered().empty())
        std::cerr << fmt::format("pendra-cli: {} was not replaced: the question was answered no\n", *file);
      return ExitStatus(r, ui);
    });
  });
}

void RegisterSaveRestore(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("save-restore", "Write a save file into the card's save memory");
  auto file = std::make_shared<std::string>();
  auto options = std::make_shared<SaverOptions>();
  // There is no --yes here: a restore writes to the card and replaces no file.
  cmd->add_option("IN", *file, "Save file to read (.sav): 16 to 64 KiB, in whole 16 KiB blocks")->required();
  AddSaverOptions(cmd, *options);
  cmd->callback([=, &g] {
    Run(g, [&] {
      const SaverSetting setting = SettingFrom(*options);
      TerminalUi ui;
      const JobResult r = SaveRestoreJob(SetupOf(g), ui, setting, *file);
      if (r.ok) std::cout << fmt::format("Restored {} into {}\n", *file, Describe(setting));
      return ExitStatus(r, ui);
    });
  });
}

}  // namespace

void RegisterSaveCommands(CLI::App& app, Globals& g) {
  RegisterSaveBackup(app, g);
  RegisterSaveRestore(app, g);
}

}  // namespace pendra::cli
