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
constexpr int firstyear = 1970;
constexpr int lastyear = 2106;

// The day an instant falls on, before 1970 too.
std::chrono::sys_days dayof(std::int64_t seconds) {
  return std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

// A change of the system's rules: the weekday of a week of a month (week 5
// the last), at a local time; a date with a year is that day of the year.
std::optional<tzchange> changeof(const SYSTEMTIME& when) {
  tzchange change;
  // 23:59:59.999 stands for the end of the day.
  change.time = when.wHour * 3600 + when.wMinute * 60 + when.wSecond + (when.wMilliseconds >= 500 ? 1 : 0);
  if (when.wMonth < 1 || when.wMonth > 12 || change.time > 167 * 3600) return std::nullopt;
  if (when.wYear == 0) {
    if (when.wDay < 1 || when.wDay > 5 || when.wDayOfWeek > 6) return std::nullopt;
    change.kind = tzdaykind::monthweek;
    change.month = when.wMonth;
    change.week = when.wDay;
    change.weekday = when.wDayOfWeek;
    return change;
  }
  using namespace std::chrono;
  const year_month_day date{year{when.wYear}, month{when.wMonth}, day{when.wDay}};
  if (!date.ok()) return std::nullopt;
  change.kind = tzdaykind::zerobased;
  change.dayofyear = static_cast<unsigned>((sys_days{date} - sys_days{date.year() / January / 1}).count());
  return change;
}

// A year's rules, with the biases of Windows (minutes west) as offsets east.
tzrule ruleof(const TIME_ZONE_INFORMATION& zone) {
  tzrule rule;
  rule.standardeast = -std::int64_t{zone.Bias + zone.StandardBias} * 60;
  if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0) return rule;
  const std::optional<tzchange> start = changeof(zone.DaylightDate);
  const std::optional<tzchange> end = changeof(zone.StandardDate);
  if (start && end) rule.daylight = tzdaylight{-std::int64_t{zone.Bias + zone.DaylightBias} * 60, *start, *end};
  return rule;
}

}  // namespace

zonerules zonerulesof(const DYNAMIC_TIME_ZONE_INFORMATION* zone, const TIME_ZONE_INFORMATION* now) {
  zonerules rules;
  rules.standardnow = now != nullptr ? -std::int64_t{now->Bias + now->StandardBias} * 60 : 0;
  for (int year = firstyear; year <= lastyear; ++year) {
    TIME_ZONE_INFORMATION thatyear{};
    DYNAMIC_TIME_ZONE_INFORMATION asked = zone != nullptr ? *zone : DYNAMIC_TIME_ZONE_INFORMATION{};
    if (zone != nullptr && ::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &asked, &thatyear)) {
      rules.years.push_back(ruleof(thatyear));
    } else {
      rules.years.push_back(now != nullptr ? ruleof(*now) : tzrule{});
    }
  }
  return rules;
}

namespace {

zonerules readrules() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    // What the rule engine rejects is UTC, as the C library takes it.
    zonerules zone;
    zone.years.push_back(parsetzrule(tz).value_or(tzrule{}));
    zone.standardnow = zone.years.front().standardeast;
    return zone;
  }
  TIME_ZONE_INFORMATION now{};
  const bool known = ::GetTimeZoneInformation(&now) != TIME_ZONE_ID_INVALID;
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  const bool dynamicknown = ::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID;
  return zonerulesof(dynamicknown ? &dynamic : nullptr, known ? &now : nullptr);
}

const zonerules& rules() {
  static const zonerules zone = readrules();
  return zone;
}

// The rules in force at an instant: those of its local year.
const tzrule& ruleat(const zonerules& zone, std::int64_t utcseconds) {
  if (zone.years.size() == 1) return zone.years.front();
  using namespace std::chrono;
  const int year = static_cast<int>(year_month_day{dayof(utcseconds + zone.standardnow)}.year());
  const int at = year < firstyear ? 0 : (year > lastyear ? lastyear - firstyear : year - firstyear);
  return zone.years[static_cast<std::size_t>(at)];
}

}  // namespace

std::optional<localmoment> localclock(std::int64_t utcseconds) { return localclockin(rules(), utcseconds); }

std::optional<localmoment> localclockin(const zonerules& zone, std::int64_t utcseconds) {
  if (zone.years.empty()) return std::nullopt;
  const localinfo info = localat(ruleat(zone, utcseconds), utcseconds);
  const std::int64_t local = utcseconds + info.east;
  using namespace std::chrono;
  const sys_days days = dayof(local);
  const hh_mm_ss time{seconds{local} - days.time_since_epoch()};
  const year_month_day date{days};
  const weekday wday{days};
  localmoment moment;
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

std::int64_t standardnow() { return rules().standardnow; }
