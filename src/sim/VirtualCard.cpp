/*
 * Reads, checks and writes a virtual card directory. Load parses card.txt with ParseCardText into
 * a CardConfig, then reads flash.bin and save.bin, whose byte counts must match exactly what that
 * configuration needs. The chip-code, fault and address parsers throw std::invalid_argument.
 * ParseCardText rethrows these as std::runtime_error with the line number, and Load puts the
 * directory in front of the file name. Store checks the configuration, takes the card's lock and
 * writes all three files through a FileReplacer. StoreContents writes only the contents files.
 */
#include "sim/VirtualCard.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "sim/CardFiles.h"
#include "sim/FlashChips.h"

namespace pendra::sim {
namespace fs = std::filesystem;

namespace {

// 256 Mbit at 64K words per Mbit gives 0x1000000 words, the bound that ParseFaultAddress enforces.
constexpr std::uint32_t kLargestCardWords = 256u << 16;
// card.txt is a few lines; anything much larger is not a card description.
constexpr std::uintmax_t kLargestCardText = 64 * 1024;

bool ValidSize(std::uint32_t mbit) { return mbit == 16 || mbit == 32 || mbit == 64 || mbit == 128 || mbit == 256; }

// The whole of `text` as an unsigned number: no sign, no blanks, nothing after
// it, nothing beyond 32 bits.
std::optional<std::uint32_t> WholeNumber(std::string_view text, int base) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // With an unsigned target, from_chars refuses a sign and reports values past 32 bits as out of
  // range. The check that ptr reaches end refuses trailing text such as "12x" or a "0x" prefix.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// What a card with this configuration cannot be; empty when it can be.
std::string Invalid(const CardConfig& c) {
  if (!ValidSize(c.sizeMbit)) return "card size must be 16, 32, 64, 128 or 256 Mbit";
  // The erase-fails address must lie inside the card. For example, a 16 Mbit card has 0x100000
  // words, so 0x100000 itself is refused.
  if (c.fault == Fault::EraseFails && c.faultAddress >= c.Words())
    return fmt::format("the erase-fails address 0x{:06X} lies outside the {} Mbit card (word addresses 0 to 0x{:06X})",
                       c.faultAddress, c.sizeMbit, c.Words() - 1);
  return {};
}

// The file at `path` if it is a regular file; its size.
std::uintmax_t RegularFileSize(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // The not-found case is singled out whatever ec holds, so that it gets the "is missing" message
  // rather than a system error.
  if (ec && status.type() != fs::file_type::not_found)
    throw std::runtime_error(fmt::format("cannot read {}: {}", path.string(), ec.message()));
  if (status.type() == fs::file_type::not_found) throw std::runtime_error(fmt::format("{} is missing", path.string()));
  // Directories, devices and the like are refused before file_size is asked.
  if (status.type() != fs::file_type::regular)
    throw std::runtime_error(fmt::format("{} is not a regular file", path.string()));
  const std::uintmax_t bytes = fs::file_size(path, ec);
  if (ec) throw std::runtime_error(fmt::format("cannot read {}: {}", path.string(), ec.message()));
  return bytes;
}

void ReadInto(const fs::path& path, char* data, std::size_t bytes) {
  // errno is cleared so that a value left over from an earlier call is not reported as the reason.
  // When the stream leaves errno at 0, a fixed phrase is used instead.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(fmt::format("cannot open {}: {}", path.string(), errno ? ErrnoText(errno) : "refused"));
  in.read(data, static_cast<std::streamsize>(bytes));
  // The gcount check catches a file that shrank between the size check and the read.
  if (!in || in.gcount() != static_cast<std::streamsize>(bytes))
    throw std::runtime_error(fmt::format("cannot read {}: {}", path.string(),
                                         errno ? ErrnoText(errno) : "it ended early"));
}

template <typename T>
void ReadBinary(const fs::path& path, std::vector<T>& out, std::size_t count) {
  const std::uintmax_t bytes = RegularFileSize(path);
  // The size must match exactly; for example, a 16 Mbit card's flash.bin is 0x100000 words of 2
  // bytes, 2097152 bytes. On a mismatch, out is left untouched because the check comes before the
  // resize.
  if (bytes != count * sizeof(T))
    throw std::runtime_error(
        fmt::format("{} holds {} bytes but the card needs {}", path.string(), bytes, count * sizeof(T)));
  out.resize(count);
  // The bytes go straight into the elements in the host's byte order.
  ReadInto(path, reinterpret_cast<char*>(out.data()), count * sizeof(T));
}

// SRAM cards once kept four 64 KiB pages; the save page now picks a 32 KiB unit
// of 128 KiB, so no byte of such a file has an obvious new place.
constexpr std::uintmax_t kOldSramBytes = 4 * 0x10000;

void ReadSave(const fs::path& path, std::vector<std::uint8_t>& out, const CardConfig& c) {
  const std::uintmax_t bytes = RegularFileSize(path);
  const bool sram = c.save == SaveKind::Sram;
  // Only for SRAM cards, the old 262144-byte size gets its own explanation ahead of the general
  // check, which would give only the two numbers.
  if (sram && bytes == kOldSramBytes)
    throw std::runtime_error(fmt::format(
        "{} holds 262144 bytes, the SRAM of a card made by an earlier version (four pages of 64 KiB); SRAM is "
        "now 128 KiB (131072 bytes) in pages of 32 KiB. Move save.bin aside and put a 131072-byte one in its "
        "place, or create the card anew with sim-create",
        path.string()));
  if (bytes != c.SaveBytes())
    throw std::runtime_error(fmt::format("{} holds {} bytes but the card's {} needs {}", path.string(), bytes,
                                         sram ? "SRAM" : "flash save memory", c.SaveBytes()));
  ReadBinary(path, out, c.SaveBytes());
}

std::string ReadCardText(const fs::path& dir) {
  const fs::path path = dir / "card.txt";
  std::error_code ec;
  // This is checked before RegularFileSize so that a directory without card.txt is told it is not
  // a card. Other status errors fall through to RegularFileSize's messages.
  if (fs::status(path, ec).type() == fs::file_type::not_found)
    throw std::runtime_error(fmt::format("{} is not a virtual card (no card.txt); create one with sim-create",
                                         dir.string()));
  const std::uintmax_t bytes = RegularFileSize(path);
  // The size is capped before the string is allocated, so a huge file is never read into memory.
  if (bytes > kLargestCardText)
    throw std::runtime_error(
        fmt::format("{} holds {} bytes, too many for a card description", path.string(), bytes));
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ReadInto(path, text.data(), text.size());
  return text;
}

}  // namespace

// The text is split at the first colon, and each side must be one or two hex digits. So "89:17"
// gives 0x89 and 0x17, while ":17", "089:17" or "89:17:00" are refused.
void ParseChipCodes(const std::string& text, std::uint8_t& maker, std::uint8_t& device) {
  auto bad = [&] {
    return std::invalid_argument(
        fmt::format("'{}' is not a chip code: give MAKER:DEVICE in hex, e.g. 89:17", Printable(text)));
  };
  auto hex = [&](std::string_view s) {
    // At most two digits keeps the value at or below 0xFF, so the cast cannot truncate.
    auto v = s.size() <= 2 ? WholeNumber(s, 16) : std::nullopt;
    if (!v) throw bad();
    return static_cast<std::uint8_t>(*v);
  };
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw bad();
  const std::string_view all = text;
  // Both halves are parsed before either output is assigned, so a failure leaves maker and device
  // unchanged.
  const std::uint8_t m = hex(all.substr(0, colon)), d = hex(all.substr(colon + 1));
  maker = m;
  device = d;
}

std::uint32_t ParseFaultAddress(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  // Only "0x" or "0X" followed by something switches to hex. A bare "0x" stays decimal and fails
  // at the "x".
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  auto v = WholeNumber(digits, base);
  // For example, 0xFFFFFF is accepted and 0x1000000 refused; whether the address fits this card's
  // size is checked later by Invalid.
  if (!v || *v >= kLargestCardWords)
    throw std::invalid_argument(fmt::format(
        "'{}' is not a word address: give one below 0x{:X}, in hex (0x...) or decimal", Printable(text),
        kLargestCardWords));
  return *v;
}

Fault ParseFault(const std::string& name) {
  if (name == "none") return Fault::None;
  if (name == "never-ready") return Fault::NeverReady;
  if (name == "keeps-toggling") return Fault::KeepsToggling;
  if (name == "erase-fails") return Fault::EraseFails;
  throw std::invalid_argument(
      fmt::format("unknown fault '{}': use none, never-ready, keeps-toggling or erase-fails", Printable(name)));
}

std::string FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::NeverReady: return "never-ready";
    case Fault::KeepsToggling: return "keeps-toggling";
    case Fault::EraseFails: return "erase-fails";
  }
  // This is reached only for a value outside the four enumerators, which then reads as none.
  return "none";
}

