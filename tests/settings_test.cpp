/*
 * Tests the settings file pendra.cfg, which holds four CRLF-ended lines: the port index, the menu
 * file path, the open folder and the save folder. Each test gets a fresh folder from mkdtemp. Load
 * hands that folder, without its trailing slash, to LoadSettings along with the fixture's PortSet
 * and RecordingUi. The tests then check the returned Settings, the port registers LoadSettings
 * selects, the bytes left on disk and any messages shown. SaveSettings writes the values back from
 * a Settings, so the port index saved is always the one read at start.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingUi.h"
#include "app/Settings.h"

namespace pendra::test {
namespace {

namespace fs = std::filesystem;

using Registers = std::array<std::uint16_t, 5>;
// Each port choice's five registers lie at base through base+4, in the order RegistersOf lists
// them: data, status, control, EPP address, EPP data.
constexpr Registers kIo378 = {0x378, 0x379, 0x37A, 0x37B, 0x37C};
constexpr Registers kIo278 = {0x278, 0x279, 0x27A, 0x27B, 0x27C};
constexpr Registers kIo3BC = {0x3BC, 0x3BD, 0x3BE, 0x3BF, 0x3C0};

Registers RegistersOf(const PortSet& p) {
  return {p.DataPort, p.StatusPort, p.ControlPort, p.EppAddressPort, p.EppDataPort};
}

// A fresh start-up folder per test.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed by data().
    std::string pattern = (fs::temp_directory_path() / "pendra-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // dir has no trailing slash and folder has one; the code under test reports folders in the
    // second form.
    folder = dir + "/";
  }
  // This removes the folder and everything in it even when a test fails partway.
  void TearDown() override { fs::remove_all(dir); }

  void WriteFile(const std::string& content) {
    // Binary mode writes CRLF unchanged; the temporary stream closes at the end of the statement,
    // before any load reads the file.
    std::ofstream(folder + "pendra.cfg", std::ios::binary) << content;
  }
  std::string ReadFile() const {
    std::ifstream in(folder + "pendra.cfg", std::ios::binary);
    // Reads the whole file as raw bytes; gives an empty string when the file is absent.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // dir is passed without a slash, so every expected path built from folder checks that
  // LoadSettings adds one.
  Settings Load() { return LoadSettings(dir, ports, ui); }
  Settings LoadFrom(const std::string& content) {
    WriteFile(content);
    return Load();
  }

  std::string dir, folder;
  // Registers no port choice uses, so a load that selects nothing shows.
  PortSet ports = PortSet::FromBase(0x100);
  RecordingUi ui;
};

// A slash is appended only when the path does not already end in one; "/" stays "/".
TEST(SettingsFolder, GetsOneTrailingSeparator) {
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  EXPECT_EQ(WithTrailingSeparator("/home/user"), "/home/user/");
  EXPECT_EQ(WithTrailingSeparator("/home/user/"), "/home/user/");
}

// With no file, the defaults are written: index 0, VEZARA4.GBA in the folder, then the folder
// twice. A second load reads that file back and selects the same port.
TEST_F(SettingsFile, FirstStartCreatesTheDefaultFile) {
  Settings s = Load();
  EXPECT_EQ(ReadFile(), "0\r\n" + folder + "VEZARA4.GBA\r\n" + folder + "\r\n" + folder + "\r\n");
  EXPECT_EQ(s.SettingsFolder, folder);
  EXPECT_EQ(s.PortIndex, 0);
  EXPECT_EQ(s.MenuFilePath, folder + "VEZARA4.GBA");
  EXPECT_EQ(s.OpenFolder, folder);
  EXPECT_EQ(s.SaveFolder, folder);
  EXPECT_EQ(s.SelectedPort, PortButton::Io378);
  EXPECT_EQ(RegistersOf(ports), kIo378);
  EXPECT_TRUE(ui.log.empty());

  // Reset to a base no choice uses, so the second load must select the port again itself.
  ports = PortSet::FromBase(0x100);
  Settings again = Load();
  EXPECT_EQ(again.MenuFilePath, s.MenuFilePath);
  EXPECT_EQ(again.OpenFolder, s.OpenFolder);
  EXPECT_EQ(again.SaveFolder, s.SaveFolder);
  EXPECT_EQ(RegistersOf(ports), kIo378);
}

// Indexes 0, 1 and 2 select the three ports, and a leading '+' is accepted. Any other int32 value,
// negative, above 65535 or INT_MIN, is kept as PortIndex but selects Io378, with no message.
TEST_F(SettingsFile, Line1SelectsThePort) {
  struct Case {
    std::string line;
    std::int32_t index;
    PortButton button;
    Registers registers;
  };
  const std::vector<Case> cases = {
      {"0", 0, PortButton::Io378, kIo378},          {"1", 1, PortButton::Io278, kIo278},
      {"2", 2, PortButton::Io3BC, kIo3BC},          {"+2", 2, PortButton::Io3BC, kIo3BC},
      {"3", 3, PortButton::Io378, kIo378},          {"7", 7, PortButton::Io378, kIo378},
      {"-1", -1, PortButton::Io378, kIo378},        {"65537", 65537, PortButton::Io378, kIo378},
      {"-2147483648", INT_MIN, PortButton::Io378, kIo378},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ports = PortSet::FromBase(0x100);
    Settings s = LoadFrom(c.line + "\r\nmenu.gba\r\n/o/\r\n/s/\r\n");
    EXPECT_EQ(s.PortIndex, c.index);
    EXPECT_EQ(s.SelectedPort, c.button);
    EXPECT_EQ(RegistersOf(ports), c.registers);
  }
  EXPECT_TRUE(ui.log.empty());
}

// SaveSettings writes the index modulo 65536: -1 gives 65535, 70000 - 65536 gives 4464, 65536
// gives 0. The port clicked during the run changes the registers but not the index written. The
// Windows menu path comes back as its file name in the folder.
TEST_F(SettingsFile, WritesBackTheLow16BitsOfThePortIndexReadAtStart) {
  struct Case {
    std::string line;
    std::string written;
  };
  for (const Case& c : {Case{"-1", "65535"}, Case{"70000", "4464"}, Case{"65536", "0"}, Case{"2", "2"}}) {
    SCOPED_TRACE(c.line);
    Settings s = LoadFrom(c.line + "\r\nC:\\menus\\menu.gba\r\n/open/\r\n/save/\r\n");
    // A port clicked in the window lasts for the run only.
    ApplyPortButton(PortButton::Io278, ports);
    EXPECT_EQ(RegistersOf(ports), kIo278);
    ASSERT_TRUE(SaveSettings(s));
    EXPECT_EQ(ReadFile(), c.written + "\r\n" + folder + "menu.gba\r\n/open/\r\n/save/\r\n");
  }
}

TEST_F(SettingsFile, Line2KeepsOnlyTheFileNameInTheSettingsFolder) {
  struct Case {
    std::string line;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"C:\\other\\menu.gba", "menu.gba"}, {"/srv/menus/menu.gba", "menu.gba"}, {"D:menu.gba", "menu.gba"},
      {"C:\\a/b\\c/m.gba", "m.gba"},       {"menu.gba", "menu.gba"},            {"C:\\other\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Settings s = LoadFrom("0\r\n" + c.line + "\r\n/o/\r\n/s/\r\n");
    EXPECT_EQ(s.MenuFilePath, folder + c.name);
  }
}

TEST_F(SettingsFile, LinesAreTakenWholeWhateverTheLineEnd) {
  struct Case {
    std::string content;
    std::string open, save;
    Registers registers;
  };
  // Lines end at LF with an optional CR before it. Spaces and tabs inside a line are kept, lines
  // after the fourth are ignored, the last line needs no line end, and missing lines read as
  // empty.
  const std::vector<Case> cases = {
      {"1\nmenu.gba\r\n  open folder/ \n save\tfolder \r\nextra\r\n", "  open folder/ ", " save\tfolder ", kIo278},
      {"2\r\nmenu.gba\r\n/o/\r\n/s/", "/o/", "/s/", kIo3BC},
      {"1\r\n", "", "", kIo278},
      {"1", "", "", kIo278},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Settings s = LoadFrom(c.content);
    EXPECT_EQ(s.OpenFolder, c.open);
    EXPECT_EQ(s.SaveFolder, c.save);
    EXPECT_EQ(RegistersOf(ports), c.registers);
  }
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(SettingsFile, MalformedLine1FallsBackToTheFirstPortAndSaysSo) {
  const std::vector<std::string> lines = {"xyz", "",   " 1", "1 ", "0x10",        "1.5",
                                          "-",   "+",  "+-1", "1e3", "2147483648", "-2147483649"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ui.log.clear();
    // Start from the 0x278 port so the fallback to 0x378 is visible.
    ports = PortSet::FromBase(0x278);
    const std::string content = line + "\r\nC:\\m\\menu.gba\r\n/open/\r\n/save/\r\n";
    Settings s = LoadFrom(content);
    EXPECT_EQ(s.PortIndex, 0);
    EXPECT_EQ(s.SelectedPort, PortButton::Io378);
    EXPECT_EQ(RegistersOf(ports), kIo378);
    EXPECT_EQ(s.MenuFilePath, folder + "menu.gba");
    EXPECT_EQ(s.OpenFolder, "/open/");
    EXPECT_EQ(s.SaveFolder, "/save/");
    EXPECT_EQ(ReadFile(), content);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0], "pendra.cfg: line 1 '" + line + "' is not a valid integer value; using port IO_378.");
  }
}

TEST_F(SettingsFile, EmptyFileStartsWithEmptySettings) {
  Settings s = LoadFrom("");
  EXPECT_EQ(s.PortIndex, 0);
  EXPECT_EQ(RegistersOf(ports), kIo378);
  EXPECT_EQ(s.MenuFilePath, folder);
  EXPECT_EQ(s.OpenFolder, "");
  EXPECT_EQ(s.SaveFolder, "");
  EXPECT_EQ(ui.log.size(), 1u);
  ASSERT_TRUE(SaveSettings(s));
  EXPECT_EQ(ReadFile(), "0\r\n" + folder + "\r\n\r\n\r\n");
}

// When the folder is missing, or pendra.cfg is a directory, LoadSettings returns the defaults and
// selects 0x378 without a message or box and without creating the folder. SaveSettings then
// returns false.
TEST_F(SettingsFile, UnwritableFolderRunsOnTheDefaultsSilently) {
  // Run as any user: a folder that is gone, and a folder where the file's name
  // is taken by a directory, cannot hold the file either way.
  const std::string missing = dir + "/gone";
  fs::create_directory(dir + "/taken");
  fs::create_directory(dir + "/taken/pendra.cfg");
  for (const std::string& where : {missing, dir + "/taken"}) {
    SCOPED_TRACE(where);
    ports = PortSet::FromBase(0x100);
    Settings s = LoadSettings(where, ports, ui);
    const std::string f = where + "/";
    EXPECT_EQ(s.PortIndex, 0);
    EXPECT_EQ(RegistersOf(ports), kIo378);
    EXPECT_EQ(s.MenuFilePath, f + "VEZARA4.GBA");
    EXPECT_EQ(s.OpenFolder, f);
    EXPECT_EQ(s.SaveFolder, f);
    EXPECT_FALSE(SaveSettings(s));
  }
  EXPECT_FALSE(fs::exists(missing));
  // The directory named pendra.cfg is neither removed nor replaced.
  EXPECT_TRUE(fs::is_directory(dir + "/taken/pendra.cfg"));
  EXPECT_TRUE(ui.log.empty());
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace pendra::test
