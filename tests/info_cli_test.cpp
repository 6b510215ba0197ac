// info and describe on the command line, on virtual cards and image files in
// a scratch directory that also serves as the home folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "CliRun.h"
#include "ScratchDir.h"
#include "TitledImage.h"
#include "card/CardPoll.h"
#include "sim/VirtualCard.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

using Result = CliResult;

// Each test gets its own scratch directory for the card, the image files and the home folder; the
// fixture never creates home_, so its existence after a run shows that the program made it.
class InfoCli : public ::testing::Test {
 protected:
  // Runs pendra-cli with the scratch directory as its home and no terminal.
  Result Run(const std::string& args) { return RunCli(args, dir_, home_, true); }
  // Output that is not JSON records a test failure showing the raw output and error text, then
  // returns an empty value. The test goes on, and its later comparisons fail instead of aborting
  // on an exception.
  static json Parse(const Result& r) {
    try {
      return json::parse(r.out);
    } catch (const json::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << r.out << r.err;
      return {};
    }
  }
  // The card is always stored under the same name, so each call replaces the previous card. The
  // returned option goes before a command's arguments.
  std::string Card(const sim::VirtualCard& card) {
    card.Store(dir_ / "card");
    return "--port sim:" + (dir_ / "card").string();
  }
  // Without a name, every call writes game.gba again and replaces the earlier file.
  std::string File(const std::vector<std::uint8_t>& bytes, const std::string& name = "game.gba") {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

  ScratchDir scratch_{"pendra_info_cli"};
  // dir_ is a reference into scratch_, and home_ is built from dir_, so these members must stay
  // declared in this order after scratch_.
  const fs::path& dir_ = scratch_.path;
  const fs::path home_ = dir_ / "home";
};

TEST_F(InfoCli, InfoShowsWhatTheWindowWould) {
  // A fresh card with no game on it reports its size as unknown but still names the chip.
  Result blank = Run(Card(sim::VirtualCard::Fresh(CardOf(64))) + " info");
  EXPECT_EQ(blank.status, 0) << blank.err;
  EXPECT_EQ(blank.out,
            "No Game Detected.                \n-------------------------- \nCard Size: Unknow\n"
            "Chip: Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x17)\n");

  auto card = sim::VirtualCard::Fresh(CardOf(16));
  // The title carries an escape sequence; the expected output shows it as the literal text \x1B.
  PutImage(card.flash, 0, TitledImage("ZELDA\x1B[2J", "AZLE01"));
  Result game = Run(Card(card) + " info");
  EXPECT_EQ(game.status, 0) << game.err;
  // Header bytes reach the terminal made harmless.
  EXPECT_EQ(game.out,
            "Name          Information\nZELDA\\x1B[2J  AZLE01\nCard Size: 16MB\n"
            "Chip: Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x17)\n");
}

TEST_F(InfoCli, InfoJsonListsAMultiGameCard) {
  auto card = sim::VirtualCard::Fresh(CardOf(128));
  PutImage(card.flash, 0, TitledImage("RAZOZUDI", "MENU00"));
  // Slots 0 and 1 have the same codes and titles differing only in case, and only slot 0 is
  // expected in the list. Slot 2 is empty and is not listed either.
  PutImage(card.flash, MultiGameSlotWord(0), TitledImage("ALPHA", "AAAE01", 0x1000, 2));
  PutImage(card.flash, MultiGameSlotWord(1), TitledImage("Alpha", "AAAE01", 0x1000, 3));
  // The title byte 0xE9 is expected back as U+00E9 in the JSON.
  PutImage(card.flash, MultiGameSlotWord(3), TitledImage("DELTA\xE9", "DDDE01", 0x1000, 4));
  const Result r = Run(Card(card) + " info --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // With games found, statusLabels is null; the absent card below fills it and leaves games empty.
  const json expected = {
      {"status", "multi-game"},
      {"statusLabels", nullptr},
      {"games",
       {{{"title", "ALPHA"}, {"codes", "AAAE01"}, {"gameCode", "AAAE"}, {"makerCode", "01"}, {"slot", 0}},
        {{"title", "DELTA\u00E9"}, {"codes", "DDDE01"}, {"gameCode", "DDDE"}, {"makerCode", "01"}, {"slot", 3}}}},
      {"size", {{"mbit", 128}, {"text", "128MB"}}},
      {"chip", {{"maker", 0x89}, {"device", 0x17}, {"line", "Inter E28FXXXJ3A    (Signature: 0x89  ID: 0x17)"}}},
  };
  EXPECT_EQ(Parse(r), expected) << r.out;

  sim::CardConfig absent = CardOf(16);
  absent.state = sim::CardState::Absent;
  const json none = Parse(Run(Card(sim::VirtualCard::Fresh(absent)) + " info --json"));
  EXPECT_EQ(none["status"], "no-card");
  EXPECT_EQ(none["statusLabels"], json({"No Card Inserted.                ", "-------------------------- "}));
  EXPECT_EQ(none["games"], json::array());
  EXPECT_EQ(none["size"], json({{"mbit", nullptr}, {"text", "Unknow"}}));
}

TEST_F(InfoCli, DescribeAddsTheSaveTypeBothWays) {
  std::vector<std::uint8_t> image = TitledImage("POKEMON", "BPEE01", 0x8000);
  // Everything past the header is filled with 0x11, so plain.gba carries no library name and no
  // signature bytes. big.gba differs from it only by the name at 0x5000 (offset 20480 in the JSON)
  // and the four bytes starting at 0x1FFE.
  std::fill(image.begin() + 0x100, image.end(), 0x11);
  const std::string plain = File(image, "plain.gba");
  const std::string flash1m = "FLASH1M_V103";
  std::copy(flash1m.begin(), flash1m.end(), image.begin() + 0x5000);
  for (std::size_t i = 0; i < 4; ++i) image[0x2000 - 2 + i] = std::array<std::uint8_t, 4>{0x55, 0x55, 0x00, 0x0E}[i];
  const std::string big = File(image, "big.gba");

  const Result text = Run("describe " + big);
  ASSERT_EQ(text.status, 0) << text.err;
  // The header lines come first, as before.
  EXPECT_EQ(text.out.rfind("Title:       POKEMON\n", 0), 0u) << text.out;
  // Finds the Complement line and compares everything after its line end exactly, so the save
  // lines must come right after it, in this order.
  const std::string tail = "Complement:  OK (0x";
  const std::size_t after = text.out.find('\n', text.out.find(tail));
  ASSERT_NE(after, std::string::npos) << text.out;
  EXPECT_EQ(text.out.substr(after + 1),
            "Save type:   Flash memory Backup (flash save signature found)\n"
            "Library:     FLASH1M_V103 (128 KiB flash)\n"
            "Warning:     the game saves to 128 KiB of flash, but the writer's cards hold 64 KiB of flash or 128 KiB "
            "of SRAM: its saves will not fit the card's save memory.\n");

  const Result j = Run("describe --json " + big);
  ASSERT_EQ(j.status, 0) << j.err;
  const json d = Parse(j);
  EXPECT_EQ(d["file"], big);
  EXPECT_EQ(d["size"], 0x8000);
  EXPECT_EQ(d["title"], "POKEMON");
  // titleBytes keeps the whole 12-byte field with its NUL padding, while title drops the padding.
  EXPECT_EQ(d["titleBytes"], std::string("POKEMON\0\0\0\0\0", 12));
  EXPECT_EQ(d["gameCode"], "BPEE");
  EXPECT_EQ(d["makerCode"], "01");
  EXPECT_EQ(d["logoOk"], true);
  EXPECT_EQ(d["complement"]["ok"], true);
  EXPECT_EQ(d["flashSignature"], true);
  EXPECT_EQ(d["signatureSaveType"], "Flash memory Backup");
  // fitsCard is false because 131072 bytes is more than the 64 KiB of flash that the warning
  // names.
  EXPECT_EQ(d["saveLibraries"], json::parse(R"([{"library": "FLASH1M_V", "text": "FLASH1M_V103", "offset": 20480,
      "memory": "128 KiB flash", "bytes": 131072, "fitsCard": false}])"));
  ASSERT_EQ(d["warnings"].size(), 1u);

  const json p = Parse(Run("describe " + plain + " --json"));
  EXPECT_EQ(p["flashSignature"], false);
  EXPECT_EQ(p["signatureSaveType"], "Battery memory Backup");
  EXPECT_EQ(p["saveLibraries"], json::array());
  EXPECT_EQ(p["warnings"], json::array());
  const Result plainText = Run("describe " + plain);
  EXPECT_NE(plainText.out.find("Save type:   Battery memory Backup (no flash save signature)\n"
                               "Library:     no save library named\n"),
            std::string::npos)
      << plainText.out;

  // A 3-byte file fails with status 1 even with --json, and the error still comes as a JSON
  // object.
  const std::string tiny = File({1, 2, 3}, "tiny.gba");
  const Result shortJson = Run("describe --json " + tiny);
  EXPECT_EQ(shortJson.status, 1);
  EXPECT_NE(Parse(shortJson)["error"].get<std::string>().find("too short"), std::string::npos);
}

// The command line takes the port from the settings file unless --io names
// one, and leaves the settings as it found them.
TEST_F(InfoCli, PortComesFromTheSettingsFileWhichStaysUntouched) {
  const std::string port = Card(sim::VirtualCard::Fresh(CardOf(16)));
  const fs::path log = dir_ / "port.log";
  // The log is deleted first so that a stale log cannot match. The first control register written
  // names the base: 037A for 0x378, 027A for 0x278, 03BE for 0x3BC.
  auto controlPortOf = [&](const std::string& args) {
    fs::remove(log);
    const Result r = Run(port + " --port-log " + log.string() + " " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = FileText(log);
    for (const char* control : {"W 037A ", "W 027A ", "W 03BE "})
      if (text.find(control) != std::string::npos) return std::string(control).substr(2, 4);
    return std::string("none");
  };

  EXPECT_EQ(controlPortOf("info"), "037A");
  // With no settings file, a run must not create the home folder at all.
  EXPECT_FALSE(fs::exists(home_)) << "the command line wrote settings";

  const fs::path folder = home_ / ".config" / "pendra";
  fs::create_directories(folder);
  std::ofstream(folder / "pendra.cfg", std::ios::binary) << "1\r\nmenu.gba\r\n/o/\r\n/s/\r\n";
  EXPECT_EQ(controlPortOf("info"), "027A");
  EXPECT_EQ(controlPortOf("--io 3BC info"), "03BE");
  EXPECT_EQ(FileText(folder / "pendra.cfg"), "1\r\nmenu.gba\r\n/o/\r\n/s/\r\n");

  // A malformed file is a warning, not a failure.
  std::ofstream(folder / "pendra.cfg", std::ios::binary) << "x\r\n";
  // The bad first line is reported on stderr, yet the command still reads the fresh card and
  // reports no game.
  const Result r = Run(port + " info --json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Parse(r)["status"], "no-game");
  EXPECT_NE(r.err.find("'x' is not a valid integer value"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pendra::test
