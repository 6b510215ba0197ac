#pragma once
// Runs the real pendra-cli for a test: no terminal on standard input, a home
// of the test's own (so no settings file of the machine's user takes part),
// standard output and errors kept apart or together.
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace pendra::test {

struct CliResult {
  int status = -1;
  std::string out;  // with the errors too, unless asked apart
  std::string err;
};

inline std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `work` takes the output files; `home` is the program's home (its
// XDG_CONFIG_HOME is left unset, so settings come from home/.config).
inline CliResult RunCli(const std::string& args, const std::filesystem::path& work, const std::filesystem::path& home,
                        bool errorsApart = false) {
  const auto out = work / "cli-out.txt", err = work / "cli-err.txt";
  const std::string command = fmt::format(
      "env -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME='{}' '{}' {} </dev/null >'{}' 2>{}", home.string(),
      PENDRA_CLI_PATH, args, out.string(), errorsApart ? fmt::format("'{}'", err.string()) : std::string("&1"));
  const int raw = std::system(command.c_str());
  CliResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, FileText(out), errorsApart ? FileText(err) : std::string()};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace pendra::test
