/*
 * Checks that OutputFile replaces its target only when Commit succeeds. An object destroyed after
 * writing but before Commit leaves the old contents in place. A Commit that fails, and a target
 * whose folder is missing, report errors that name the file. In every case no temporary file is
 * left beside the target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScratchDir.h"
#include "rom/OutputFile.h"

namespace pendra::test {
namespace {
namespace fs = std::filesystem;

// Reads the file in binary mode, so the bytes are compared exactly as written.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OutputFile, TheTargetChangesOnlyWhenTheWholeFileIsCommitted) {
  ScratchDir dir("pendra_output");
  const fs::path target = dir.path / "card.gba";
  std::ofstream(target) << "old";
  {
    OutputFile unfinished(target.string());
    ASSERT_TRUE(unfinished.Write("new data", 8));
  }  // a transfer that stopped half way
  // The object above was destroyed without Commit, so the earlier contents must still be there.
  EXPECT_EQ(Contents(target), "old");
  {
    OutputFile done(target.string());
    ASSERT_TRUE(done.Write("new data", 8));
    ASSERT_TRUE(done.Commit()) << done.Error();
  }
  EXPECT_EQ(Contents(target), "new data");
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(OutputFile, FailuresNameTheFileAndTheReason) {
  ScratchDir dir("pendra_output");
  // The parent folders do not exist, so the object is already failed when constructed. Write and
  // Commit then return false as well.
  OutputFile missing((dir.path / "no" / "such" / "folder.gba").string());
  EXPECT_FALSE(missing.Ok());
  EXPECT_NE(missing.Error().find("folder.gba"), std::string::npos) << missing.Error();
  EXPECT_FALSE(missing.Write("x", 1));
  EXPECT_FALSE(missing.Commit());

  // A directory in the way of the target: the rename fails, the temporary goes.
  fs::create_directory(dir.path / "taken");
  {
    // Writing succeeds here because it goes elsewhere. Only Commit, which must put the data at the
    // directory's path, fails.
    OutputFile blocked((dir.path / "taken").string());
    ASSERT_TRUE(blocked.Write("x", 1));
    EXPECT_FALSE(blocked.Commit());
    EXPECT_NE(blocked.Error().find("taken"), std::string::npos) << blocked.Error();
  }
  // The one entry left is the "taken" directory itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pendra::test
