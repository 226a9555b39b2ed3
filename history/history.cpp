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
#include "platform/sysfile.h"

namespace {

constexpr const char* histname = "conftaly.his";

constexpr std::int64_t secondsperday = 86400;
constexpr std::int64_t yearsofcycle = 400;  // the Gregorian calendar repeats after this many years
constexpr std::int64_t daysofcycle = 146097;

// Days from 1970-01-01 to the first of a Gregorian month (0..11) of any
// year: whole cycles of 400 years are counted apart, so that the year that
// the calendar is asked for stays near 2000.
std::int64_t daysfromcivil(std::int64_t fullyear, std::int64_t month) {
  const std::int64_t from2000 = fullyear - 2000;
  const std::int64_t cycles = (from2000 >= 0 ? from2000 : from2000 - (yearsofcycle - 1)) / yearsofcycle;
  const std::chrono::year_month_day first{std::chrono::year{static_cast<int>(fullyear - cycles * yearsofcycle)},
                                          std::chrono::month{static_cast<unsigned>(month + 1)}, std::chrono::day{1}};
  return std::chrono::sys_days{first}.time_since_epoch().count() + cycles * daysofcycle;
}

zoneat zoneof(std::int64_t instant) {
  const std::optional<localmoment> local = localclock(instant);
  if (!local) return {standardnow(), false};
  return {local->east, local->daylight};
}

}  // namespace

histvalue readhist() {
  dos::openedfile file = dos::openread(histname);
  const dos::fdhandle& fd = file.fd;
  if (std::optional<dos::fault> failure = file.failure()) {
    // An absent file is no fault: nothing has been captured yet.
    if (dos::absent(failure->error)) return {0, std::nullopt};
    return {0, std::move(failure)};
  }
  std::array<unsigned char, 4> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long long n = dos::sys::readsome(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) return {0, dos::fault{file.path, errno}};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Missing high-order bytes stay 0.
  return {dos::getle32(bytes), std::nullopt};
}

std::optional<dos::fault> preparehist(eventtime value, dos::replacement& next) {
  if (!next.create(histname)) return next.failure();
  std::array<unsigned char, 4> bytes{};
  dos::putle32(value, bytes);
  if (!next.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return next.failure();
  // The bytes after the fourth go along as they were.
  dos::binaryfile old;
  if (old.open(histname)) {
    std::array<unsigned char, dos::textblock> rest{};
    for (std::uint64_t at = bytes.size();;) {
      const std::size_t got = old.readat(at, rest);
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

std::optional<dos::fault> writehist(eventtime value) {
  dos::replacement next;
  if (std::optional<dos::fault> failure = preparehist(value, next)) return failure;
  if (!next.commit()) return next.failure();
  return std::nullopt;
}

zoneat zonememo::at(std::int64_t instant) {
  const std::int64_t day = (instant >= 0 ? instant : instant - (secondsperday - 1)) / secondsperday;
  if (day != day_) {
    day_ = day;
    zone_ = zoneof(day * secondsperday);
    constant_ = zoneof(day * secondsperday + secondsperday - 1) == zone_;
  }
  return constant_ ? zone_ : zoneof(instant);
}

std::optional<eventtime> localtoevent(const civiltime& when, clockrule rule, zonememo* zones) {
  // Bounds within which no sum below can overflow: 2^32 years of some 2^25
  // seconds, 2^40 days of some 2^17 seconds.
  constexpr std::int64_t yearbound = std::int64_t{1} << 32;
  constexpr std::int64_t bound = std::int64_t{1} << 40;
  const auto [year, month, day, hour, minute, second] = when;
  if (year < -yearbound || year > yearbound || month < -yearbound || month > yearbound) return std::nullopt;
  for (std::int64_t field : {day, hour, minute, second}) {
    if (field < -bound || field > bound) return std::nullopt;
  }
  std::int64_t fullyear = 1900 + year + month / 12;
  std::int64_t mon = month % 12;
  if (mon < 0) {
    mon += 12;
    fullyear -= 1;
  }
  const std::int64_t days = daysfromcivil(fullyear, mon) + (day - 1);
  const std::int64_t wall = days * secondsperday + hour * 3600 + minute * 60 + second;  // the fields as if UTC
  if (wall < daysfromcivil(1980, 0) * secondsperday) return std::nullopt;
  const auto zonefor = [zones](std::int64_t instant) {
    return zones != nullptr ? zones->at(instant) : zoneof(instant);
  };

  // Read as local standard time: the standard offset in force at that date.
  // standardnow() is today's, which a zone that changed its offset
  // since did not have then; a moment outside daylight time shows the real one.
  std::int64_t standardeast = standardnow();
  zoneat zone = zonefor(wall - standardeast);
  if (!zone.daylight && zone.east != standardeast) {
    standardeast = zone.east;
    zone = zonefor(wall - standardeast);
  }
  std::int64_t instant = wall - standardeast;
  const std::int64_t saving = zone.daylight ? zone.east - standardeast : 0;
  if (saving < 0) {
    // A zone whose data counts its winter as daylight time (a negative
    // saving, Europe/Dublin's): its "standard" time is its summer's, so a
    // date is read by the wall clock, whichever the rule.
    instant -= saving;
  } else if (rule == clockrule::bydate && saving > 0) {
    instant -= 3600;  // the hour of the local rules
  }
  if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<eventtime>(instant);
}

std::string datetext(eventtime value) {
  static constexpr char daynames[] = "SunMonTueWedThuFriSat";
  static constexpr char monthnames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::optional<localmoment> moment = localclock(value);
  if (!moment) return "??? ??? ?? ??:??:?? ????\n";
  const std::tm& local = moment->fields;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %02d:%02d:%02d %d\n", daynames + 3 * (local.tm_wday % 7),
                monthnames + 3 * (local.tm_mon % 12), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}

std::optional<std::string> isotext(eventtime value) {
  const std::optional<localmoment> moment = localclock(value);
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

std::optional<eventtime> isoevent(std::string_view text) {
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
  const auto [year, month, day, hour, minute, second, offhours, offminutes] = values;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || offminutes > 59) return std::nullopt;
  const std::int64_t east = (text[19] == '-' ? -1 : 1) * (std::int64_t{offhours} * 3600 + offminutes * 60);
  const std::int64_t instant = std::int64_t{std::chrono::sys_days{date}.time_since_epoch().count()} * secondsperday +
                               hour * 3600 + minute * 60 + second - east;
  if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<eventtime>(instant);
}