CardConfig ParseCardText(const std::string& text) {
  static const std::set<std::string, std::less<>> kKeys{"chip", "size", "save", "inserted", "fault"};
  // Settings left out of the text keep CardConfig's defaults, such as 128 Mbit when no size line
  // is given.
  CardConfig c;
  std::set<std::string, std::less<>> seen;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A "#" starts a comment anywhere on a line, so no value can contain one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words;
    {
      std::istringstream split(line);
      for (std::string w; split >> w;) words.push_back(w);
    }
    if (words.empty()) continue;
    auto bad = [&](const std::string& why) {
      return std::runtime_error(fmt::format("card.txt line {}: {}", lineNo, why));
    };
    const std::string& key = words[0];
    if (!kKeys.contains(key)) throw bad(fmt::format("unknown setting '{}'", Printable(key)));
    // A repeated setting is refused even when it repeats the same value.
    if (!seen.insert(key).second) throw bad(fmt::format("{} is given twice", key));
    // Only fault may take a third word, the erase-fails address, as in "fault erase-fails 0x1234".
    // Every other setting takes exactly one value.
    const std::size_t most = key == "fault" ? 3 : 2;
    if (words.size() < 2) throw bad(fmt::format("{} needs a value", key));
    if (words.size() > most) throw bad(fmt::format("'{}' after the {} value is not understood", Printable(words[most]), key));
    const std::string& value = words[1];
    // The parsers throw std::invalid_argument, which is rethrown with the line number. The
    // runtime_error thrown by bad() inside this block passes the catch unchanged.
    try {
      if (key == "chip") {
        ParseChipCodes(value, c.maker, c.device);
      } else if (key == "size") {
        auto mbit = WholeNumber(value, 10);
        if (!mbit || !ValidSize(*mbit))
          throw bad(fmt::format("size '{}' is not 16, 32, 64, 128 or 256 (Mbit)", Printable(value)));
        c.sizeMbit = *mbit;
      } else if (key == "save") {
        if (value == "sram") c.save = SaveKind::Sram;
        else if (value == "flash") c.save = SaveKind::Flash;
        else throw bad(fmt::format("save '{}' is not sram or flash", Printable(value)));
      } else if (key == "inserted") {
        if (value == "yes") c.state = CardState::Inserted;
        else if (value == "no") c.state = CardState::Absent;
        else if (value == "unavailable") c.state = CardState::Unavailable;
        else throw bad(fmt::format("inserted '{}' is not yes, no or unavailable", Printable(value)));
      } else {
        c.fault = ParseFault(value);
        if (words.size() == 3) {
          // A third word after none, never-ready or keeps-toggling is refused here rather than
          // ignored.
          if (c.fault != Fault::EraseFails) throw bad("only erase-fails takes a word address");
          c.faultAddress = ParseFaultAddress(words[2]);
        }
      }
    } catch (const std::invalid_argument& e) {
      throw bad(e.what());
    }
  }
  // Checks that span settings run only after every line has been read, because size may come after
  // the fault line. The "card.txt" prefix is what Load looks for when it adds the directory.
  if (std::string why = Invalid(c); !why.empty()) throw std::runtime_error("card.txt: " + why);
  return c;
}

