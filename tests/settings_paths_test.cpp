// Where the settings file and the e-book image live on Linux, with a scratch
// home and scratch base folders set in the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "RecordingUi.h"
#include "ScratchDir.h"
#include "app/Settings.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Sets the variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  // Only the first Set of a name saves its current value, so a name set in SetUp and again in a
  // test still gets back the value it had before the test; a nullopt value unsets the variable.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // getenv gives null for an unset variable; saving nullopt then makes the destructor unset it
      // again rather than set it to an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // Each saved name is restored exactly once, whatever number of Set calls it had.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // The value each touched name had before its first Set, with nullopt for unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Returns the path's own permission bits, setuid, setgid and sticky included; lstat does not
// follow a symbolic link. A failed lstat is recorded as a test failure, and the zeroed stat then
// yields 0.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // The 07777 mask drops the file type bits, so a directory with rwx for the owner only gives
  // 0700.
  return st.st_mode & 07777;
}

// Each test gets a scratch directory, with HOME pointing at an uncreated "home" inside it and the
// three XDG variables unset, so the defaults under HOME apply unless a test sets one.
class SettingsPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("HOME", home.string());
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
    env.Set("XDG_CACHE_HOME", std::nullopt);
  }
  // home is initialized from scratch_.path, so scratch_ must stay declared above it.
  ScratchDir scratch_{"pendra_paths"};
  const fs::path home = scratch_.path / "home";
  ScopedEnv env;
};

// XDG_CONFIG_HOME is used only when it is absolute and non-empty, and a trailing slash on it is
// not doubled: "cfg/" gives "cfg/pendra/".
TEST_F(SettingsPaths, SettingsFolderFollowsXdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::string folder;
  };
  const std::string config = (scratch_.path / "cfg").string();
  const std::vector<Case> cases = {
      {std::nullopt, home.string() + "/.config/pendra/"},
      {config, config + "/pendra/"},
      {config + "/", config + "/pendra/"},
      // Relative or empty values are not taken.
      {"relative/cfg", home.string() + "/.config/pendra/"},
      {"", home.string() + "/.config/pendra/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    env.Set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(SettingsFolderPath(), c.folder);
    // No expected folder is created by the test itself, so its existence would mean the read-only
    // call made it.
    EXPECT_FALSE(fs::exists(c.folder)) << "reading creates nothing";
  }
}

// FolderUse::Write creates the folder and its missing parents with mode 0700, so both pendra and
// the .config above it are checked. LoadSettings then writes pendra.cfg because none is there yet.
TEST_F(SettingsPaths, WritingCreatesAPrivateSettingsFolder) {
  const std::string folder = SettingsFolderPath(FolderUse::Write);
  ASSERT_EQ(folder, home.string() + "/.config/pendra/");
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(home / ".config"), 0700u);

  PortSet ports = PortSet::FromBase(0x378);
  RecordingUi ui;
  const Settings s = LoadSettings(folder, ports, ui);
  EXPECT_EQ(s.MenuFilePath, folder + "VEZARA4.GBA");
  EXPECT_TRUE(fs::exists(folder + "pendra.cfg"));
}

// With no file, ReadSettings returns the defaults and selects the 0x378 port but creates no
// folder. Given a file, it parses it without rewriting it and shows no message.
TEST_F(SettingsPaths, ReadingNeverWritesTheSettingsFile) {
  const std::string folder = SettingsFolderPath();
  // 0x100 is the base of no port choice, so reading back 0x378 proves ReadSettings selected one.
  PortSet ports = PortSet::FromBase(0x100);
  RecordingUi ui;
  const Settings missing = ReadSettings(folder, ports, ui);
  EXPECT_EQ(missing.MenuFilePath, folder + "VEZARA4.GBA");
  EXPECT_EQ(missing.OpenFolder, folder);
  EXPECT_EQ(ports.Base(), 0x378);
  EXPECT_FALSE(fs::exists(home / ".config"));

  fs::create_directories(folder);
  { std::ofstream(folder + "pendra.cfg", std::ios::binary) << "2\r\nC:\\x\\menu.gba\r\n/o/\r\n/s/\r\n"; }
  const auto before = fs::last_write_time(folder + "pendra.cfg");
  const Settings read = ReadSettings(folder, ports, ui);
  EXPECT_EQ(read.SelectedPort, PortButton::Io3BC);
  EXPECT_EQ(ports.Base(), 0x3BC);
  EXPECT_EQ(read.MenuFilePath, folder + "menu.gba");
  EXPECT_EQ(fs::last_write_time(folder + "pendra.cfg"), before);
  EXPECT_TRUE(ui.log.empty());
}

