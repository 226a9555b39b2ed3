#include "history/history.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "history/localclock.h"
#include "platform/dosfile.h"
#include "platform/fdhandle.h"
#include "platform/readfile.h"
#include "platform/sysfile.h"

namespace {

constexpr const char* hist_name = "conftaly.his";

constexpr std::int64_t years_of_cycle = 400;  // the Gregorian calendar repeats after this many years
constexpr std::int64_t days_of_cycle = 146097;

// Days from 1970-01-01 to the first of a Gregorian month (0..11) of any
// year: whole cycles of 400 years are counted apart, so that the year that
// the calendar is asked for stays near 2000.
std::int64_t days_from_civil(std::int64_t full_year, std::int64_t month) {
  const std::int64_t years_from_2000 = full_year - 2000;
  const std::int64_t cycles =
      (years_from_2000 >= 0 ? years_from_2000 : years_from_2000 - (years_of_cycle - 1)) / years_of_cycle;
  const std::chrono::year_month_day first{std::chrono::year{static_cast<int>(full_year - cycles * years_of_cycle)},
                                          std::chrono::month{static_cast<unsigned>(month + 1)}, std::chrono::day{1}};
  return std::chrono::sys_days{first}.time_since_epoch().count() + cycles * days_of_cycle;
}

zone_at zone_of(std::int64_t instant) {
  const std::optional<local_moment> local = local_clock(instant);
  if (!local) return {standard_now(), false};
  return {local->east, local->daylight};
}

}  // namespace

hist_value read_hist() {
  dos::opened_file file = dos::open_read(hist_name);
  const dos::fd_handle& fd = file.fd;
  if (std::optional<dos::fault> failure = file.failure()) {
    // An absent file is no fault: nothing has been captured yet.
    if (dos::absent(failure->error)) return {0, std::nullopt};
    return {0, std::move(failure)};
  }
  std::array<unsigned char, 4> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long long n = dos::sys::read_some(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) return {0, dos::fault{file.path, errno}};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Missing high-order bytes stay 0.
  return {dos::get_le32(bytes), std::nullopt};
}

