#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define PENDRA_WRITE _write
#else
#include <unistd.h>
#define PENDRA_WRITE ::write
#endif

namespace pendra::cli {

namespace {

std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kStopping[] =
    "\nStopping at the next safe point, so the card is left readable (press Ctrl-C again to end at once).\n";

extern "C" void OnStopSignal(int) {
  if (requests.fetch_add(1) > 0) std::_Exit(130);
  // Only async-signal-safe calls here.
  [[maybe_unused]] auto ignored = PENDRA_WRITE(2, kStopping, sizeof kStopping - 1);
#ifdef _WIN32
  std::signal(SIGINT, OnStopSignal);  // Windows resets the handler on each signal
  std::signal(SIGTERM, OnStopSignal);
#endif
}

}  // namespace

void InstallStopHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for an answer gives up
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool StopRequested() { return requests.load() > 0; }

}  // namespace pendra::cli
