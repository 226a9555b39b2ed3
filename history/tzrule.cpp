#include "history/tzrule.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace {

constexpr std::int64_t seconds_per_minute = 60;
constexpr std::int64_t seconds_per_hour = 3600;
constexpr std::int64_t max_offset_hours = 24;   // POSIX's bound on an offset
constexpr std::int64_t max_change_hours = 167;  // a week less an hour either way, the bound of the extension to POSIX
constexpr std::int64_t max_minutes = 59;        // of minutes and of seconds alike
constexpr std::size_t offset_hour_digits = 2;
constexpr std::size_t change_hour_digits = 3;
constexpr std::size_t minute_digits = 2;
constexpr std::size_t day_of_year_digits = 3;
constexpr std::size_t month_digits = 2;
constexpr std::size_t week_digits = 1;
constexpr std::size_t weekday_digits = 1;
constexpr std::size_t min_name_length = 3;
constexpr std::int64_t default_saving = seconds_per_hour;  // daylight time without an offset of its own is an hour on
constexpr std::int64_t default_change_time = 2 * seconds_per_hour;
constexpr unsigned last_week = 5;
constexpr unsigned days_of_common_year = 365;
constexpr unsigned last_month = 12;
constexpr unsigned last_weekday = 6;

// glibc's changes for a daylight name without any: the US ones since 2007.
constexpr tz_change us_start{
    .kind = tz_day_kind::month_week, .month = 3, .week = 2, .weekday = 0, .time = default_change_time};
constexpr tz_change us_end{
    .kind = tz_day_kind::month_week, .month = 11, .week = 1, .weekday = 0, .time = default_change_time};

// The calendar, weekdays and all, repeats every 400 years (146097 days, a
// whole number of weeks), so any instant is read as one of 1970..2369.
constexpr std::int64_t seconds_of_cycle = std::chrono::seconds{std::chrono::years{400}}.count();

// Any year without a 29 February, for Jn's days.
constexpr std::chrono::year common_year{2001};

template <typename T>
struct parsed {
  T value;
  std::string_view rest;
};

// ASCII only, whatever the locale: glibc reads names in the C locale.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_quoted_char(char c) { return is_letter(c) || is_decimal(c) || c == '+' || c == '-'; }

std::optional<std::string_view> skip(std::string_view text, char c) {
  if (!text.starts_with(c)) return std::nullopt;
  return text.substr(1);
}

// 1..max_digits digits, no more, within lowest..highest.  The digit bound
// keeps the value far from overflow.
std::optional<parsed<std::int64_t>> read_number(std::string_view text, std::size_t max_digits, std::int64_t lowest,
                                                std::int64_t highest) {
  std::size_t count = 0;
  std::int64_t value = 0;
  while (count < text.size() && is_decimal(text[count])) {
    if (count == max_digits) return std::nullopt;
    value = value * 10 + (text[count] - '0');
    ++count;
  }
  if (count == 0 || value < lowest || value > highest) return std::nullopt;
  return parsed<std::int64_t>{value, text.substr(count)};
}

// A name of three letters or more, or <...> of three letters, digits, '+'
// or '-' or more.
std::optional<std::string_view> read_name(std::string_view text) {
  if (text.starts_with('<')) {
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(1, close - 1);
    if (name.size() < min_name_length || !std::ranges::all_of(name, is_quoted_char)) return std::nullopt;
    return text.substr(close + 1);
  }
  const std::size_t length = std::ranges::find_if_not(text, is_letter) - text.begin();
  if (length < min_name_length) return std::nullopt;
  return text.substr(length);
}

