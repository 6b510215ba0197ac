#pragma once
// The settings file (four lines in the start-up folder) and the printer port
// choice it restores. The folder is passed in rather than taken from the
// process, so that the caller decides what "start-up folder" means.
#include <array>
#include <cstdint>
#include <string>

#include "session/UserIo.h"
#include "link/PortSet.h"

namespace pendra {

// The window's three port radio buttons, in their order.
enum class PortButton { Io378 = 0, Io278 = 1, Io3BC = 2 };

struct PortButtonRow {
  PortButton button;
  const char* caption;
  std::uint16_t base;
};
extern const std::array<PortButtonRow, 3> kPortButtons;

const PortButtonRow& PortButtonInfo(PortButton button);

// What a click on a port radio button does: the register set follows at once;
// the stored port index is not touched.
void ApplyPortButton(PortButton button, PortSet& ports);

// Index 1 and 2 pick the second and third button; every other index the first.
// Sets the registers and returns the button to show selected.
PortButton SelectPortIndex(std::int32_t index, PortSet& ports);

struct Settings {
  std::string SettingsFolder;  // with its trailing separator
  std::int32_t PortIndex = 0;
  std::string MenuFilePath;
  std::string OpenFolder;
  std::string SaveFolder;
  PortButton SelectedPort = PortButton::Io378;
};

// The folder with the platform's separator appended unless it ends in one.
std::string WithTrailingSeparator(std::string folder);

// The part of a path after its last '\', '/' or ':' (so a path written on
// either kind of system is understood).
std::string FileNamePart(const std::string& path);

// Reads the settings file in currentDirectory, or creates it with the defaults
// when there is none. Selects the stored port in ports. Never fails: a file that
// cannot be created leaves the defaults in place silently, and a line 1 that is
// not an integer falls back to port index 0 with a warning on ui.
Settings LoadSettings(const std::string& currentDirectory, PortSet& ports, UserIo& ui);

// The same for a reader that never writes (the command line): a missing file
// gives the defaults and stays missing.
Settings ReadSettings(const std::string& settingsFolder, PortSet& ports, UserIo& ui);

// Where this system keeps the settings file, with its trailing separator: on
// Linux $XDG_CONFIG_HOME/pendra/ (~/.config/pendra/ when it is unset or not
// an absolute path), on Windows the program's own folder. For writing, a
// missing folder is created (on Linux private to the user, 0700, like any
// parents it needs); one that cannot be created is left for the write to fail
// as settings writes do, silently. Throws std::runtime_error when there is no
// home folder to put it in.
enum class FolderUse { Read, Write };
std::string SettingsFolderPath(FolderUse use = FolderUse::Read);

// The folder for the e-book image, with its trailing separator, created when
// missing. On Linux a folder private to the user (0700, owned by them, no
// symbolic link): $XDG_RUNTIME_DIR/pendra/ when that is a private folder of
// the user's, else pendra/tmp/ in the user's cache folder ($XDG_CACHE_HOME,
// ~/.cache). On Windows the user's temporary folder. Throws
// std::runtime_error saying why when there is no such folder to be had.
std::string TemporaryFolderPath();

// Replaces the settings file in settingsFolder. Returns false when it could not
// be written; there is nothing else to do about that.
bool SaveSettings(const std::string& settingsFolder, std::uint16_t portIndex, const std::string& menuFilePath,
                  const std::string& openFolder, const std::string& saveFolder);
// Writes the state back; the port index keeps only its low 16 bits.
bool SaveSettings(const Settings& settings);

}  // namespace pendra
