/*
 * Renders the violation log as text, either every kept entry or only those added since the last
 * MarkLogged, plus a line counting violations that were recorded but not kept.
 */
#include "sim/SimCore.h"

#include <fmt/format.h>

namespace pendra::sim {

namespace {
std::string Lines(const std::vector<Violation>& list, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < list.size(); ++i) {
    const Violation& v = list[i];
    out += fmt::format("access {} at {} ns, address 0x{:06X}: {}\n", v.access, v.timeNs, v.address, v.what);
  }
  return out;
}
}  // namespace

std::string ViolationLog::Describe() const {
  std::string out = Lines(list_, 0);
  if (total_ > list_.size())
    out += fmt::format("... and {} more violation(s) not listed ({} in all)\n", total_ - list_.size(), total_);
  return out;
}

std::string ViolationLog::Unlogged() const {
  std::string out = Lines(list_, loggedListed_);
  // For example, with 150 recorded and 120 logged, 50 were never kept and 20 of them were already
  // counted, so 30 new ones are reported.
  const std::uint64_t unlisted = total_ - list_.size(), loggedUnlisted = loggedTotal_ - loggedListed_;
  if (unlisted > loggedUnlisted)
    out += fmt::format("... and {} more violation(s) not listed\n", unlisted - loggedUnlisted);
  return out;
}

}  // namespace pendra::sim