// The runtime folder is used only when XDG_RUNTIME_DIR is set and the folder has mode 0700.
// Otherwise XDG_CACHE_HOME/pendra/tmp is used, or HOME/.cache/pendra/tmp when that variable is
// unset too. Each result ends in a slash and is created with mode 0700.
TEST_F(SettingsPaths, TemporaryFolderIsPrivateToTheUser) {
  const fs::path runtime = scratch_.path / "run";
  const fs::path cache = scratch_.path / "cache";
  fs::create_directories(runtime);
  struct Case {
    const char* name;
    unsigned runtimeMode;  // 0: XDG_RUNTIME_DIR unset
    bool cacheSet;
    fs::path folder;
  };
  const std::vector<Case> cases = {
      {"runtime folder", 0700, false, runtime / "pendra"},
      {"no runtime folder: the cache folder", 0, true, cache / "pendra" / "tmp"},
      {"no runtime folder, no cache variable", 0, false, home / ".cache" / "pendra" / "tmp"},
      // A runtime folder others can write to is no place for a fixed name.
      {"runtime folder open to all", 0777, true, cache / "pendra" / "tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left the runtime folder at 0777, so its mode is reset every time;
    // cases with XDG_RUNTIME_DIR unset get 0700 and do not depend on it.
    fs::permissions(runtime, static_cast<fs::perms>(c.runtimeMode ? c.runtimeMode : 0700));
    env.Set("XDG_RUNTIME_DIR", c.runtimeMode ? std::optional<std::string>(runtime.string()) : std::nullopt);
    env.Set("XDG_CACHE_HOME", c.cacheSet ? std::optional<std::string>(cache.string()) : std::nullopt);
    EXPECT_EQ(TemporaryFolderPath(), c.folder.string() + "/");
    EXPECT_EQ(ModeOf(c.folder), 0700u);
    // Asking again finds the same folder.
    EXPECT_EQ(TemporaryFolderPath(), c.folder.string() + "/");
  }
  // Only the cache fallbacks add a tmp level; the runtime folder is used as pendra directly.
  EXPECT_FALSE(fs::exists(runtime / "pendra" / "tmp"));
}

// An existing runtime/pendra with a wide mode is put back to 0700 and used. A symbolic link or a
// regular file of that name makes TemporaryFolderPath throw std::runtime_error.
TEST_F(SettingsPaths, TemporaryFolderThatIsNoPrivateFolderIsRefusedOrClosed) {
  const fs::path runtime = scratch_.path / "run";
  fs::create_directories(runtime);
  // owner_all is 0700, the one mode the runtime folder is accepted with.
  fs::permissions(runtime, fs::perms::owner_all);
  env.Set("XDG_RUNTIME_DIR", runtime.string());

  // Left open by an earlier run: closed again.
  fs::create_directory(runtime / "pendra");
  fs::permissions(runtime / "pendra", fs::perms::all);
  EXPECT_EQ(TemporaryFolderPath(), (runtime / "pendra").string() + "/");
  EXPECT_EQ(ModeOf(runtime / "pendra"), 0700u);

  // A symbolic link could lead anywhere.
  fs::remove(runtime / "pendra");
  fs::create_directory(scratch_.path / "elsewhere");
  // The link target is a real directory, so the link itself is the only cause for refusal.
  fs::create_directory_symlink(scratch_.path / "elsewhere", runtime / "pendra");
  EXPECT_THROW(TemporaryFolderPath(), std::runtime_error);

  // So could a file of that name be in the way.
  fs::remove(runtime / "pendra");
  // The temporary stream writes and closes at the end of the statement, leaving a regular file in
  // the folder's place.
  std::ofstream(runtime / "pendra") << "x";
  try {
    TemporaryFolderPath();
    ADD_FAILURE() << "a file in the way was taken for the folder";
  } catch (const std::runtime_error& e) {
    // The message has to name the path that is in the way.
    EXPECT_NE(std::string(e.what()).find((runtime / "pendra").string()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pendra::test
