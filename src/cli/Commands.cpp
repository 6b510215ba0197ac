#include "cli/Commands.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "app/Jobs.h"
#include "cli/CommandSupport.h"
#include "cli/TerminalUi.h"
#include "rom/Header.h"
#include "session/Texts.h"
#include "sim/FlashChips.h"
#include "sim/VirtualCard.h"

namespace pendra::cli {

namespace {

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
      c.faultAddress = sim::ParseFaultAddress(*faultAddress);
      auto card = sim::VirtualCard::Fresh(c);
      if (*fill == "pattern") {
        std::mt19937 rng(c.sizeMbit);
        for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());
      }
      card.Store(*dir);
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
      return ExitStatus(r, ui);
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
      return ExitStatus(r, ui);
    });
  });
}

void RegisterDescribe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("describe", "Show a game image file's header");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Game image")->required();
  cmd->callback([=, &g] {
    Run(g, [&] {
      std::error_code ec;
      if (std::filesystem::is_directory(*file, ec))
        throw std::runtime_error(fmt::format("{}: is a directory, not a game image", *file));
      std::ifstream in(*file, std::ios::binary);
      if (!in) throw std::runtime_error(fmt::format("{}: {}", *file, std::strerror(errno)));
      std::vector<std::uint8_t> bytes(kHeaderBytes);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (in.bad()) throw std::runtime_error(fmt::format("{}: cannot be read", *file));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      for (const auto& line : DescribeHeader(bytes)) std::cout << line << '\n';
      // A file too short for a header is no game image.
      return bytes.size() < kHeaderBytes ? kExitFailed : kExitOk;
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
      return ExitStatus(r, ui);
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
      if (*yes || g.yes) ui.answers[text::kEraseQuestion] = Answer::Yes;
      else if (!ui.Interactive())
        throw std::runtime_error("erasing needs a confirmation: run it on a terminal or give --yes");
      const JobResult r = EraseJob(SetupOf(g), ui);
      if (r.declined) std::cerr << "pendra-cli: not erased: the question was answered no\n";
      return ExitStatus(r, ui);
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
  RegisterReadCommands(app, g);
}

}  // namespace pendra::cli
