#include "history/turns.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/sysfile.h"

namespace {

constexpr const char* lockname = "conftaly.lck";

// How often a waiting run looks again: a report run takes a second or two.
constexpr std::chrono::milliseconds pollevery{50};

}  // namespace

std::chrono::seconds turnwait(const char* setting) {
  if (setting == nullptr) return defaultturnwait;
  const char* const end = setting + std::strlen(setting);
  std::uint32_t seconds = 0;
  const auto [last, error] = std::from_chars(setting, end, seconds);
  if (error != std::errc() || last != end || last == setting) return defaultturnwait;
  return std::chrono::seconds{seconds};
}

turn waitturn(std::chrono::seconds wait) {
  turn mine;
  const std::optional<std::string> path = dos::findpath(lockname);
  if (!path) return mine;
  dos::fdhandle fd(dos::sys::openfile(*path, dos::sys::openmode::readwrite));
  if (!fd.isopen()) return mine;
  // A lock file that is no regular file (a FIFO of that name) locks nothing.
  if (const std::optional<dos::sys::fileinfo> info = dos::sys::infoof(fd.get()); !info || !info->regular) return mine;
  const auto giveup = std::chrono::steady_clock::now() + wait;
  for (;;) {
    switch (dos::sys::trylock(fd.get())) {
      case dos::sys::lockstate::taken: mine.lock = std::move(fd); return mine;
      case dos::sys::lockstate::unavailable: return mine;
      case dos::sys::lockstate::held: break;
    }
    if (std::chrono::steady_clock::now() >= giveup) {
      mine.missed = *path + ": still held by another run after " + std::to_string(wait.count()) + " s";
      return mine;
    }
    std::this_thread::sleep_for(pollevery);
  }
}
