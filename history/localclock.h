// The local time of an instant, as the programs read their zone: glibc's
// own (TZ, else /etc/localtime) on Linux; on Windows a TZ rule through
// tzrule.h, else the system's zone with each year's own rules.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

struct localmoment {
  std::tm fields{};       // as localtime() fills them, tm_isdst and tm_yday included
  std::int64_t east = 0;  // offset east of UTC in seconds
  bool daylight = false;
};

// None where the system cannot tell the local time of the instant.
std::optional<localmoment> localclock(std::int64_t utcseconds);

// The zone's offset east of UTC outside daylight time as it is today (the
// negated `timezone` of POSIX).
std::int64_t standardnow();