std::optional<dos::fault> prepare_hist(event_time value, dos::replacement& next) {
  if (!next.create(hist_name)) return next.failure();
  std::array<unsigned char, 4> bytes{};
  dos::put_le32(value, bytes);
  if (!next.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return next.failure();
  // The bytes after the fourth go along as they were.
  dos::binary_file old;
  if (old.open(hist_name)) {
    std::array<unsigned char, dos::text_block> rest{};
    for (std::uint64_t at = bytes.size();;) {
      const std::size_t got = old.read_at(at, rest);
      if (old.failure()) return old.failure();
      if (got == 0) break;
      if (!next.write(std::string_view(reinterpret_cast<const char*>(rest.data()), got))) return next.failure();
      at += got;
    }
  } else if (!dos::absent(old.failure()->error)) {
    return old.failure();
  }
  if (!next.seal()) return next.failure();
  return std::nullopt;
}

std::optional<dos::fault> write_hist(event_time value) {
  dos::replacement next;
  if (std::optional<dos::fault> failure = prepare_hist(value, next)) return failure;
  if (!next.commit()) return next.failure();
  return std::nullopt;
}

void zone_memo::learn(std::int64_t day) {
  if (day == day_) return;
  day_ = day;
  zone_ = zone_of(day * seconds_per_day);
  constant_ = zone_of(day * seconds_per_day + seconds_per_day - 1) == zone_;
}

zone_at zone_memo::at(std::int64_t instant) {
  learn(day_of(instant));
  return constant_ ? zone_ : zone_of(instant);
}

std::optional<zone_at> zone_memo::throughout(std::int64_t first, std::int64_t last) {
  std::optional<zone_at> found;
  for (std::int64_t day = day_of(first); day <= day_of(last); ++day) {
    learn(day);
    if (!constant_ || (found && *found != zone_)) return std::nullopt;
    found = zone_;
  }
  return found;
}

std::int64_t zone_memo::standard_east() {
  if (!standard_) standard_ = standard_now();
  return *standard_;
}

namespace {

// Bounds within which no sum below can overflow: 2^32 years of some 2^25
// seconds, 2^40 days of some 2^17 seconds.
constexpr std::int64_t year_bound = std::int64_t{1} << 32;
constexpr std::int64_t field_bound = std::int64_t{1} << 40;

bool within(std::int64_t field, std::int64_t bound) { return field >= -bound && field <= bound; }

// The days from 1970-01-01 of a local date, the month carried into the
// year; none beyond the bounds.
std::optional<std::int64_t> local_days(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (!within(year, year_bound) || !within(month, year_bound) || !within(day, field_bound)) return std::nullopt;
  std::int64_t full_year = 1900 + year + month / 12;
  std::int64_t mon = month % 12;
  if (mon < 0) {
    mon += 12;
    full_year -= 1;
  }
  return days_from_civil(full_year, mon) + (day - 1);
}

// The earliest wall-clock time of an event, read as if UTC.
std::int64_t first_wall() { return days_from_civil(1980, 0) * seconds_per_day; }

// An event time, if the instant is one.
std::optional<event_time> event_at(std::int64_t instant) {
  if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<event_time>(instant);
}

// How far east of UTC a wall-clock time is read, by `rule`, starting from
// the standard offset `standard_east`: `zone_read_at(east)` gives the zone
// at that wall clock read `east` seconds east of UTC, or none where that
// is not one zone, and then so does this.
template <class zone_reader>
std::optional<std::int64_t> east_of_wall(clock_rule rule, std::int64_t standard_east, zone_reader zone_read_at) {
  // Read as local standard time: the standard offset in force at that date.
  // Today's, which a zone that changed its offset since did not have then;
  // a moment outside daylight time shows the real one.
  std::optional<zone_at> zone = zone_read_at(standard_east);
  if (zone && !zone->daylight && zone->east != standard_east) {
    standard_east = zone->east;
    zone = zone_read_at(standard_east);
  }
  if (!zone) return std::nullopt;
  const std::int64_t saving = zone->daylight ? zone->east - standard_east : 0;
  // A zone whose data counts its winter as daylight time (a negative
  // saving, Europe/Dublin's): its "standard" time is its summer's, so a
  // date is read by the wall clock, whichever the rule.
  if (saving < 0) return standard_east + saving;
  if (rule == clock_rule::by_date && saving > 0) return standard_east + 3600;  // the hour of the local rules
  return standard_east;
}

}  // namespace

std::optional<event_time> local_to_event(const civil_time& when, clock_rule rule, zone_memo* zones) {
  const auto [year, month, day, hour, minute, second] = when;
  const std::optional<std::int64_t> days = local_days(year, month, day);
  if (!days || !within(hour, field_bound) || !within(minute, field_bound) || !within(second, field_bound)) {
    return std::nullopt;
  }
  const std::int64_t wall = *days * seconds_per_day + hour * 3600 + minute * 60 + second;  // the fields as if UTC
  if (wall < first_wall()) return std::nullopt;
  const std::int64_t standard_east = zones != nullptr ? zones->standard_east() : standard_now();
  const std::optional<std::int64_t> east =
      east_of_wall(rule, standard_east, [zones, wall](std::int64_t east) -> std::optional<zone_at> {
        return zones != nullptr ? zones->at(wall - east) : zone_of(wall - east);
      });
  return event_at(wall - *east);
}

void local_day_memo::learn(const civil_time& when) {
  year_ = when.year;
  month_ = when.month;
  day_ = when.day;
  constant_ = false;
  const std::optional<std::int64_t> days = local_days(when.year, when.month, when.day);
  if (!days || *days * seconds_per_day < first_wall()) return;
  first_ = *days * seconds_per_day;
  const std::int64_t last = first_ + seconds_per_day - 1;
  const std::optional<std::int64_t> east =
      east_of_wall(clock_rule::by_date, zones_.standard_east(),
                   [this, last](std::int64_t east) { return zones_.throughout(first_ - east, last - east); });
  constant_ = east.has_value();
  east_ = east.value_or(0);
}

std::string date_text(event_time value) {
  static constexpr char day_names[] = "SunMonTueWedThuFriSat";
  static constexpr char month_names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::optional<local_moment> moment = local_clock(value);
  if (!moment) return "??? ??? ?? ??:??:?? ????\n";
  const std::tm& local = moment->fields;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %02d:%02d:%02d %d\n", day_names + 3 * (local.tm_wday % 7),
                month_names + 3 * (local.tm_mon % 12), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}

std::optional<std::string> iso_text(event_time value) {
  const std::optional<local_moment> moment = local_clock(value);
  if (!moment) return std::nullopt;
  const std::tm& local = moment->fields;
  const std::int64_t east = moment->east;
  const std::int64_t offset = east < 0 ? -east : east;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, east < 0 ? '-' : '+',
                static_cast<int>(offset / 3600), static_cast<int>(offset % 3600 / 60));
  return text;
}

std::optional<iso_stamp> read_iso_stamp(std::string_view text) {
  // "YYYY-MM-DDThh:mm:ss+hh:mm": the place of each number, and its digits.
  constexpr std::size_t length = 25;
  struct field {
    std::size_t at;
    std::size_t digits;
  };
  constexpr std::array<field, 8> fields = {{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}, {20, 2}, {23, 2}}};
  if (text.size() != length || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
    return std::nullopt;
  }
  std::array<int, fields.size()> values{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const char* const first = text.data() + fields[i].at;
    const char* const last = first + fields[i].digits;
    if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::from_chars(first, last, values[i]);
  }
  const auto [year, month, day, hour, minute, second, off_hours, off_minutes] = values;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || off_hours > 23 || off_minutes > 59) return std::nullopt;
  iso_stamp out;
  out.local = std::int64_t{std::chrono::sys_days{date}.time_since_epoch().count()} * seconds_per_day + hour * 3600 +
              minute * 60 + second;
  out.offset = (text[19] == '-' ? -1 : 1) * (off_hours * 3600 + off_minutes * 60);
  return out;
}

std::int64_t iso_stamp::day() const { return day_of(local); }

std::optional<event_time> iso_event(std::string_view text) {
  const std::optional<iso_stamp> stamp = read_iso_stamp(text);
  if (!stamp) return std::nullopt;
  const std::int64_t instant = stamp->instant();
  if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<event_time>(instant);
}
