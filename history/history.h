// The history file conftaly.his and the event times shared by CONFTALY and
// TALYDATE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/replacement.h"

// Seconds since 1970-01-01 00:00:00 UTC, unsigned 32 bits: every comparison
// of two event times is unsigned, so all bits set is later than any stamp.
using event_time = std::uint32_t;

// What the history file holds: the stored event time, or 0 when the file
// is absent or empty; for a file that is there but cannot be read, why.
// A file shorter than four bytes gives its bytes as the low-order ones.
struct hist_value {
  event_time value = 0;
  std::optional<dos::fault> failure;
};
hist_value read_hist();

// The history file's next content in `next`, written beside it and synced,
// for the caller to put in place once what it stands for is safe: `value`
// in the first four bytes, the file's further bytes after them, as they
// were (the file never shrinks).  None when ready; else why not: a history
// file that cannot be written, or no regular file, is never replaced.
[[nodiscard]] std::optional<dos::fault> prepare_hist(event_time value, dos::replacement& next);

// Stores `value` at once, the same way.  None when stored, else why not.
[[nodiscard]] std::optional<dos::fault> write_hist(event_time value);

// The years since 1900 of a year as the log and TALYDATE write it, in two
// digits: below 80 it is 2000 on (05 is 2005), else 1900 on (94 is 1994).
constexpr std::int64_t year_since_1900(std::int64_t year) { return year < 80 ? year + 100 : year; }

inline constexpr std::int64_t seconds_per_day = 86400;

// The day of a count of seconds from 1970-01-01 00:00:00 (of UTC or of a
// local clock), rounded down: a time before 1970 lies on the day before.
constexpr std::int64_t day_of(std::int64_t seconds) {
  return (seconds >= 0 ? seconds : seconds - (seconds_per_day - 1)) / seconds_per_day;
}

// A local date and time by its fields: the year counts from 1900 and the
// month from 0.  The fields are 64 bits wide so that callers' adjustments
// (month - 1, hour + 12) never overflow.
struct civil_time {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
};

// How a local time's fields are read: as local standard time, or by the
// zone's rules for that date, an hour earlier in daylight-saving time.
enum class clock_rule { standard, by_date };

// The zone's offset east of UTC and its daylight flag at an instant.
struct zone_at {
  std::int64_t east = 0;
  bool daylight = false;
  bool operator==(const zone_at&) const = default;
};

// The zone at instants, asked of the system once for each end of a day
// (UTC): the C library answers under a lock of its own, which threads that
// convert a log's stamps at once would queue for.  A day whose ends differ
// is asked instant by instant; exact for any zone whose offset changes at
// most once a day.  One memo for each thread.
class zone_memo {
 public:
  zone_at at(std::int64_t instant);
  // The zone that at() gives for every instant from `first` to `last`, no
  // more than a day apart, or none when it does not give one zone for all.
  std::optional<zone_at> throughout(std::int64_t first, std::int64_t last);
  // Today's standard offset, asked once: the C library writes it anew at
  // every conversion, and threads that read it meanwhile take its cache
  // line from each other.
  std::int64_t standard_east();

 private:
  void learn(std::int64_t day);

  std::int64_t day_ = INT64_MIN;  // the day known, counted from 1970
  bool constant_ = false;         // the zone is `zone_` all through it
  zone_at zone_;
  std::optional<std::int64_t> standard_;
};

// A local date and time as its event time.  The month is carried into the
// year, every other field is taken as it comes (day 0 is the last day of
// the month before).  Fails before 1 January 1980 00:00:00 local standard
// time and beyond 32 bits; a year or month beyond 2^32, or another field
// beyond 2^40, fails.  `zones`, when given, answers what the zone was.
std::optional<event_time> local_to_event(const civil_time& when, clock_rule rule, zone_memo* zones = nullptr);

// local_to_event(when, clock_rule::by_date, zones) for a thread that
// converts many times of the same few days, as a log's time stamps are:
// the last local date's first second and, when the zone's offset holds
// all through that day, what the day's times are moved by, so that most
// times cost a few integer operations.  One memo for each thread.
class local_day_memo {
 public:
  // Inline, so that the fields need not go through memory.
  std::optional<event_time> by_date(const civil_time& when) {
    constexpr std::int64_t hours = 24, minutes = 60, seconds = 60;
    if (when.year != year_ || when.month != month_ || when.day != day_) learn(when);
    // A time of the day's own clock, on a day of one offset.
    if (constant_ && when.hour >= 0 && when.hour < hours && when.minute >= 0 && when.minute < minutes &&
        when.second >= 0 && when.second < seconds) {
      const std::int64_t instant = first_ + when.hour * 3600 + when.minute * 60 + when.second - east_;
      if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
      return static_cast<event_time>(instant);
    }
    return local_to_event(when, clock_rule::by_date, &zones_);
  }

 private:
  void learn(const civil_time& when);

  zone_memo zones_;
  // The local date known, by its fields as given.
  std::int64_t year_ = INT64_MIN;
  std::int64_t month_ = 0;
  std::int64_t day_ = 0;
  bool constant_ = false;   // its times are wall clock less `east_`
  std::int64_t first_ = 0;  // its first second, its fields read as if UTC
  std::int64_t east_ = 0;
};

// "YYYY-MM-DDThh:mm:ss+hh:mm": ISO 8601 local time with its offset from
// UTC, as other programs read a time; none where the local time is unknown.
std::optional<std::string> iso_text(event_time value);

// A time as such a text writes it: the wall-clock time and its offset.
struct iso_stamp {
  std::int64_t local = 0;   // seconds from 1970-01-01 00:00:00 to the wall-clock time written
  std::int32_t offset = 0;  // seconds east of UTC
  std::int64_t instant() const { return local - offset; }
  // The local date written, as days from 1970-01-01.
  std::int64_t day() const;
  bool operator==(const iso_stamp&) const = default;
};

// Such a text, exactly ("-hh:mm" too, the offset's hours 00 to 23); none
// for any other text or a date that does not exist.
std::optional<iso_stamp> read_iso_stamp(std::string_view text);

// The instant that such a text names, its offset taken into account; none
// for any other text, or one beyond 32 bits.
std::optional<event_time> iso_event(std::string_view text);

// "Www Mmm DD hh:mm:ss YYYY\n" in local time, every field zero-padded.
// A value before 1980 prints its own local date too (0 is the start of 1970
// in UTC), so an empty history shows as that date.
std::string date_text(event_time value);