// Each setting is written in the form ParseCardText accepts, with an explanation after "#", which
// the parser drops.
std::string FormatCardText(const CardConfig& c) {
  const char* state = c.state == CardState::Inserted ? "yes" : c.state == CardState::Absent ? "no" : "unavailable";
  std::string fault = FaultName(c.fault);
  // The address is written only for erase-fails, since the parser refuses a third word for any
  // other fault. Six hex digits cover every address below 0x1000000.
  if (c.fault == Fault::EraseFails) fault += fmt::format(" 0x{:06X}", c.faultAddress);
  return fmt::format(
      "# Pendra virtual card. flash.bin holds the ROM (little-endian words), save.bin the save memory.\n"
      "chip {:02X}:{:02X}        # {}\n"
      "size {}            # Mbit\n"
      "save {}           # sram (128 KiB, four pages of 32 KiB) or flash (64 KiB, {} {:02X}:{:02X})\n"
      "inserted {}        # yes, no (an empty slot) or unavailable (the port answers nothing)\n"
      "fault {}           # none, never-ready, keeps-toggling or erase-fails [word address]\n",
      c.maker, c.device, FlashModelName(c.maker, c.device), c.sizeMbit, c.save == SaveKind::Sram ? "sram" : "flash",
      kFlashSavePart.name, kFlashSavePart.maker, kFlashSavePart.device, state, fault);
}

