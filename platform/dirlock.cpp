#include "platform/dirlock.h"

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/dosfile.h"
#include "platform/fault.h"
#include "platform/numtext.h"
#include "platform/sysfile.h"

namespace {

constexpr const char* lock_name = "conftaly.lck";

// How often a waiting run looks again: often enough to go on soon after a
// report run, which is short, lets go.
constexpr std::chrono::milliseconds poll_every{50};

}  // namespace

std::chrono::seconds turn_wait(const char* setting) {
  const std::optional<std::uint32_t> seconds = setting_number(setting);
  return seconds ? std::chrono::seconds{*seconds} : default_turn_wait;
}

namespace {

// The lock file opened for reading and writing, or, where this user may not
// write it (another user's file), for reading: either takes the lock.
dos::fd_handle open_lock(const std::string& path, int& error) {
  dos::fd_handle fd(dos::sys::open_file(path, dos::sys::openmode::read_write));
  if (fd.is_open()) return fd;
  error = errno;
  fd = dos::fd_handle(dos::sys::open_file(path, dos::sys::openmode::read));
  return fd;
}

std::string without_lock(const dos::fault& why) {
  return dos::describe(why) + "; running without the lock: another run here may overlap this one";
}

}  // namespace

turn wait_turn(std::chrono::seconds wait) {
  turn mine;
  const std::optional<std::string> path = dos::find_path(lock_name);
  if (!path) {
    mine.unlocked = without_lock({lock_name, errno});
    return mine;
  }
  int error = 0;
  dos::fd_handle fd = open_lock(*path, error);
  if (!fd.is_open()) {
    mine.unlocked = without_lock({*path, error});
    return mine;
  }
  // A lock file that is no regular file (a directory, a FIFO of that name)
  // locks nothing that every run would find.
  const std::optional<dos::sys::file_info> info = dos::sys::info_of(fd.get());
  if (!info || !info->regular) {
    mine.unlocked = without_lock({*path, !info ? errno : dos::sys::irregular_error(*info)});
    return mine;
  }
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    switch (dos::sys::try_lock(fd.get())) {
      case dos::sys::lock_state::taken: mine.lock = std::move(fd); return mine;
      case dos::sys::lock_state::unavailable: mine.unlocked = without_lock({*path, errno}); return mine;
      case dos::sys::lock_state::held: break;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      mine.missed = *path + ": still held by another run after " + std::to_string(wait.count()) + " s";
      return mine;
    }
    std::this_thread::sleep_for(poll_every);
  }
}
