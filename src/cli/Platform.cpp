/*
 * Gives the command line its arguments in UTF-8, a console that shows UTF-8 output, and a one-line
 * description of the running system. On Windows the arguments come from the wide command line, the
 * console's output code page is switched for the lifetime of a Utf8Console, and the version comes
 * from GetVersionExW. On other systems argv is taken as given, Utf8Console does nothing, and the
 * description comes from uname.
 */
#include "cli/Platform.h"

#include <fmt/format.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/utsname.h>
#endif

namespace pendra::cli {

#ifdef _WIN32
namespace {

// Two conversion calls: the first only measures the UTF-8 bytes, the second fills them. The length
// excludes the terminator, so the result has none; empty input or a failed measure gives an empty
// string.
std::string Utf8Of(const wchar_t* text) {
  const int length = static_cast<int>(std::char_traits<wchar_t>::length(text));
  if (length == 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // The array comes from the system's allocator and is handed back with LocalFree on both paths
  // below.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // The C runtime split the same command line; should the two ever disagree
  // on the count, its split is the safer one to go on with.
  if (wide && count == argc) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8Of(wide[i]));
    LocalFree(wide);
    return args;
  }
  if (wide) LocalFree(wide);
  return std::vector<std::string>(argv, argv + argc);
}

// A code page of 0 means there is no console, and then nothing is changed. A console already on
// UTF-8 is left alone, so the destructor restores only a code page it actually replaced.
Utf8Console::Utf8Console() : previous_(GetConsoleOutputCP()) {
  if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(previous_);
}

std::string SystemDescription() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // When even the version query fails, the text still names the system.
  if (!GetVersionExW(&info)) return "Windows (version unknown)";
  return fmt::format("Windows {}.{} (build {})", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

std::string SystemDescription() {
  utsname u{};
  if (::uname(&u) != 0) return "an unknown system";
  return fmt::format("{} {} ({})", u.sysname, u.release, u.machine);
}

#endif

}  // namespace pendra::cli
