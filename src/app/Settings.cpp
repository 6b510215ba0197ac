#include "app/Settings.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "link/FileNames.h"
#include "session/Texts.h"

namespace pendra {

const std::array<PortButtonRow, 3> kPortButtons = {{
    {PortButton::Io378, text::kPortCaption378, 0x378},
    {PortButton::Io278, text::kPortCaption278, 0x278},
    {PortButton::Io3BC, text::kPortCaption3BC, 0x3BC},
}};

namespace {

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
bool EndsInSeparator(const std::string& folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}
#else
constexpr char kFolderSeparator = '/';
// A backslash is an ordinary file-name character here.
bool EndsInSeparator(const std::string& folder) { return !folder.empty() && folder.back() == '/'; }
#endif

constexpr std::size_t kSettingsLines = 4;
constexpr char kLineEnd[] = "\r\n";

// Optional sign and decimal digits, nothing else: no blanks, no hex, and a
// value outside 32 bits is refused rather than cut, so a mangled file is
// reported instead of silently choosing some port.
std::optional<std::int32_t> ParseInt32(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// The first `count` lines, missing ones empty. A line ends at LF with an
// optional CR before it; nothing else is stripped.
std::vector<std::string> FirstLines(std::string_view content, std::size_t count) {
  std::vector<std::string> lines(count);
  for (std::size_t i = 0; i < count && !content.empty(); ++i) {
    std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[i] = std::string(line);
    content = lf == std::string_view::npos ? std::string_view() : content.substr(lf + 1);
  }
  return lines;
}

bool SettingsFileExists(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(PathFromUtf8(path), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void UseDefaults(Settings& s, PortSet& ports) {
  s.PortIndex = 0;
  s.SelectedPort = SelectPortIndex(0, ports);
  s.MenuFilePath = s.SettingsFolder + text::kDefaultMenuFileName;
  s.OpenFolder = s.SettingsFolder;
  s.SaveFolder = s.SettingsFolder;
}

}  // namespace

const PortButtonRow& PortButtonInfo(PortButton button) { return kPortButtons[static_cast<std::size_t>(button)]; }

void ApplyPortButton(PortButton button, PortSet& ports) { ports = PortSet::FromBase(PortButtonInfo(button).base); }

PortButton SelectPortIndex(std::int32_t index, PortSet& ports) {
  PortButton button = index == 1 ? PortButton::Io278 : index == 2 ? PortButton::Io3BC : PortButton::Io378;
  ApplyPortButton(button, ports);
  return button;
}

std::string WithTrailingSeparator(std::string folder) {
  if (!EndsInSeparator(folder)) folder += kFolderSeparator;
  return folder;
}

std::string FileNamePart(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

Settings LoadSettings(const std::string& currentDirectory, PortSet& ports, UserIo& ui) {
  Settings s;
  s.SettingsFolder = WithTrailingSeparator(currentDirectory);
  const std::string path = s.SettingsFolder + text::kSettingsFileName;

  if (!SettingsFileExists(path)) {
    UseDefaults(s, ports);
    SaveSettings(s.SettingsFolder, 0, s.MenuFilePath, s.OpenFolder, s.SaveFolder);
    return s;
  }

  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) {
    // Writing the defaults over a file we could not read might destroy it.
    ui.AddLogLine(fmt::format(text::kSettingsUnreadable, text::kSettingsFileName));
    UseDefaults(s, ports);
    return s;
  }

  std::vector<std::string> lines = FirstLines(*content, kSettingsLines);
  std::optional<std::int32_t> index = ParseInt32(lines[0]);
  if (!index) {
    index = 0;
    ui.AddLogLine(fmt::format(text::kSettingsBadPortLine, text::kSettingsFileName,
                              fmt::format(text::kNotValidInteger, lines[0]), PortButtonInfo(PortButton::Io378).caption));
  }
  s.SelectedPort = SelectPortIndex(*index, ports);
  s.PortIndex = *index;
  s.MenuFilePath = s.SettingsFolder + FileNamePart(lines[1]);
  s.OpenFolder = lines[2];
  s.SaveFolder = lines[3];
  return s;
}

bool SaveSettings(const std::string& settingsFolder, std::uint16_t portIndex, const std::string& menuFilePath,
                  const std::string& openFolder, const std::string& saveFolder) {
  std::string content;
  for (const std::string& line : {std::to_string(portIndex), menuFilePath, openFolder, saveFolder}) {
    content += line;
    content += kLineEnd;
  }
  std::ofstream out(PathFromUtf8(settingsFolder + text::kSettingsFileName), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

bool SaveSettings(const Settings& settings) {
  return SaveSettings(settings.SettingsFolder, static_cast<std::uint16_t>(settings.PortIndex), settings.MenuFilePath,
                      settings.OpenFolder, settings.SaveFolder);
}

}  // namespace pendra
