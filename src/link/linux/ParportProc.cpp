/*
 * Reads the kernel's parport listing under procRoot. Each parportN folder whose base-addr parses
 * becomes a RegisteredParport, and the list is sorted by N. The helpers here format port addresses
 * and errno values for messages.
 */
#include "link/linux/ParportProc.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pendra {

std::optional<unsigned> ParportNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "parport";
  // A bare "parport" is refused by the length test. "parport12" gives 12, and "parport1x" fails
  // the end check below.
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view digits = name.substr(kPrefix.size());
  unsigned number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

int ListRegisteredParports(LinuxSys& sys, const std::string& procRoot, std::vector<RegisteredParport>& ports) {
  ports.clear();
  std::vector<std::string> names;
  if (int error = sys.ListDirectory(procRoot, names)) return error;
  for (const std::string& name : names) {
    std::optional<unsigned> number = ParportNumber(name);
    if (!number) continue;
    std::string text;
    // A port whose base-addr cannot be read is skipped and does not fail the whole listing.
    if (sys.ReadTextFile(procRoot + "/" + name + "/base-addr", text) != 0) continue;
    std::optional<std::uint64_t> base = ParseBaseAddr(text);
    if (!base) continue;
    ports.push_back({name, *number, *base});
  }
  // ListDirectory gives names in no set order, so the ports are sorted by number here.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return 0;
}

std::optional<std::uint64_t> ParseBaseAddr(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::uint64_t base = 0;
  // from_chars parses decimal here. "888\t0\n" gives 888, stopping at the tab, which is allowed.
  // "0x378" stops at 'x' and is refused below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), base);
  if (ec != std::errc{}) return std::nullopt;
  // A number run into letters ("0x378", "888abc") is not the kernel's format.
  if (end != text.data() + text.size() && std::string_view(" \t\n").find(*end) == std::string_view::npos)
    return std::nullopt;
  return base;
}

std::string PortName(std::uint64_t port) { return fmt::format("0x{:X}", port); }

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace pendra
