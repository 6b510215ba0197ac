#pragma once
// File names as the program holds them: UTF-8 in a std::string on every
// system. Windows' narrow file functions read a name in the ANSI code page,
// and std::filesystem::path reads a std::string the same way there, so a
// name such as ゲーム.gba is lost unless it reaches Windows as a wide string.
// Every file the program opens by a name it was given goes through these.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace pendra {

// The path of a UTF-8 name.
inline std::filesystem::path PathFromUtf8(std::string_view name) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// std::fopen for a UTF-8 name; null with errno set on failure.
std::FILE* OpenFile(const std::string& name, const char* mode);

}  // namespace pendra
