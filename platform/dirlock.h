// Runs of CONFTALY and TALYDATE in one working directory take turns: each
// holds an exclusive lock on the file conftaly.lck while it works with the
// directory's files, so that two runs started at once (two cron lines, a
// sysop beside the nightly job) never work on one another's half-done files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fdhandle.h"

// What both programs say when another run held the directory too long.
inline constexpr std::string_view turn_missed_text = "Gave up waiting for another run in this directory\n";

// The environment variable that bounds the wait for a turn, in seconds.
inline constexpr const char* turn_wait_setting = "CONFTALY_LOCK_WAIT";
inline constexpr std::chrono::seconds default_turn_wait{600};

// The bound that `setting` (the variable's value, null when unset) gives:
// a decimal number of seconds, 0 for none; anything else, the default.
std::chrono::seconds turn_wait(const char* setting);

struct turn {
  // Held until the turn goes.  Not open where no lock can be had: the run
  // then goes on without it, and `unlocked` says why.
  dos::fd_handle lock;
  // Another run held the lock for the whole wait: what standard error tells.
  std::optional<std::string> missed;
  // Why the run goes on without the lock (a directory in the lock file's
  // place, a file system without locks, a lock file that cannot be made):
  // what standard error tells, as the run may overlap another.
  std::optional<std::string> unlocked;
};

// Waits for this run's turn, at most `wait`.
turn wait_turn(std::chrono::seconds wait);