VirtualCard VirtualCard::Fresh(const CardConfig& config) {
  // The configuration is checked before any memory is allocated, so a bad size never reaches
  // Words() or SaveBytes().
  if (std::string why = Invalid(config); !why.empty()) throw std::runtime_error(why);
  VirtualCard card;
  card.config = config;
  card.flash.assign(config.Words(), 0xFFFF);
  card.save.assign(config.SaveBytes(), 0xFF);
  return card;
}

VirtualCard VirtualCard::Load(const fs::path& dir) {
  VirtualCard card;
  try {
    card.config = ParseCardText(ReadCardText(dir));
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    // Say which card.txt: the line number alone does not.
    const std::string_view name = "card.txt";
    if (what.rfind(name, 0) == 0) what = (dir / name).string() + what.substr(name.size());
    throw std::runtime_error(what);
  }
  // The configuration has to be parsed first, because it fixes how many words and save bytes the
  // two files must hold.
  ReadBinary(dir / "flash.bin", card.flash, card.config.Words());
  ReadSave(dir / "save.bin", card.save, card.config);
  return card;
}

void VirtualCard::Store(const fs::path& dir) const {
  // The configuration is checked before the directory is created, so a bad one leaves the disk
  // untouched.
  if (std::string why = Invalid(config); !why.empty()) throw std::runtime_error(why);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(fmt::format("cannot create the card directory {}: {}", dir.string(), ec.message()));
  // The lock is taken once the directory exists and is released when Store returns, after Commit.
  CardLock lock(dir);
  const std::string text = FormatCardText(config);
  FileReplacer files;
  // Flash is written as its raw in-memory words, flash.size() times 2 bytes, the size ReadBinary
  // expects on Load.
  files.Stage(dir / "flash.bin", flash.data(), flash.size() * sizeof(flash[0]));
  files.Stage(dir / "save.bin", save.data(), save.size());
  files.Stage(dir / "card.txt", text.data(), text.size());
  files.Commit();
}

// There is no lock and no configuration check here, and card.txt is not rewritten. The contents
// must therefore keep the sizes card.txt gives, or a later Load refuses them.
void VirtualCard::StoreContents(const fs::path& dir, bool withFlash, bool withSave) const {
  FileReplacer files;
  if (withFlash) files.Stage(dir / "flash.bin", flash.data(), flash.size() * sizeof(flash[0]));
  if (withSave) files.Stage(dir / "save.bin", save.data(), save.size());
  files.Commit();
}

}  // namespace pendra::sim
