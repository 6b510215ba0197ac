#include "app/PortSpec.h"

#include <fmt/format.h>

#include <stdexcept>

#include "link/PortLog.h"
#ifdef _WIN32
#include "link/win/SmPortDriver.h"
#endif
#include "sim/VirtualWriter.h"

namespace pendra {

namespace {
std::unique_ptr<PortBackend> MakePlatformBackend(const std::string& spec, std::uint16_t base) {
#ifdef _WIN32
  if (spec.empty() || spec == "smport") return MakeWindowsDriverBackend();
#endif
  throw std::invalid_argument(fmt::format("port '{}' is not available in this build", spec.empty() ? "default" : spec));
}
}  // namespace

PortChoice MakePort(const std::string& spec, std::uint16_t base, const std::string& logPath) {
  PortChoice choice;
  if (spec.rfind("sim:", 0) == 0) {
    std::string dir = spec.substr(4);
    if (dir.empty()) throw std::invalid_argument("sim: needs a card directory, e.g. sim:mycard");
    auto writer = sim::VirtualWriter::FromDirectory(dir, base);
    choice.writer = writer.get();
    choice.backend = std::move(writer);
  } else {
    choice.backend = MakePlatformBackend(spec, base);
  }
  if (!logPath.empty()) choice.backend = std::make_unique<LoggingBackend>(std::move(choice.backend), logPath);
  return choice;
}

}  // namespace pendra
