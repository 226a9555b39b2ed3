// The local time from the C library.
#include <cstdlib>

#include "history/localclock.h"

namespace {

// Reads the local time zone once.  With TZ unset the C library looks at the
// zone file again at every conversion, a system call per time stamp of the
// log; naming the same default file in TZ lets it keep what it read.  A
// program that changes TZ later calls tzset() itself.
void read_zone() {
  static const bool done = [] {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
    return true;
  }();
  (void)done;
}

}  // namespace

std::optional<local_moment> local_clock(std::int64_t utc_seconds) {
  read_zone();
  const std::time_t t = static_cast<std::time_t>(utc_seconds);
  local_moment local;
  if (::localtime_r(&t, &local.fields) == nullptr) return std::nullopt;
  local.east = local.fields.tm_gmtoff;
  local.daylight = local.fields.tm_isdst > 0;
  return local;
}

std::int64_t standard_now() {
  read_zone();
  return -::timezone;
}
