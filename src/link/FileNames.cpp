/*
 * Opens a file by a UTF-8 name, through the wide-character _wfopen on Windows so the name
 * survives, and through plain fopen elsewhere.
 */
#include "link/FileNames.h"

#include <cerrno>
#include <string>

namespace pendra {

std::FILE* OpenFile(const std::string& name, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  std::filesystem::path path;
  try {
    path = PathFromUtf8(name);
  } catch (const std::exception&) {  // not UTF-8
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(name.c_str(), mode);
#endif
}

}  // namespace pendra
