#include "cli/Commands.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "app/Jobs.h"
#include "cli/TerminalUi.h"
#include "link/FileNames.h"
#include "rom/Header.h"
#include "session/Texts.h"
#include "sim/FlashChips.h"
#include "sim/VirtualCard.h"

namespace pendra::cli {

namespace {

std::uint16_t ParseBase(const std::string& text) {
  unsigned long v = 0;
  try {
    v = std::stoul(text, nullptr, 16);
  } catch (const std::exception&) {
    throw CLI::ValidationError("--io", fmt::format("'{}' is not a hexadecimal port base", text));
  }
  if (v != 0x378 && v != 0x278 && v != 0x3BC)
    throw CLI::ValidationError("--io", fmt::format("0x{:X} is not a printer port base (378, 278 or 3BC)", v));
  return static_cast<std::uint16_t>(v);
}

JobSetup SetupOf(const Globals& g) {
  JobSetup setup;
  setup.portSpec = g.port;
  setup.base = ParseBase(g.io);
  setup.portLog = g.portLog;
  setup.options.forceChip = !g.forceChip.empty();
  if (g.forceChip == "toshiba") setup.options.chipChoice = ChipChoice::Toshiba;
  else if (g.forceChip == "mitsubishi") setup.options.chipChoice = ChipChoice::Mitsubishi;
  return setup;
}

// Exit status after a job: a violation seen by the virtual writer is a fault
// of the program, so it fails the command.
int ExitStatus(const JobResult& r) {
  if (r.violationCount > 0) {
    std::cerr << fmt::format("virtual writer: {} violation(s):\n{}", r.violationCount, r.violations);
    if (r.ok) return 3;
  }
  return r.ok ? 0 : 1;
}

// Runs a command body, turning exceptions into a message and status 1.
template <typename F>
void Run(Globals& g, F&& body) {
  try {
    g.exitCode = body();
  } catch (const CLI::Error&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "pendra-cli: " << e.what() << '\n';
    g.exitCode = 1;
  }
}

void RegisterSimCreate(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("sim-create", "Create a virtual card in a directory");
  auto dir = std::make_shared<std::string>();
  auto chip = std::make_shared<std::string>("89:17");
  auto size = std::make_shared<unsigned>(128);
  auto save = std::make_shared<std::string>("sram");
  auto fault = std::make_shared<std::string>("none");
  auto faultAddress = std::make_shared<std::string>("0");
  auto fill = std::make_shared<std::string>("erased");
  auto absent = std::make_shared<bool>(false);
  auto unavailable = std::make_shared<bool>(false);
  cmd->add_option("DIR", *dir, "Directory of the card")->required();
  cmd->add_option("--chip", *chip, "Flash chip codes MAKER:DEVICE in hex")->capture_default_str();
  cmd->add_option("--size", *size, "Card size in Mbit")->check(CLI::IsMember({16, 32, 64, 128, 256}))->capture_default_str();
  cmd->add_option("--save", *save, "Save memory")->check(CLI::IsMember({"sram", "flash"}))->capture_default_str();
  cmd->add_option("--fault", *fault, "Chip fault: none, never-ready, keeps-toggling, erase-fails")->capture_default_str();
  cmd->add_option("--fault-address", *faultAddress, "Word address in the block that erase-fails hits");
  cmd->add_option("--fill", *fill, "Initial flash contents: erased, or pattern (varied test data)")
      ->check(CLI::IsMember({"erased", "pattern"}))->capture_default_str();
  cmd->add_flag("--absent", *absent, "The slot is empty");
  cmd->add_flag("--unavailable", *unavailable, "The writer's port answers nothing");
  cmd->callback([=, &g] {
    Run(g, [&] {
      sim::CardConfig c;
      sim::ParseChipCodes(*chip, c.maker, c.device);
      c.sizeMbit = *size;
      c.save = *save == "flash" ? sim::SaveKind::Flash : sim::SaveKind::Sram;
      c.state = *unavailable ? sim::CardState::Unavailable : *absent ? sim::CardState::Absent : sim::CardState::Inserted;
      c.fault = sim::ParseFault(*fault);
      c.faultAddress = static_cast<std::uint32_t>(std::stoul(*faultAddress, nullptr, 0));
      auto card = sim::VirtualCard::Fresh(c);
      if (*fill == "pattern") {
        std::mt19937 rng(c.sizeMbit);
        for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());
      }
      card.Store(PathFromUtf8(*dir));
      std::cout << fmt::format("Created a virtual card in {}: chip {:02X}:{:02X} ({}), {} Mbit, {} save memory{}\n",
                               *dir, c.maker, c.device, sim::FlashModelName(c.maker, c.device), c.sizeMbit, *save,
                               c.state == sim::CardState::Inserted ? "" : ", not answering");
      return 0;
    });
  });
}

void RegisterProbe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("probe", "Start the writer and find the card's size");
  cmd->callback([&g] {
    Run(g, [&] {
      TerminalUi ui;
      const JobResult r = ProbeJob(SetupOf(g), ui);
      if (r.ok) {
        std::cout << fmt::format("Card size: {} Mbit\n", r.sizeMbit);
      } else if (r.started) {
        // The probe tells a card from an empty slot by its data, so a blank
        // card cannot be told from none.
        std::cout << "No card answers.\n";
        std::cerr << "(an empty slot, a writer without power, or an erased card)\n";
      }
      return ExitStatus(r);
    });
  });
}