// [+|-]hh[:mm[:ss]] as signed seconds; one digit or two for the minutes and
// the seconds, as glibc takes them.
std::optional<parsed<std::int64_t>> read_clock(std::string_view text, std::int64_t max_hours, std::size_t hour_digits) {
  std::int64_t sign = 1;
  if (text.starts_with('+') || text.starts_with('-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const auto hours = read_number(text, hour_digits, 0, max_hours);
  if (!hours) return std::nullopt;
  std::int64_t seconds = hours->value * seconds_per_hour;
  std::string_view rest = hours->rest;
  for (const std::int64_t unit : {seconds_per_minute, std::int64_t{1}}) {
    const auto after = skip(rest, ':');
    if (!after) break;
    const auto part = read_number(*after, minute_digits, 0, max_minutes);
    if (!part) return std::nullopt;
    seconds += part->value * unit;
    rest = part->rest;
  }
  return parsed<std::int64_t>{sign * seconds, rest};
}

// An offset is written west of UTC; it is kept east.
std::optional<parsed<std::int64_t>> read_offset(std::string_view text) {
  const auto west = read_clock(text, max_offset_hours, offset_hour_digits);
  if (!west) return std::nullopt;
  return parsed<std::int64_t>{-west->value, west->rest};
}

std::optional<parsed<tz_change>> read_month_week(std::string_view text) {
  const auto month = read_number(text, month_digits, 1, last_month);
  if (!month) return std::nullopt;
  const auto after_dot = skip(month->rest, '.');
  const auto week = after_dot ? read_number(*after_dot, week_digits, 1, last_week) : std::nullopt;
  if (!week) return std::nullopt;
  const auto after_second_dot = skip(week->rest, '.');
  const auto weekday =
      after_second_dot ? read_number(*after_second_dot, weekday_digits, 0, last_weekday) : std::nullopt;
  if (!weekday) return std::nullopt;
  return parsed<tz_change>{tz_change{.kind = tz_day_kind::month_week,
                                     .month = static_cast<unsigned>(month->value),
                                     .week = static_cast<unsigned>(week->value),
                                     .weekday = static_cast<unsigned>(weekday->value)},
                           weekday->rest};
}

std::optional<parsed<tz_change>> read_day_of_year(std::string_view text, tz_day_kind kind) {
  const std::int64_t first = kind == tz_day_kind::julian ? 1 : 0;
  const auto day = read_number(text, day_of_year_digits, first, days_of_common_year);
  if (!day) return std::nullopt;
  return parsed<tz_change>{tz_change{.kind = kind, .day_of_year = static_cast<unsigned>(day->value)}, day->rest};
}

// date[/time]: Jn, n or Mm.w.d, the time 02:00 when not given.
std::optional<parsed<tz_change>> read_change(std::string_view text) {
  std::optional<parsed<tz_change>> day;
  if (const auto julian = skip(text, 'J')) {
    day = read_day_of_year(*julian, tz_day_kind::julian);
  } else if (const auto month_week = skip(text, 'M')) {
    day = read_month_week(*month_week);
  } else {
    day = read_day_of_year(text, tz_day_kind::zero_based);
  }
  if (!day) return std::nullopt;
  day->value.time = default_change_time;
  const auto slash = skip(day->rest, '/');
  if (!slash) return day;
  const auto time = read_clock(*slash, max_change_hours, change_hour_digits);
  if (!time) return std::nullopt;
  day->value.time = time->value;
  day->rest = time->rest;
  return day;
}

// ,start[/time],end[/time] and nothing after it.
std::optional<tz_daylight> read_changes(std::string_view text, std::int64_t daylight_east) {
  const auto after_first_comma = skip(text, ',');
  const auto start = after_first_comma ? read_change(*after_first_comma) : std::nullopt;
  if (!start) return std::nullopt;
  const auto after_second_comma = skip(start->rest, ',');
  const auto end = after_second_comma ? read_change(*after_second_comma) : std::nullopt;
  if (!end || !end->rest.empty()) return std::nullopt;
  return tz_daylight{daylight_east, start->value, end->value};
}

// dst[offset][,rule], after the standard time's part.
std::optional<tz_daylight> read_daylight(std::string_view text, std::int64_t standard_east) {
  const auto after_name = read_name(text);
  if (!after_name) return std::nullopt;
  std::string_view rest = *after_name;
  std::int64_t east = standard_east + default_saving;
  if (!rest.empty() && !rest.starts_with(',')) {
    const auto offset = read_offset(rest);
    if (!offset) return std::nullopt;
    east = offset->value;
    rest = offset->rest;
  }
  if (rest.empty()) return tz_daylight{east, us_start, us_end};
  return read_changes(rest, east);
}

std::chrono::sys_days change_date(const tz_change& change, std::chrono::year year) {
  using namespace std::chrono;
  switch (change.kind) {
    case tz_day_kind::julian: {
      const year_month_day common{sys_days{common_year / January / 1} + days{static_cast<int>(change.day_of_year) - 1}};
      return sys_days{year / common.month() / common.day()};
    }
    case tz_day_kind::zero_based: return sys_days{year / January / 1} + days{change.day_of_year};
    case tz_day_kind::month_week: break;
  }
  if (change.week == last_week) return sys_days{year / month{change.month} / weekday{change.weekday}[last]};
  return sys_days{year / month{change.month} / weekday{change.weekday}[change.week]};
}

// The UTC instant of a change, its time read in the offset in force before it.
std::int64_t change_instant(const tz_change& change, std::chrono::year year, std::int64_t east_before) {
  const std::chrono::sys_seconds midnight{change_date(change, year)};
  return midnight.time_since_epoch().count() + change.time - east_before;
}

std::int64_t within_cycle(std::int64_t utc_seconds) {
  const std::int64_t within = utc_seconds % seconds_of_cycle;
  return within < 0 ? within + seconds_of_cycle : within;
}

std::chrono::year year_of(std::int64_t utc_seconds) {
  const std::chrono::sys_seconds instant{std::chrono::seconds{utc_seconds}};
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(instant)}.year();
}

tz_changes changes_of(const tz_rule& rule, const tz_daylight& daylight, std::chrono::year year) {
  return {change_instant(daylight.start, year, rule.standard_east), change_instant(daylight.end, year, daylight.east)};
}

bool in_daylight(const tz_changes& changes, std::int64_t utc_seconds) {
  if (changes.start <= changes.end) return changes.start <= utc_seconds && utc_seconds < changes.end;
  return !(changes.end <= utc_seconds && utc_seconds < changes.start);
}

}  // namespace

std::optional<tz_rule> parse_tz_rule(std::string_view text) {
  const auto after_name = read_name(text);
  const auto offset = after_name ? read_offset(*after_name) : std::nullopt;
  if (!offset) return std::nullopt;
  tz_rule rule{offset->value, std::nullopt};
  if (offset->rest.empty()) return rule;
  rule.daylight = read_daylight(offset->rest, rule.standard_east);
  if (!rule.daylight) return std::nullopt;
  return rule;
}

local_info local_at(const tz_rule& rule, std::int64_t utc_seconds) {
  if (!rule.daylight) return {rule.standard_east, false};
  const std::int64_t instant = within_cycle(utc_seconds);
  if (!in_daylight(changes_of(rule, *rule.daylight, year_of(instant)), instant)) return {rule.standard_east, false};
  return {rule.daylight->east, true};
}

std::optional<tz_changes> changes_in(const tz_rule& rule, int year) {
  // Checked before it is made a year, which keeps only 16 bits.
  if (!rule.daylight || year < int{std::chrono::year::min()} || year > int{std::chrono::year::max()}) {
    return std::nullopt;
  }
  return changes_of(rule, *rule.daylight, std::chrono::year{year});
}
