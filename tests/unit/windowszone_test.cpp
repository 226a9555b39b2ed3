// The local time by a Windows zone's rules for each year, as the programs
// read it with TZ unset: the zones of the system's own list, so that a year
// whose rules differ from this year's is read by its own.  Windows alone has
// such zones; on Linux glibc reads the local time.
#ifdef _WIN32

#include "history/windowszone.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <vector>

namespace {

// A zone of the system's list, by its key name.
std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone_named(const wchar_t* key) {
  for (DWORD index = 0;; ++index) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::EnumDynamicTimeZoneInformation(index, &zone) != ERROR_SUCCESS) return std::nullopt;
    if (std::wcscmp(zone.TimeZoneKeyName, key) == 0) return zone;
  }
}

// The rules of a machine set to the zone of `key` in 2026.
std::optional<zone_rules> machine_in(const wchar_t* key) {
  std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone = zone_named(key);
  if (!zone) return std::nullopt;
  TIME_ZONE_INFORMATION now{};
  if (!::GetTimeZoneInformationForYear(2026, &*zone, &now)) return std::nullopt;
  return zone_rules_of(&*zone, &now);
}

struct instant {
  std::int64_t utc;
  int hour, minute, second;
  std::int64_t east;
  bool daylight;
};

void expect_local(const zone_rules& zone, const std::vector<instant>& instants) {
  for (const instant& i : instants) {
    SCOPED_TRACE(i.utc);
    const std::optional<local_moment> local = local_clock_in(zone, i.utc);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->fields.tm_hour, i.hour);
    EXPECT_EQ(local->fields.tm_min, i.minute);
    EXPECT_EQ(local->fields.tm_sec, i.second);
    EXPECT_EQ(local->east, i.east);
    EXPECT_EQ(local->daylight, i.daylight);
    EXPECT_EQ(local->fields.tm_isdst, i.daylight ? 1 : 0);
  }
}

// The United States changed their rules in 2007: 2006 is read by April to
// October, 2010 by March to November.
TEST(WindowsZone, EachYearByItsOwnRules) {
  const std::optional<zone_rules> eastern = machine_in(L"Eastern Standard Time");
  ASSERT_TRUE(eastern) << "the system lists no Eastern Standard Time";
  constexpr std::int64_t est = -5 * 3600;
  constexpr std::int64_t edt = -4 * 3600;
  expect_local(*eastern, {
                             {1142146800, 2, 0, 0, est, false},    // 2006-03-12, the later rule's day
                             {1143961199, 1, 59, 59, est, false},  // 2006-04-02, before the change
                             {1143961200, 3, 0, 0, edt, true},
                             {1162101599, 1, 59, 59, edt, true},  // 2006-10-29
                             {1162101600, 1, 0, 0, est, false},
                             {1268550000, 3, 0, 0, edt, true},    // 2010-03-14
                             {1289109599, 1, 59, 59, edt, true},  // 2010-11-07
                             {1289109600, 1, 0, 0, est, false},
                         });
}

// Daylight time over the new year, in the southern hemisphere.
TEST(WindowsZone, DaylightOverTheNewYear) {
  const std::optional<zone_rules> sydney = machine_in(L"AUS Eastern Standard Time");
  ASSERT_TRUE(sydney) << "the system lists no AUS Eastern Standard Time";
  expect_local(*sydney, {
                            {1263513600, 11, 0, 0, 11 * 3600, true},   // 2010-01-15
                            {1277942400, 10, 0, 0, 10 * 3600, false},  // 2010-07-01
                        });
}

// No zone at all: UTC, as without TZ and zone a C library gives it.
TEST(WindowsZone, NoZoneIsUtc) { expect_local(zone_rules_of(nullptr, nullptr), {{1143961200, 7, 0, 0, 0, false}}); }

}  // namespace

#endif
