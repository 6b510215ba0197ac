#include "sim/SimCore.h"

#include <fmt/format.h>

namespace pendra::sim {

std::string ViolationLog::Describe() const {
  std::string out;
  for (const auto& v : list_)
    out += fmt::format("access {} at {} ns, address 0x{:06X}: {}\n", v.access, v.timeNs, v.address, v.what);
  return out;
}

}  // namespace pendra::sim
