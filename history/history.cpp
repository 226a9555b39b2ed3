#include "history/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dosfile.h"

namespace {

constexpr const char* histname = "conftaly.his";

// Days from 1970-01-01 to the given Gregorian date (month 1..12).
std::int64_t daysfromcivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads the local time zone once.  With TZ unset the C library looks at the
// zone file again at every conversion, a system call per time stamp of the
// log; naming the same default file in TZ lets it keep what it read.  A
// program that changes TZ later calls tzset() itself.
void readzone() {
  static const bool done = [] {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
    return true;
  }();
  (void)done;
}

struct zoneat {
  std::int64_t east = 0;  // offset east of UTC
  bool daylight = false;
};

zoneat zoneof(std::int64_t instant) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {-::timezone, false};
  return {local.tm_gmtoff, local.tm_isdst > 0};
}

}  // namespace

eventtime readhist() {
  dos::fdhandle fd = dos::openread(histname);
  if (!fd.isopen()) return 0;
  std::array<unsigned char, 4> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Missing high-order bytes stay 0.
  return dos::getle32(bytes);
}

bool writehist(eventtime value) {
  const std::string path = dos::findpath(histname);
  dos::fdhandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.isopen()) return false;
  std::array<unsigned char, 4> bytes{};
  dos::putle32(value, bytes);
  // Only the first four bytes are replaced: the file never shrinks.
  ssize_t n = 0;
  do {
    n = ::pwrite(fd.get(), bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  const bool written = n == static_cast<ssize_t>(bytes.size());
  return fd.close() && written;
}

std::optional<eventtime> localtoevent(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                      std::int64_t minute, std::int64_t second, int daylight) {
  readzone();
  constexpr std::int64_t bound = std::int64_t{1} << 40;
  for (std::int64_t field : {year, month, day, hour, minute, second}) {
    if (field < -bound || field > bound) return std::nullopt;
  }
  std::int64_t fullyear = 1900 + year + month / 12;
  std::int64_t mon = month % 12;
  if (mon < 0) {
    mon += 12;
    fullyear -= 1;
  }
  const std::int64_t days = daysfromcivil(fullyear, mon + 1, 1) + (day - 1);
  const std::int64_t wall = days * 86400 + hour * 3600 + minute * 60 + second;  // the fields as if UTC
  if (wall < daysfromcivil(1980, 1, 1) * 86400) return std::nullopt;

  // Read as local standard time: the standard offset in force at that date.
  // POSIX's `timezone` is today's, which a zone that changed its offset
  // since did not have then; a moment outside daylight time shows the real one.
  std::int64_t standardeast = -::timezone;
  zoneat zone = zoneof(wall - standardeast);
  if (!zone.daylight && zone.east != standardeast) {
    standardeast = zone.east;
    zone = zoneof(wall - standardeast);
  }
  std::int64_t instant = wall - standardeast;
  if (daylight > 0) {
    instant -= 3600;
  } else if (daylight < 0 && zone.daylight) {
    // The hour of the local rules; a zone whose data counts its winter as
    // daylight time (a negative saving) goes the other way.
    const std::int64_t saving = zone.east - standardeast;
    instant -= saving > 0 ? 3600 : saving;
  }
  if (instant < 0 || instant > std::int64_t{UINT32_MAX}) return std::nullopt;
  return static_cast<eventtime>(instant);
}

std::string datetext(eventtime value) {
  static constexpr char daynames[] = "SunMonTueWedThuFriSat";
  static constexpr char monthnames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  readzone();
  const std::time_t t = static_cast<std::time_t>(value);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "??? ??? ?? ??:??:?? ????\n";
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %02d:%02d:%02d %d\n", daynames + 3 * (local.tm_wday % 7),
                monthnames + 3 * (local.tm_mon % 12), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  return text;
}
