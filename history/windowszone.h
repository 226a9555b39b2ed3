// The local time by a Windows zone's own rules for each year, as the
// programs read it with TZ unset.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "history/localclock.h"
#include "history/tzrule.h"

struct zone_rules {
  std::vector<tz_rule> years;  // from 1970 on; one alone for a TZ rule
  std::int64_t standard_now = 0;
};

// The rules of `zone` for each year from 1970 to 2106; a year the system
// has none for, and every year without `zone`, has those of `now` (none:
// UTC).
zone_rules zone_rules_of(const DYNAMIC_TIME_ZONE_INFORMATION* zone, const TIME_ZONE_INFORMATION* now);

// The local time of an instant by the rules of its local year; none for
// rules of no year.
std::optional<local_moment> local_clock_in(const zone_rules& zone, std::int64_t utc_seconds);
