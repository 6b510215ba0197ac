#include "cli/Commands.h"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>

#include "app/PortSpec.h"
#include "cli/TerminalUi.h"
#include "link/Bus.h"
#include "link/SmallPort.h"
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
  explicit Writer(const Globals& g) : ports_(PortSet::FromBase(ParseBase(g.io))) {
    PortChoice choice = MakePort(g.port, ports_.Base(), g.portLog);
    sim_ = choice.writer;
    port_ = std::make_unique<TSmallPort>(std::move(choice.backend));
    bus_ = std::make_unique<CartBus>(*port_, ports_);
  }
  ~Writer() { port_.reset(); }

  // Opens the port; says why not when it cannot.
  bool Open(TerminalUi& ui) {
    if (port_->Open()) return true;
    std::string why = port_->ErrorText();
    ui.ErrorBox(why.empty() ? "CreateFile Faile !" : "CreateFile Faile ! " + why, "Error");
    return false;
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

  CartBus& Bus() { return *bus_; }
  sim::VirtualWriter* Sim() { return sim_; }

 private:
  PortSet ports_;
  sim::VirtualWriter* sim_ = nullptr;
  std::unique_ptr<TSmallPort> port_;
  std::unique_ptr<CartBus> bus_;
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
      Writer w(g);
      if (!w.Open(ui)) return w.Finish(1);
      w.Bus().InitWriter();
      w.Bus().EndCycle();
      int size = w.Bus().ProbeCardSize();
      if (size < 0) {
        std::cout << "No card answers.\n";
        return w.Finish(1);
      }
      std::cout << fmt::format("Card size: {} Mbit\n", size);
      return w.Finish(0);
    });
  });
}

}  // namespace

void RegisterCommands(CLI::App& app, Globals& g) {
  RegisterSimCreate(app, g);
  RegisterProbe(app, g);
}

}  // namespace pendra::cli
