// The local time on Windows, whose C runtime reads TZ poorly and knows of
// no year's rules but this one's: TZ goes through our rule engine, and
// without it the system's zone is asked for the rules of each year.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "history/localclock.h"
#include "history/tzrule.h"
#include "history/windowszone.h"

namespace {

// Event times and the clock run from 1970 to 2106.
constexpr int first_year = 1970;
constexpr int last_year = 2106;

// The day an instant falls on, before 1970 too.
std::chrono::sys_days day_of(std::int64_t seconds) {
  return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

// A change of the system's rules: the weekday of a week of a month (week 5
// the last), at a local time; a date with a year is that day of the year.
std::optional<tz_change> change_of(const SYSTEMTIME& when) {
  tz_change change;
  // 23:59:59.999 stands for the end of the day.
  change.time = when.wHour * 3600 + when.wMinute * 60 + when.wSecond + (when.wMilliseconds >= 500 ? 1 : 0);
  if (when.wMonth < 1 || when.wMonth > 12 || change.time > 167 * 3600) return std::nullopt;
  if (when.wYear == 0) {
    if (when.wDay < 1 || when.wDay > 5 || when.wDayOfWeek > 6) return std::nullopt;
    change.kind = tz_day_kind::month_week;
    change.month = when.wMonth;
    change.week = when.wDay;
    change.weekday = when.wDayOfWeek;
    return change;
  }
  using namespace std::chrono;
  const year_month_day date{year{when.wYear}, month{when.wMonth}, day{when.wDay}};
  if (!date.ok()) return std::nullopt;
  change.kind = tz_day_kind::zero_based;
  change.day_of_year = static_cast<unsigned>((sys_days{date} - sys_days{date.year() / January / 1}).count());
  return change;
}

// A year's rules, with the biases of Windows (minutes west) as offsets east.
tz_rule rule_of(const TIME_ZONE_INFORMATION& zone) {
  tz_rule rule;
  rule.standard_east = -std::int64_t{zone.Bias + zone.StandardBias} * 60;
  if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0) return rule;
  const std::optional<tz_change> start = change_of(zone.DaylightDate);
  const std::optional<tz_change> end = change_of(zone.StandardDate);
  if (start && end) rule.daylight = tz_daylight{-std::int64_t{zone.Bias + zone.DaylightBias} * 60, *start, *end};
  return rule;
}

}  // namespace

zone_rules zone_rules_of(const DYNAMIC_TIME_ZONE_INFORMATION* zone, const TIME_ZONE_INFORMATION* now) {
  zone_rules rules;
  rules.standard_now = now != nullptr ? -std::int64_t{now->Bias + now->StandardBias} * 60 : 0;
  for (int year = first_year; year <= last_year; ++year) {
    TIME_ZONE_INFORMATION that_year{};
    DYNAMIC_TIME_ZONE_INFORMATION asked = zone != nullptr ? *zone : DYNAMIC_TIME_ZONE_INFORMATION{};
    if (zone != nullptr && ::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &asked, &that_year)) {
      rules.years.push_back(rule_of(that_year));
    } else {
      rules.years.push_back(now != nullptr ? rule_of(*now) : tz_rule{});
    }
  }
  return rules;
}

namespace {

zone_rules read_rules() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    // What the rule engine rejects is UTC, as the C library takes it.
    zone_rules zone;
    zone.years.push_back(parse_tz_rule(tz).value_or(tz_rule{}));
    zone.standard_now = zone.years.front().standard_east;
    return zone;
  }
  TIME_ZONE_INFORMATION now{};
  const bool known = ::GetTimeZoneInformation(&now) != TIME_ZONE_ID_INVALID;
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  const bool dynamic_known = ::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID;
  return zone_rules_of(dynamic_known ? &dynamic : nullptr, known ? &now : nullptr);
}

const zone_rules& rules() {
  static const zone_rules zone = read_rules();
  return zone;
}

// The rules in force at an instant: those of its local year.
const tz_rule& rule_at(const zone_rules& zone, std::int64_t utc_seconds) {
  if (zone.years.size() == 1) return zone.years.front();
  using namespace std::chrono;
  const int year = static_cast<int>(year_month_day{day_of(utc_seconds + zone.standard_now)}.year());
  const int at = year < first_year ? 0 : (year > last_year ? last_year - first_year : year - first_year);
  return zone.years[static_cast<std::size_t>(at)];
}

}  // namespace

std::optional<local_moment> local_clock(std::int64_t utc_seconds) { return local_clock_in(rules(), utc_seconds); }

std::optional<local_moment> local_clock_in(const zone_rules& zone, std::int64_t utc_seconds) {
  if (zone.years.empty()) return std::nullopt;
  const local_info info = local_at(rule_at(zone, utc_seconds), utc_seconds);
  const std::int64_t local = utc_seconds + info.east;
  using namespace std::chrono;
  const sys_days days = day_of(local);
  const hh_mm_ss time{seconds{local} - days.time_since_epoch()};
  const year_month_day date{days};
  const weekday wday{days};
  local_moment moment;
  std::tm& t = moment.fields;
  t.tm_year = static_cast<int>(date.year()) - 1900;
  t.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  t.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  t.tm_hour = static_cast<int>(time.hours().count());
  t.tm_min = static_cast<int>(time.minutes().count());
  t.tm_sec = static_cast<int>(time.seconds().count());
  t.tm_wday = static_cast<int>(wday.c_encoding());
  t.tm_yday = static_cast<int>((days - sys_days{date.year() / January / 1}).count());
  t.tm_isdst = info.daylight ? 1 : 0;
  moment.east = info.east;
  moment.daylight = info.daylight;
  return moment;
}

std::int64_t standard_now() { return rules().standard_now; }
