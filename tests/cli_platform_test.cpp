// What the command line says about the system it was built for: the ports it
// can open, no other system's, and its version.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include <sys/wait.h>

#include "CliRun.h"
#include "ScratchDir.h"

namespace pendra::test {
namespace {

using Result = CliResult;

// Gives each run a new scratch directory, passing it as the working place and a home inside it to
// the shared RunCli helper, so runs do not see one another's files.
Result RunCli(const std::string& args) {
  ScratchDir scratch("pendra_cli_platform");
  return pendra::test::RunCli(args, scratch.path, scratch.path / "home");
}

TEST(CliPlatform, ListsOnlyTheLinuxPorts) {
  // This build refuses each of these port names as wrong usage, with status 2 and a message
  // listing the accepted forms.
  for (const char* spec : {"smport", "lpt1"}) {
    const Result r = RunCli(fmt::format("--port {} probe", spec));
    EXPECT_EQ(r.status, 2) << spec;  // wrong usage
    EXPECT_EQ(r.out, fmt::format("Error: unknown port '{}': use sim:DIR, ppdev, ppdev:/dev/parportN or direct\n", spec));
  }
  const Result help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--port TEXT                 Port backend: sim:DIR (virtual writer), ppdev, "
                          "ppdev:/dev/parportN or direct; default: ppdev, else direct I/O\n"),
            std::string::npos)
      << help.out;
  // The help text must not mention the refused name at all.
  EXPECT_EQ(help.out.find("smport"), std::string::npos) << help.out;
}

TEST(CliPlatform, VersionNamesTheProgramAndTheSystem) {
  const Result r = RunCli("--version");
  EXPECT_EQ(r.status, 0);
  // The dots in PENDRA_VERSION are escaped, so for a version such as 1.2 the pattern matches
  // "1\.2" literally, not any character in that place.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(fmt::format("pendra-cli {}\nrunning on Linux [^\n]+ \\([^\n]+\\)\n",
                                                             std::regex_replace(PENDRA_VERSION, std::regex("\\."),
                                                                                "\\.")))))
      << r.out;
}

}  // namespace
}  // namespace pendra::test
