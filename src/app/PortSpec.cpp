#include "app/PortSpec.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "link/FileNames.h"
#include "link/PortLog.h"
#ifdef _WIN32
#include "link/win/SmPortDriver.h"
#else
#include "link/linux/DirectIoBackend.h"
#include "link/linux/PpdevBackend.h"
#endif
#include "sim/VirtualWriter.h"

namespace pendra {

namespace {

// Tries its backends in order at Open and uses the first that opens. The
// reasons the ones before it failed become a warning: a user who meant to use
// the first would otherwise never learn what kept it from working.
//
// A new base goes to every choice, and an open port is opened again through
// the whole chain there: the first choice may work at the new base where it
// failed at the old one or the other way round, and the warning must give the
// reasons that hold at the base in use.
class FallbackBackend final : public PortBackend {
 public:
  FallbackBackend(std::uint16_t base, std::vector<std::pair<std::string, std::unique_ptr<PortBackend>>> choices)
      : base_(base), choices_(std::move(choices)) {}
  bool Open() override {
    Close();
    errors_.clear();
    passedOver_.clear();
    for (auto& [name, backend] : choices_) {
      if (backend->Open()) {
        active_ = backend.get();
        if (!passedOver_.empty()) passedOver_ += fmt::format(" Using {} instead.", name);
        return true;
      }
      errors_ += fmt::format("{}{}: {}", errors_.empty() ? "" : " ", name, backend->ErrorText());
      passedOver_ +=
          fmt::format("{}{} could not be used: {}", passedOver_.empty() ? "" : " ", name, backend->ErrorText());
    }
    passedOver_.clear();
    return false;
  }
  void Close() override {
    if (active_) active_->Close();
    active_ = nullptr;
  }
  std::uint8_t Read(std::uint16_t port) override { return active_->Read(port); }
  void Write(std::uint16_t port, std::uint8_t value) override { active_->Write(port, value); }
  std::uint32_t LastError() const override { return active_ ? active_->LastError() : 0; }
  std::uint32_t NotOpenError() const override { return choices_.front().second->NotOpenError(); }
  std::string ErrorText() const override { return errors_; }
  std::string Warning() const override {
    if (!active_) return {};
    const std::string own = active_->Warning();
    if (passedOver_.empty() || own.empty()) return passedOver_ + own;
    return passedOver_ + " " + own;
  }
  PortClock& Clock() override { return active_ ? active_->Clock() : SteadyPortClock::Instance(); }
  bool SetBase(std::uint16_t base) override {
    if (base == base_) return true;
    base_ = base;
    const bool wasOpen = active_ != nullptr;
    // Closed first, so each choice only takes note of the base.
    Close();
    for (auto& choice : choices_) choice.second->SetBase(base);
    return wasOpen ? Open() : true;
  }

 private:
  std::uint16_t base_;
  std::vector<std::pair<std::string, std::unique_ptr<PortBackend>>> choices_;
  PortBackend* active_ = nullptr;
  std::string errors_;
  std::string passedOver_;  // why the choices before the active one failed
};

std::unique_ptr<PortBackend> MakePlatformBackend(const std::string& spec, std::uint16_t base) {
#ifdef _WIN32
  if (spec.empty() || spec == "smport") return MakeWindowsDriverBackend();
#else
  if (spec == "ppdev") return std::make_unique<PpdevBackend>(RealLinuxSys(), base);
  if (spec.rfind("ppdev:", 0) == 0) {
    std::string device = spec.substr(6);
    if (device.empty()) throw std::invalid_argument("ppdev: needs a device, e.g. ppdev:/dev/parport0");
    return std::make_unique<PpdevBackend>(RealLinuxSys(), base, device);
  }
  if (spec == "direct") return std::make_unique<DirectIoBackend>(RealLinuxSys(), base);
  if (spec.empty()) return MakeLinuxDefaultPort(RealLinuxSys(), base);
#endif
  throw std::invalid_argument(fmt::format("unknown port '{}': use {}", spec, PortSpecList()));
}
}  // namespace

// Only the ports this build can open: a Windows user told to try ppdev, or a
// Linux user told to try smport, would be sent the wrong way.
std::string PortSpecList() {
#ifdef _WIN32
  return "sim:DIR or smport";
#else
  return "sim:DIR, ppdev, ppdev:/dev/parportN or direct";
#endif
}

std::string PortSpecHelp() {
#ifdef _WIN32
  return "Port backend: sim:DIR (virtual writer) or smport (the Smport port driver); default: smport";
#else
  return "Port backend: sim:DIR (virtual writer), ppdev, ppdev:/dev/parportN or direct; "
         "default: ppdev, else direct I/O";
#endif
}

#ifndef _WIN32
std::unique_ptr<PortBackend> MakeLinuxDefaultPort(LinuxSys& sys, std::uint16_t base) {
  std::vector<std::pair<std::string, std::unique_ptr<PortBackend>>> choices;
  choices.emplace_back("ppdev", std::make_unique<PpdevBackend>(sys, base));
  choices.emplace_back("direct I/O", std::make_unique<DirectIoBackend>(sys, base));
  return std::make_unique<FallbackBackend>(base, std::move(choices));
}
#endif

PortChoice MakePort(const std::string& spec, std::uint16_t base, const std::string& logPath) {
  PortChoice choice;
  if (spec.rfind("sim:", 0) == 0) {
    std::string dir = spec.substr(4);
    if (dir.empty()) throw std::invalid_argument("sim: needs a card directory, e.g. sim:mycard");
    auto writer = sim::VirtualWriter::FromDirectory(PathFromUtf8(dir), base);
    choice.writer = writer.get();
    choice.backend = std::move(writer);
  } else {
    choice.backend = MakePlatformBackend(spec, base);
  }
  if (!logPath.empty()) {
    auto log = std::make_unique<LoggingBackend>(std::move(choice.backend), logPath);
    choice.log = log.get();
    choice.backend = std::move(log);
  }
  return choice;
}

namespace {
class UnavailableBackend final : public PortBackend {
 public:
  explicit UnavailableBackend(std::string why) : why_(std::move(why)) {}
  bool Open() override { return false; }
  void Close() override {}
  std::uint8_t Read(std::uint16_t) override { return 0; }
  void Write(std::uint16_t, std::uint8_t) override {}
  std::string ErrorText() const override { return why_; }

 private:
  std::string why_;
};
}  // namespace

std::unique_ptr<PortBackend> MakeUnavailablePort(std::string why) {
  return std::make_unique<UnavailableBackend>(std::move(why));
}

}  // namespace pendra
