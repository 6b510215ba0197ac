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
// not an integer falls back to port index 0 with a log line on ui.
Settings LoadSettings(const std::string& currentDirectory, PortSet& ports, UserIo& ui);

// Replaces the settings file in settingsFolder. Returns false when it could not
// be written; there is nothing else to do about that.
bool SaveSettings(const std::string& settingsFolder, std::uint16_t portIndex, const std::string& menuFilePath,
                  const std::string& openFolder, const std::string& saveFolder);
// Writes the state back; the port index keeps only its low 16 bits.
bool SaveSettings(const Settings& settings);

}  // namespace pendra