void RegisterChip(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("chip", "Identify the card's flash chip");
  cmd->callback([&g] {
    Run(g, [&] {
      TerminalUi ui;
      const JobResult r = ChipJob(SetupOf(g), ui);
      if (r.ok) std::cout << ui.ChipLine() << '\n';
      return ExitStatus(r);
    });
  });
}

void RegisterDescribe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("describe", "Show a game image file's header");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Game image")->required();
  cmd->callback([=, &g] {
    Run(g, [&] {
      std::ifstream in(PathFromUtf8(*file), std::ios::binary);
      if (!in) throw std::runtime_error(fmt::format("{}: {}", *file, std::strerror(errno)));
      std::vector<std::uint8_t> bytes(kHeaderBytes);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      for (const auto& line : DescribeHeader(bytes)) std::cout << line << '\n';
      return 0;
    });
  });
}

void RegisterWrite(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("write", "Program one game image at the card's start");
  auto file = std::make_shared<std::string>();
  auto fix = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Game image")->required();
  cmd->add_option("--fix-complement", *fix, "Answer to the header complement question")
      ->check(CLI::IsMember({"yes", "no"}));
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      if (!fix->empty()) ui.answers[text::kComplementFixQuestion] = *fix == "yes" ? Answer::Yes : Answer::No;
      const JobResult r = WriteJob(SetupOf(g), ui, {.path = *file, .mayAsk = !fix->empty() || ui.Interactive()});
      if (r.needsAnswer)
        throw std::runtime_error(
            "the image's header complement is wrong and there is no terminal to ask whether to fix it: "
            "answer with --fix-complement yes or --fix-complement no");
      return ExitStatus(r);
    });
  });
}

void RegisterErase(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("erase", "Erase the card");
  auto yes = std::make_shared<bool>(false);
  cmd->add_flag("--yes", *yes, "Do not ask for confirmation");
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      if (*yes) ui.answers[text::kEraseQuestion] = Answer::Yes;
      else if (!ui.Interactive())
        throw std::runtime_error("erasing needs a confirmation: run it on a terminal or give --yes");
      return ExitStatus(EraseJob(SetupOf(g), ui));
    });
  });
}

}  // namespace

void RegisterCommands(CLI::App& app, Globals& g) {
  RegisterSimCreate(app, g);
  RegisterProbe(app, g);
  RegisterChip(app, g);
  RegisterDescribe(app, g);
  RegisterWrite(app, g);
  RegisterErase(app, g);
}

}  // namespace pendra::cli
