/*
 * Builds a job's port setup from the global options, reads the settings the command line works
 * with, and turns a finished job into an exit status and its messages. When --io is empty, SetupOf
 * reads the settings through CommandLineSettings to find the port base. ExitStatus ranks the job's
 * outcomes, so only one status is returned even when several apply.
 */
#include "cli/CommandSupport.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

namespace pendra::cli {

namespace {

std::uint16_t ParseBase(const std::string& text) {
  // The whole value must be the number: "378zz" or " 378" are typing errors,
  // not port 0x378.
  std::string_view digits = text;
  // The 0x prefix is optional: "0x278" and "278" both parse as 0x278. "0x" alone is left empty and
  // rejected below.
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  unsigned v = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw CLI::ValidationError("--io", fmt::format("'{}' is not a printer port base: use 378, 278 or 3BC", text));
  // Only the three standard printer port bases pass. A well-formed hex value such as 3F8 is
  // refused, with the parsed value in the message.
  if (v != 0x378 && v != 0x278 && v != 0x3BC)
    throw CLI::ValidationError("--io", fmt::format("0x{:X} is not a printer port base: use 378, 278 or 3BC", v));
  return static_cast<std::uint16_t>(v);
}

}  // namespace

JobSetup SetupOf(const Globals& g) {
  JobSetup setup;
  setup.portSpec = g.port;
  // Without --io the base comes from the port the settings file selects, so this reads the
  // settings file again on each call.
  setup.base = g.io.empty() ? PortButtonInfo(CommandLineSettings().SelectedPort).base : ParseBase(g.io);
  setup.portLog = g.portLog;
  // Any non-empty --force-chip turns forcing on. A name other than toshiba or mitsubishi leaves
  // chipChoice as JobSetup sets it.
  setup.options.forceChip = !g.forceChip.empty();
  if (g.forceChip == "toshiba") setup.options.chipChoice = ChipChoice::Toshiba;
  else if (g.forceChip == "mitsubishi") setup.options.chipChoice = ChipChoice::Mitsubishi;
  return setup;
}

Settings CommandLineSettings() {
  TerminalUi ui;
  PortSet ports = PortSet::FromBase(0x378);
  try {
    return ReadSettings(SettingsFolderPath(FolderUse::Read), ports, ui);
  } catch (const std::exception& e) {
    ui.Warn(fmt::format("{}; using the default settings", e.what()));
    return {};
  }
}

// Exit status after a job (see kExitStatuses). A violation seen by the
// virtual writer is a fault of the program, whatever the command's own result.
int ExitStatus(const JobResult& r, const TerminalUi& ui) {
  // An unanswered question is reported first, whatever status follows.
  if (!ui.Unanswered().empty())
    std::cerr << fmt::format("pendra-cli: there is no terminal to ask \"{}\": answer it on the command line "
                             "(--yes answers overwrite and erase questions)\n",
                             ui.Unanswered());
  // Order matters: a violation outranks a stop, and a stop outranks a bad setup. A job that was
  // stopped and also badly set up exits with 130, not 2.
  if (r.violationCount > 0) {
    std::cerr << fmt::format("virtual writer: {} violation(s):\n{}", r.violationCount, r.violations);
    return kExitViolation;
  }
  if (r.stopped) {
    std::cerr << "pendra-cli: stopped by the user\n";
    return kExitStopped;
  }
  if (r.badSetup) return kExitUsage;
  return r.ok ? kExitOk : kExitFailed;
}

}  // namespace pendra::cli
