#include "app/Settings.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "link/FileNames.h"
#include "rom/OutputFile.h"
#include "session/Texts.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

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

#ifndef _WIN32
constexpr char kAppFolder[] = "pendra";
constexpr mode_t kPrivateMode = 0700;

// An environment variable that names an absolute path; relative ones are
// ignored, as the base directory conventions ask.
std::optional<std::string> AbsolutePathFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string HomeFolder() {
  if (auto home = AbsolutePathFromEnv("HOME")) return *home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  throw std::runtime_error("there is no home folder for the settings: HOME is not set and the user has none on record");
}

// A base folder named by the environment, else its usual place in the home folder.
std::string UserFolder(const char* variable, const char* inHome) {
  if (auto dir = AbsolutePathFromEnv(variable)) return *dir;
  return WithTrailingSeparator(HomeFolder()) + inHome;
}

// Creates each missing folder of the path, private to the user. Returns 0 or
// the reason the last folder could not be made.
int MakeFolders(const std::string& path) {
  int error = 0;
  for (std::size_t cut = path.find('/', 1); ; cut = path.find('/', cut + 1)) {
    const std::string prefix = path.substr(0, cut);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), kPrivateMode) != 0 && errno != EEXIST) error = errno;
    else error = 0;
    if (cut == std::string::npos) break;
  }
  return error;
}

// A folder the user alone can reach: created when missing, refused when it is
// a symbolic link or somebody else's, its mode narrowed to 0700 otherwise.
std::string PrivateFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (int error = MakeFolders(path); error != 0)
    throw std::runtime_error(fmt::format("{}: cannot create the folder: {}", path, std::strerror(error)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    throw std::runtime_error(fmt::format("{}: {}", path, std::strerror(errno)));
  if (!S_ISDIR(st.st_mode))
    throw std::runtime_error(fmt::format("{}: is not a folder (a file or a symbolic link is in the way)", path));
  if (st.st_uid != ::geteuid())
    throw std::runtime_error(fmt::format("{}: the folder belongs to another user", path));
  if ((st.st_mode & 0777) != kPrivateMode && ::chmod(path.c_str(), kPrivateMode) != 0)
    throw std::runtime_error(fmt::format("{}: cannot make the folder private: {}", path, std::strerror(errno)));
  return path + "/";
}

// The runtime folder the session manager gives the user, when it is what it
// should be: the user's own and closed to everybody else.
std::optional<std::string> RuntimeFolder() {
  std::optional<std::string> dir = AbsolutePathFromEnv("XDG_RUNTIME_DIR");
  if (!dir) return std::nullopt;
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  return dir;
}
#endif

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

namespace {

Settings Load(const std::string& folder, PortSet& ports, UserIo& ui, bool createWhenMissing) {
  Settings s;
  s.SettingsFolder = WithTrailingSeparator(folder);
  const std::string path = s.SettingsFolder + text::kSettingsFileName;

  if (!SettingsFileExists(path)) {
    UseDefaults(s, ports);
    if (createWhenMissing) SaveSettings(s.SettingsFolder, 0, s.MenuFilePath, s.OpenFolder, s.SaveFolder);
    return s;
  }

  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) {
    // Writing the defaults over a file we could not read might destroy it.
    ui.Warn(fmt::format(text::kSettingsUnreadable, text::kSettingsFileName));
    UseDefaults(s, ports);
    return s;
  }

  std::vector<std::string> lines = FirstLines(*content, kSettingsLines);
  std::optional<std::int32_t> index = ParseInt32(lines[0]);
  if (!index) {
    index = 0;
    ui.Warn(fmt::format(text::kSettingsBadPortLine, text::kSettingsFileName,
                        fmt::format(text::kNotValidInteger, lines[0]), PortButtonInfo(PortButton::Io378).caption));
  }
  s.SelectedPort = SelectPortIndex(*index, ports);
  s.PortIndex = *index;
  s.MenuFilePath = s.SettingsFolder + FileNamePart(lines[1]);
  s.OpenFolder = lines[2];
  s.SaveFolder = lines[3];
  return s;
}

}  // namespace

Settings LoadSettings(const std::string& currentDirectory, PortSet& ports, UserIo& ui) {
  return Load(currentDirectory, ports, ui, true);
}

Settings ReadSettings(const std::string& settingsFolder, PortSet& ports, UserIo& ui) {
  return Load(settingsFolder, ports, ui, false);
}

#ifdef _WIN32

std::string SettingsFolderPath(FolderUse use) {
  std::string program(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0) throw std::runtime_error("cannot find the program's own folder for the settings");
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    program.resize(program.size() * 2);
  }
  std::string folder = program.substr(0, program.find_last_of("\\/") + 1);
  if (use == FolderUse::Write) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return WithTrailingSeparator(folder);
}

std::string TemporaryFolderPath() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error(fmt::format("cannot find the temporary folder: {}", ec.message()));
  std::filesystem::create_directories(dir, ec);
  return WithTrailingSeparator(dir.string());
}

#else

std::string SettingsFolderPath(FolderUse use) {
  const std::string folder = WithTrailingSeparator(UserFolder("XDG_CONFIG_HOME", ".config")) + kAppFolder + "/";
  if (use == FolderUse::Write) MakeFolders(folder.substr(0, folder.size() - 1));
  return folder;
}

std::string TemporaryFolderPath() {
  if (std::optional<std::string> runtime = RuntimeFolder())
    return PrivateFolder(WithTrailingSeparator(*runtime) + kAppFolder);
  const std::string cache = UserFolder("XDG_CACHE_HOME", ".cache");
  // Each folder below the cache folder is checked, so that no other user
  // can have put the one the image goes into in place.
  return PrivateFolder(PrivateFolder(WithTrailingSeparator(cache) + kAppFolder) + "tmp");
}

#endif

bool SaveSettings(const std::string& settingsFolder, std::uint16_t portIndex, const std::string& menuFilePath,
                  const std::string& openFolder, const std::string& saveFolder) {
  std::string content;
  for (const std::string& line : {std::to_string(portIndex), menuFilePath, openFolder, saveFolder}) {
    content += line;
    content += kLineEnd;
  }
  // Replaced whole or not at all: a write cut short keeps the settings there were.
  OutputFile out(settingsFolder + text::kSettingsFileName);
  return out.Write(content.data(), content.size()) && out.Commit();
}

bool SaveSettings(const Settings& settings) {
  return SaveSettings(settings.SettingsFolder, static_cast<std::uint16_t>(settings.PortIndex), settings.MenuFilePath,
                      settings.OpenFolder, settings.SaveFolder);
}

}  // namespace pendra
