#include "cli/Commands.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "app/PortSpec.h"
#include "app/Session.h"
#include "app/Texts.h"
#include "cli/TerminalUi.h"
#include "flash/Erase.h"
#include "flash/WholeImage.h"
#include "link/Bus.h"
#include "link/ChipId.h"
#include "link/SmallPort.h"
#include "rom/Header.h"
#include "rom/ImageWriter.h"
#include "sim/VirtualCard.h"
#include "sim/VirtualWriter.h"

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

// The port, the bus over it and the terminal, for one command.
class Writer {
 public:
  Writer(const Globals& g, TerminalUi& ui) : ports_(PortSet::FromBase(ParseBase(g.io))) {
    options_.forceChip = !g.forceChip.empty();
    if (g.forceChip == "toshiba") options_.chipChoice = ChipChoice::Toshiba;
    else if (g.forceChip == "mitsubishi") options_.chipChoice = ChipChoice::Mitsubishi;
    PortChoice choice = MakePort(g.port, ports_.Base(), g.portLog);
    sim_ = choice.writer;
    port_ = std::make_unique<TSmallPort>(std::move(choice.backend));
    session_ = std::make_unique<Session>(*port_, ports_, ui, options_);
  }
  ~Writer() {
    session_.reset();
    port_.reset();
  }

  // Opens the port; says why not when it cannot.
  bool Open(TerminalUi& ui) {
    if (port_->Open()) {
      if (std::string warning = port_->Backend().Warning(); !warning.empty()) std::cerr << "warning: " << warning << '\n';
      return true;
    }
    std::string why = port_->ErrorText();
    ui.ErrorBox(why.empty() ? text::kCreateFileFailed : fmt::format("{} {}", text::kCreateFileFailed, why),
                text::kErrorTitle);
    return false;
  }

  // Opens the port and starts the writer, as each job does before its first
  // card access.
  bool Start(TerminalUi& ui) {
    if (!Open(ui)) return false;
    Bus().InitWriter();
    Bus().EndCycle();
    return true;
  }

  // Exit status after a command: a strict-mode violation on the virtual writer
  // is a fault of the program, so it fails the command.
  int Finish(int status) {
    if (sim_ && !sim_->Violations().Empty()) {
      std::cerr << fmt::format("virtual writer: {} violation(s):\n{}", sim_->Violations().List().size(),
                               sim_->Violations().Describe());
      if (status == 0) status = 3;
    }
    port_->Close();
    return status;
  }

  CartBus& Bus() { return session_->bus; }
  Session& Sess() { return *session_; }

 private:
  PortSet ports_;
  sim::VirtualWriter* sim_ = nullptr;
  Options options_;
  std::unique_ptr<TSmallPort> port_;
  std::unique_ptr<Session> session_;
};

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
      Writer w(g, ui);
      if (!w.Start(ui)) return w.Finish(1);
      int size = w.Bus().ProbeCardSize();
      if (size < 0) {
        // The probe tells a card from an empty slot by its data, so a blank
        // card cannot be told from none.
        std::cout << "No card answers.\n";
        std::cerr << "(an empty slot, a writer without power, or an erased card)\n";
        return w.Finish(1);
      }
      std::cout << fmt::format("Card size: {} Mbit\n", size);
      return w.Finish(0);
    });
  });
}

void RegisterChip(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("chip", "Identify the card's flash chip");
  cmd->callback([&g] {
    Run(g, [&] {
      TerminalUi ui;
      Writer w(g, ui);
      if (!w.Start(ui)) return w.Finish(1);
      IdentifyChip(w.Bus(), w.Sess().options, ui);
      std::cout << ui.ChipLine() << '\n';
      return w.Finish(0);
    });
  });
}

void RegisterDescribe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("describe", "Show a game image file's header");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "Game image")->required();
  cmd->callback([=, &g] {
    Run(g, [&] {
      std::ifstream in(*file, std::ios::binary);
      if (!in) throw std::runtime_error(fmt::format("{}: {}", *file, std::strerror(errno)));
      std::vector<std::uint8_t> bytes(kHeaderBytes);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      for (const auto& line : DescribeHeader(bytes)) std::cout << line << '\n';
      return 0;
    });
  });
}

// Whether the header check of a file's first block would ask a question.
bool HeaderWouldAsk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(kHeaderBytes, 0xFF);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return CheckHeaderWouldAsk(HeaderWords(bytes));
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
      std::error_code ec;
      const auto size = std::filesystem::file_size(*file, ec);
      if (ec) throw std::runtime_error(fmt::format("{}: {}", *file, ec.message()));
      if (size == 0) throw std::runtime_error(fmt::format("{}: the file is empty; nothing was written to the card.", *file));
      if (fix->empty() && !ui.Interactive() && HeaderWouldAsk(*file))
        throw std::runtime_error(
            "the image's header complement is wrong and there is no terminal to ask whether to fix it: "
            "answer with --fix-complement yes or --fix-complement no");
      Writer w(g, ui);
      if (!w.Start(ui)) return w.Finish(1);
      Session& s = w.Sess();
      ui.ShowWriteLamp();
      s.bus.SetShortWeMode(s.options.shortWe);
      const ChipCodes chip = ReadChipId(s.bus, s.options);
      s.ChipMaker = chip.maker;
      s.ChipDevice = chip.device;
      int status = 0;
      const ChipFamily family = FamilyOf(chip);
      if (family == ChipFamily::IntelB3 || family == ChipFamily::StM28w) {
        ui.ClearLog();
        ui.AddLogLine(text::kNowDownload);
        RomImage image;
        if (!LoadSingleImage(s, *file, image)) return w.Finish(1);
        std::unique_ptr<WholeImageProgrammer> programmer;
        if (family == ChipFamily::StM28w) programmer = std::make_unique<TSTM28WXXXBT>(s, image);
        else programmer = std::make_unique<TInterXXXB3TC>(s, image);
        programmer->OnProgress = [&] { ui.StepProgress(); };
        if (programmer->ProgramImage() == WholeImageProgrammer::kDone) {
          ui.AddLogLine(text::kDownloadFinish);
        } else {
          ReportFailure(ui, *programmer->Failure());
          status = 1;
        }
      } else {
        ui.AddLogLine(fmt::format(text::kDownloadFileLine, *file, size));
        WriteOutcome outcome = WriteImageFile(s, *file, static_cast<std::int64_t>(size), 0);
        ui.AddLogLine(outcome == WriteOutcome::Written ? text::kDownloadCompleted : text::kDownloadStopped);
        status = outcome == WriteOutcome::Written ? 0 : 1;
      }
      ui.ShowIdleLamp();
      return w.Finish(status);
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
      Writer w(g, ui);
      if (!w.Start(ui)) return w.Finish(1);
      EraseOutcome outcome = EraseCard(w.Sess());
      return w.Finish(outcome == EraseOutcome::Erased || outcome == EraseOutcome::Declined ? 0 : 1);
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
