// A POSIX TZ rule string, std offset [dst [offset] [,start[/time],end[/time]]],
// and the local time it gives at an instant, made to agree with glibc's: for
// a build whose C library reads TZ poorly (the Windows C runtime knows only
// three-letter names and the US rules).  The Linux programs use glibc's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How a rule names the day of a change.
enum class tz_day_kind {
  julian,      // Jn: day 1..365, 29 February never counted (J60 is always 1 March)
  zero_based,  // n: day 0..365, 29 February counted
  month_week,  // Mm.w.d: weekday d (0 is Sunday) of week w (5 is the last) of month m
};

// One change to or from daylight time: a day of the year and a time on it,
// in the local time in force before the change.
struct tz_change {
  tz_day_kind kind = tz_day_kind::month_week;
  unsigned day_of_year = 0;  // Jn and n
  unsigned month = 0;        // Mm.w.d, 1..12
  unsigned week = 0;         // 1..5
  unsigned weekday = 0;      // 0..6
  std::int64_t time = 0;     // seconds after local midnight, -167 h .. 167 h
  friend bool operator==(const tz_change&, const tz_change&) = default;
};

struct tz_daylight {
  std::int64_t east = 0;  // offset east of UTC in seconds while daylight time is in force
  tz_change start;
  tz_change end;
  friend bool operator==(const tz_daylight&, const tz_daylight&) = default;
};

struct tz_rule {
  std::int64_t standard_east = 0;  // offset east of UTC in seconds outside daylight time
  std::optional<tz_daylight> daylight;
  friend bool operator==(const tz_rule&, const tz_rule&) = default;
};

// The rule a string gives, or none for anything else: an empty string, one
// with a leading ':' or without an offset (a file name to glibc, such as
// "UTC" or "Europe/Paris"), a value beyond its range (an offset beyond
// 24:59:59, a change time beyond 167 hours either way), a lone change, or
// any character left over.  A daylight name without changes takes the
// ones glibc gives it where there are no zone files: the second Sunday of
// March to the first Sunday of November, at 02:00.  Names and the quoted
// names' brackets are checked, not kept.
std::optional<tz_rule> parse_tz_rule(std::string_view text);

struct local_info {
  std::int64_t east = 0;  // offset east of UTC in seconds
  bool daylight = false;
  friend bool operator==(const local_info&, const local_info&) = default;
};

// The local time that the rule gives at an instant (seconds since
// 1970-01-01 00:00:00 UTC).  Every value is taken, the years repeating every
// 400; before 1970 the rule goes on as in any year, where glibc keeps to
// standard time.  A rule made by hand keeps to the ranges parse_tz_rule gives.
local_info local_at(const tz_rule& rule, std::int64_t utc_seconds);

// The instants at which daylight time starts and ends by the rule in a year,
// as glibc reckons them: the changes of the UTC year that an instant falls in
// decide it, so that a change that its time carries into another year acts
// from 1 January 00:00 UTC.  An end before the start is a daylight time over
// the new year (the southern hemisphere's); an end at the start, none.
struct tz_changes {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const tz_changes&, const tz_changes&) = default;
};

// None for a rule without daylight time, or a year beyond -32767..32767.
std::optional<tz_changes> changes_in(const tz_rule& rule, int year);
