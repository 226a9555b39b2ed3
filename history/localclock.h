// The local time of an instant, as the programs read their zone: glibc's
// own (TZ, else /etc/localtime) on Linux; on Windows a TZ rule through
// tzrule.h, else the system's zone with each year's own rules.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

struct local_moment {
  std::tm fields{};       // as localtime() fills them, tm_isdst and tm_yday included
  std::int64_t east = 0;  // offset east of UTC in seconds
  bool daylight = false;
};

// None where the system cannot tell the local time of the instant.
std::optional<local_moment> local_clock(std::int64_t utc_seconds);

// The zone's offset east of UTC outside daylight time as it is today (the
// negated `timezone` of POSIX).
std::int64_t standard_now();
