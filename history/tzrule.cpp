#include "history/tzrule.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace {

constexpr std::int64_t secondsperminute = 60;
constexpr std::int64_t secondsperhour = 3600;
constexpr std::int64_t maxoffsethours = 24;   // POSIX's bound on an offset
constexpr std::int64_t maxchangehours = 167;  // a week less an hour either way, the bound of the extension to POSIX
constexpr std::int64_t maxminutes = 59;       // of minutes and of seconds alike
constexpr std::size_t offsethourdigits = 2;
constexpr std::size_t changehourdigits = 3;
constexpr std::size_t minutedigits = 2;
constexpr std::size_t dayofyeardigits = 3;
constexpr std::size_t monthdigits = 2;
constexpr std::size_t weekdigits = 1;
constexpr std::size_t weekdaydigits = 1;
constexpr std::size_t minnamelength = 3;
constexpr std::int64_t defaultsaving = secondsperhour;  // daylight time without an offset of its own is an hour on
constexpr std::int64_t defaultchangetime = 2 * secondsperhour;
constexpr unsigned lastweek = 5;
constexpr unsigned daysofcommonyear = 365;
constexpr unsigned lastmonth = 12;
constexpr unsigned lastweekday = 6;

// glibc's changes for a daylight name without any: the US ones since 2007.
constexpr tzchange usstart{
    .kind = tzdaykind::monthweek, .month = 3, .week = 2, .weekday = 0, .time = defaultchangetime};
constexpr tzchange usend{.kind = tzdaykind::monthweek, .month = 11, .week = 1, .weekday = 0, .time = defaultchangetime};

// The calendar, weekdays and all, repeats every 400 years (146097 days, a
// whole number of weeks), so any instant is read as one of 1970..2369.
constexpr std::int64_t secondsofcycle = std::chrono::seconds{std::chrono::years{400}}.count();

// Any year without a 29 February, for Jn's days.
constexpr std::chrono::year commonyear{2001};

template <typename T>
struct parsed {
  T value;
  std::string_view rest;
};

// ASCII only, whatever the locale: glibc reads names in the C locale.
bool isletter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isdecimal(char c) { return c >= '0' && c <= '9'; }
bool isquotedchar(char c) { return isletter(c) || isdecimal(c) || c == '+' || c == '-'; }

std::optional<std::string_view> skip(std::string_view text, char c) {
  if (!text.starts_with(c)) return std::nullopt;
  return text.substr(1);
}

// 1..maxdigits digits, no more, within lowest..highest.  The digit bound
// keeps the value far from overflow.
std::optional<parsed<std::int64_t>> readnumber(std::string_view text, std::size_t maxdigits, std::int64_t lowest,
                                               std::int64_t highest) {
  std::size_t count = 0;
  std::int64_t value = 0;
  while (count < text.size() && isdecimal(text[count])) {
    if (count == maxdigits) return std::nullopt;
    value = value * 10 + (text[count] - '0');
    ++count;
  }
  if (count == 0 || value < lowest || value > highest) return std::nullopt;
  return parsed<std::int64_t>{value, text.substr(count)};
}

// A name of three letters or more, or <...> of three letters, digits, '+'
// or '-' or more.
std::optional<std::string_view> readname(std::string_view text) {
  if (text.starts_with('<')) {
    const std::size_t close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(1, close - 1);
    if (name.size() < minnamelength || !std::ranges::all_of(name, isquotedchar)) return std::nullopt;
    return text.substr(close + 1);
  }
  const std::size_t length = std::ranges::find_if_not(text, isletter) - text.begin();
  if (length < minnamelength) return std::nullopt;
  return text.substr(length);
}

