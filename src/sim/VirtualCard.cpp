#include "sim/VirtualCard.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/FlashChips.h"

namespace pendra::sim {
namespace fs = std::filesystem;

namespace {

bool ValidSize(unsigned mbit) { return mbit == 16 || mbit == 32 || mbit == 64 || mbit == 128 || mbit == 256; }

std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

template <typename T>
void ReadBinary(const fs::path& path, std::vector<T>& out, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot open {}", path.string()));
  in.seekg(0, std::ios::end);
  auto bytes = static_cast<std::size_t>(in.tellg());
  if (bytes != count * sizeof(T))
    throw std::runtime_error(
        fmt::format("{} holds {} bytes but the card needs {}", path.string(), bytes, count * sizeof(T)));
  in.seekg(0);
  out.resize(count);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  if (!in) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
}

template <typename T>
void WriteBinary(const fs::path& path, const std::vector<T>& data) {
  // Write beside the file and rename, so an interrupted run never leaves a
  // half-written card.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(T)));
    if (!out) throw std::runtime_error(fmt::format("cannot write {}", tmp.string()));
  }
  fs::rename(tmp, path);
}

}  // namespace

void ParseChipCodes(const std::string& text, std::uint8_t& maker, std::uint8_t& device) {
  auto colon = text.find(':');
  auto hex = [&](const std::string& s) {
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw std::invalid_argument(fmt::format("'{}' is not a chip code: give MAKER:DEVICE in hex, e.g. 89:17", text));
    return static_cast<std::uint8_t>(std::stoul(s, nullptr, 16));
  };
  if (colon == std::string::npos)
    throw std::invalid_argument(fmt::format("'{}' is not a chip code: give MAKER:DEVICE in hex, e.g. 89:17", text));
  maker = hex(text.substr(0, colon));
  device = hex(text.substr(colon + 1));
}

Fault ParseFault(const std::string& name) {
  if (name == "none") return Fault::None;
  if (name == "never-ready") return Fault::NeverReady;
  if (name == "keeps-toggling") return Fault::KeepsToggling;
  if (name == "erase-fails") return Fault::EraseFails;
  throw std::invalid_argument(
      fmt::format("unknown fault '{}': use none, never-ready, keeps-toggling or erase-fails", name));
}

std::string FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::NeverReady: return "never-ready";
    case Fault::KeepsToggling: return "keeps-toggling";
    case Fault::EraseFails: return "erase-fails";
  }
  return "none";
}

CardConfig ParseCardText(const std::string& text) {
  CardConfig c;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string key, value, extra;
    words >> key >> value >> extra;
    auto bad = [&](const std::string& why) {
      return std::runtime_error(fmt::format("card.txt line {}: {}", lineNo, why));
    };
    try {
      if (key == "chip") {
        ParseChipCodes(value, c.maker, c.device);
      } else if (key == "size") {
        c.sizeMbit = static_cast<unsigned>(std::stoul(value));
        if (!ValidSize(c.sizeMbit)) throw bad("size must be 16, 32, 64, 128 or 256 (Mbit)");
      } else if (key == "save") {
        if (value == "sram") c.save = SaveKind::Sram;
        else if (value == "flash") c.save = SaveKind::Flash;
        else throw bad("save must be sram or flash");
      } else if (key == "inserted") {
        if (value == "yes") c.state = CardState::Inserted;
        else if (value == "no") c.state = CardState::Absent;
        else if (value == "unavailable") c.state = CardState::Unavailable;
        else throw bad("inserted must be yes, no or unavailable");
      } else if (key == "fault") {
        c.fault = ParseFault(value);
        c.faultAddress = extra.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(extra, nullptr, 0));
      } else {
        throw bad(fmt::format("unknown setting '{}'", key));
      }
    } catch (const std::invalid_argument& e) {
      throw bad(e.what());
    } catch (const std::out_of_range&) {
      throw bad("number out of range");
    }
  }
  return c;
}

std::string FormatCardText(const CardConfig& c) {
  const char* state = c.state == CardState::Inserted ? "yes" : c.state == CardState::Absent ? "no" : "unavailable";
  std::string fault = FaultName(c.fault);
  if (c.fault == Fault::EraseFails) fault += fmt::format(" 0x{:06X}", c.faultAddress);
  return fmt::format(
      "# Pendra virtual card. flash.bin holds the ROM (little-endian words), save.bin the save memory.\n"
      "chip {:02X}:{:02X}        # {}\n"
      "size {}            # Mbit\n"
      "save {}\n"
      "inserted {}        # yes, no (an empty slot) or unavailable (the port answers nothing)\n"
      "fault {}           # none, never-ready, keeps-toggling or erase-fails [word address]\n",
      c.maker, c.device, FlashModelName(c.maker, c.device), c.sizeMbit, c.save == SaveKind::Sram ? "sram" : "flash",
      state, fault);
}

VirtualCard VirtualCard::Fresh(const CardConfig& config) {
  if (!ValidSize(config.sizeMbit)) throw std::runtime_error("card size must be 16, 32, 64, 128 or 256 Mbit");
  VirtualCard card;
  card.config = config;
  card.flash.assign(config.Words(), 0xFFFF);
  card.save.assign(config.SaveBytes(), 0xFF);
  return card;
}

VirtualCard VirtualCard::Load(const fs::path& dir) {
  std::ifstream in(dir / "card.txt");
  if (!in)
    throw std::runtime_error(fmt::format("{} is not a virtual card (no card.txt); create one with sim-create",
                                         dir.string()));
  std::stringstream text;
  text << in.rdbuf();
  VirtualCard card;
  card.config = ParseCardText(text.str());
  ReadBinary(dir / "flash.bin", card.flash, card.config.Words());
  ReadBinary(dir / "save.bin", card.save, card.config.SaveBytes());
  return card;
}

void VirtualCard::Store(const fs::path& dir) const {
  fs::create_directories(dir);
  std::ofstream out(dir / "card.txt", std::ios::trunc);
  out << FormatCardText(config);
  if (!out) throw std::runtime_error(fmt::format("cannot write {}", (dir / "card.txt").string()));
  StoreContents(dir);
}

void VirtualCard::StoreContents(const fs::path& dir) const {
  WriteBinary(dir / "flash.bin", flash);
  WriteBinary(dir / "save.bin", save);
}

}  // namespace pendra::sim
