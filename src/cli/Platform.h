#pragma once
// What the command line needs from the system it runs on beyond the C++
// library: its arguments as UTF-8, a console that shows UTF-8, and the
// system's name and version for --version.
#include <string>
#include <vector>

namespace pendra::cli {

// The arguments, the program's name first, in UTF-8. Windows hands argv over
// in the ANSI code page, where a file name such as ゲーム.gba has no spelling,
// so there they are read from the wide command line instead.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// While alive, a Windows console shows the program's UTF-8 output as such;
// the console's own code page comes back afterwards. Nothing elsewhere.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned previous_ = 0;  // the console's output code page; 0 when there is no console
};

// The system as this program sees it, e.g. "Windows 10.0 (build 19045)" or
// "Linux 6.1.0-18-amd64 (x86_64)". On Windows this is the version the system
// admits to: without a manifest naming Windows 8.1 and later as supported,
// every Windows from 8 on reports 6.2.
std::string SystemDescription();

}  // namespace pendra::cli