// [+|-]hh[:mm[:ss]] as signed seconds; one digit or two for the minutes and
// the seconds, as glibc takes them.
std::optional<parsed<std::int64_t>> readclock(std::string_view text, std::int64_t maxhours, std::size_t hourdigits) {
  std::int64_t sign = 1;
  if (text.starts_with('+') || text.starts_with('-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const auto hours = readnumber(text, hourdigits, 0, maxhours);
  if (!hours) return std::nullopt;
  std::int64_t seconds = hours->value * secondsperhour;
  std::string_view rest = hours->rest;
  for (const std::int64_t unit : {secondsperminute, std::int64_t{1}}) {
    const auto after = skip(rest, ':');
    if (!after) break;
    const auto part = readnumber(*after, minutedigits, 0, maxminutes);
    if (!part) return std::nullopt;
    seconds += part->value * unit;
    rest = part->rest;
  }
  return parsed<std::int64_t>{sign * seconds, rest};
}

// An offset is written west of UTC; it is kept east.
std::optional<parsed<std::int64_t>> readoffset(std::string_view text) {
  const auto west = readclock(text, maxoffsethours, offsethourdigits);
  if (!west) return std::nullopt;
  return parsed<std::int64_t>{-west->value, west->rest};
}

std::optional<parsed<tzchange>> readmonthweek(std::string_view text) {
  const auto month = readnumber(text, monthdigits, 1, lastmonth);
  if (!month) return std::nullopt;
  const auto afterdot = skip(month->rest, '.');
  const auto week = afterdot ? readnumber(*afterdot, weekdigits, 1, lastweek) : std::nullopt;
  if (!week) return std::nullopt;
  const auto afterseconddot = skip(week->rest, '.');
  const auto weekday = afterseconddot ? readnumber(*afterseconddot, weekdaydigits, 0, lastweekday) : std::nullopt;
  if (!weekday) return std::nullopt;
  return parsed<tzchange>{tzchange{.kind = tzdaykind::monthweek,
                                   .month = static_cast<unsigned>(month->value),
                                   .week = static_cast<unsigned>(week->value),
                                   .weekday = static_cast<unsigned>(weekday->value)},
                          weekday->rest};
}

std::optional<parsed<tzchange>> readdayofyear(std::string_view text, tzdaykind kind) {
  const std::int64_t first = kind == tzdaykind::julian ? 1 : 0;
  const auto day = readnumber(text, dayofyeardigits, first, daysofcommonyear);
  if (!day) return std::nullopt;
  return parsed<tzchange>{tzchange{.kind = kind, .dayofyear = static_cast<unsigned>(day->value)}, day->rest};
}

// date[/time]: Jn, n or Mm.w.d, the time 02:00 when not given.
std::optional<parsed<tzchange>> readchange(std::string_view text) {
  std::optional<parsed<tzchange>> day;
  if (const auto julian = skip(text, 'J')) {
    day = readdayofyear(*julian, tzdaykind::julian);
  } else if (const auto monthweek = skip(text, 'M')) {
    day = readmonthweek(*monthweek);
  } else {
    day = readdayofyear(text, tzdaykind::zerobased);
  }
  if (!day) return std::nullopt;
  day->value.time = defaultchangetime;
  const auto slash = skip(day->rest, '/');
  if (!slash) return day;
  const auto time = readclock(*slash, maxchangehours, changehourdigits);
  if (!time) return std::nullopt;
  day->value.time = time->value;
  day->rest = time->rest;
  return day;
}

// ,start[/time],end[/time] and nothing after it.
std::optional<tzdaylight> readchanges(std::string_view text, std::int64_t daylighteast) {
  const auto afterfirstcomma = skip(text, ',');
  const auto start = afterfirstcomma ? readchange(*afterfirstcomma) : std::nullopt;
  if (!start) return std::nullopt;
  const auto aftersecondcomma = skip(start->rest, ',');
  const auto end = aftersecondcomma ? readchange(*aftersecondcomma) : std::nullopt;
  if (!end || !end->rest.empty()) return std::nullopt;
  return tzdaylight{daylighteast, start->value, end->value};
}

// dst[offset][,rule], after the standard time's part.
std::optional<tzdaylight> readdaylight(std::string_view text, std::int64_t standardeast) {
  const auto aftername = readname(text);
  if (!aftername) return std::nullopt;
  std::string_view rest = *aftername;
  std::int64_t east = standardeast + defaultsaving;
  if (!rest.empty() && !rest.starts_with(',')) {
    const auto offset = readoffset(rest);
    if (!offset) return std::nullopt;
    east = offset->value;
    rest = offset->rest;
  }
  if (rest.empty()) return tzdaylight{east, usstart, usend};
  return readchanges(rest, east);
}

std::chrono::sys_days changedate(const tzchange& change, std::chrono::year year) {
  using namespace std::chrono;
  switch (change.kind) {
    case tzdaykind::julian: {
      const year_month_day common{sys_days{commonyear / January / 1} + days{static_cast<int>(change.dayofyear) - 1}};
      return sys_days{year / common.month() / common.day()};
    }
    case tzdaykind::zerobased: return sys_days{year / January / 1} + days{change.dayofyear};
    case tzdaykind::monthweek: break;
  }
  if (change.week == lastweek) return sys_days{year / month{change.month} / weekday{change.weekday}[last]};
  return sys_days{year / month{change.month} / weekday{change.weekday}[change.week]};
}

// The UTC instant of a change, its time read in the offset in force before it.
std::int64_t changeinstant(const tzchange& change, std::chrono::year year, std::int64_t eastbefore) {
  const std::chrono::sys_seconds midnight{changedate(change, year)};
  return midnight.time_since_epoch().count() + change.time - eastbefore;
}

std::int64_t withincycle(std::int64_t utcseconds) {
  const std::int64_t within = utcseconds % secondsofcycle;
  return within < 0 ? within + secondsofcycle : within;
}

std::chrono::year yearof(std::int64_t utcseconds) {
  const std::chrono::sys_seconds instant{std::chrono::seconds{utcseconds}};
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(instant)}.year();
}

tzchanges changesof(const tzrule& rule, const tzdaylight& daylight, std::chrono::year year) {
  return {changeinstant(daylight.start, year, rule.standardeast), changeinstant(daylight.end, year, daylight.east)};
}

bool indaylight(const tzchanges& changes, std::int64_t utcseconds) {
  if (changes.start <= changes.end) return changes.start <= utcseconds && utcseconds < changes.end;
  return !(changes.end <= utcseconds && utcseconds < changes.start);
}

}  // namespace

std::optional<tzrule> parsetzrule(std::string_view text) {
  const auto aftername = readname(text);
  const auto offset = aftername ? readoffset(*aftername) : std::nullopt;
  if (!offset) return std::nullopt;
  tzrule rule{offset->value, std::nullopt};
  if (offset->rest.empty()) return rule;
  rule.daylight = readdaylight(offset->rest, rule.standardeast);
  if (!rule.daylight) return std::nullopt;
  return rule;
}

localinfo localat(const tzrule& rule, std::int64_t utcseconds) {
  if (!rule.daylight) return {rule.standardeast, false};
  const std::int64_t instant = withincycle(utcseconds);
  if (!indaylight(changesof(rule, *rule.daylight, yearof(instant)), instant)) return {rule.standardeast, false};
  return {rule.daylight->east, true};
}

std::optional<tzchanges> changesin(const tzrule& rule, int year) {
  // Checked before it is made a year, which keeps only 16 bits.
  if (!rule.daylight || year < int{std::chrono::year::min()} || year > int{std::chrono::year::max()}) {
    return std::nullopt;
  }
  return changesof(rule, *rule.daylight, std::chrono::year{year});
}
