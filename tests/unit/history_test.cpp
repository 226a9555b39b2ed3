// The history file conftaly.his, local_to_event and the date text.
#include "history/history.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/replacement.h"
#include "testsupport.h"
#include "unitsupport.h"

namespace {

using test_support::read_file;
using test_support::write_file;
using unit_support::in_scratch;
using unit_support::tz_pin;

// The value is stored low byte first, missing high bytes count as zero and bytes past the fourth
// are ignored: 34 12 reads as 0x1234, and 78 56 34 12 AB as 0x12345678. The row 0D 1A 0D 0A fails
// if the file is read as text, where Ctrl-Z or CR LF may be changed. The row that starts with zero
// bytes needs its explicit length, or the string would end at the first zero.
TEST(History, ReadsFilesOfZeroToSixBytes) {
  const struct {
    std::optional<std::string> bytes;  // none: no file
    event_time want;
  } cases[] = {
      {std::nullopt, 0},
      {std::string(), 0},
      {std::string("\x34"), 0x34},
      {std::string("\x34\x12"), 0x1234},
      {std::string("\x56\x34\x12"), 0x123456},
      {std::string("\x78\x56\x34\x12"), 0x12345678},
      {std::string("\x78\x56\x34\x12\xAB"), 0x12345678},
      {std::string("\x78\x56\x34\x12\xAB\xCD"), 0x12345678},
      {std::string("\x0D\x1A\x0D\x0A", 4), 0x0A0D1A0D},
      {std::string("\x00\x00\x00\x80", 4), 0x80000000},
      {std::string("\xFF\xFF\xFF\xFF"), 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    in_scratch here;
    if (c.bytes) write_file("conftaly.his", *c.bytes);
    const hist_value read = read_hist();
    // The 99 only marks the case without a file in the failure message; no row has that many
    // bytes.
    EXPECT_EQ(read.value, c.want) << (c.bytes ? c.bytes->size() : 99) << " bytes";
    EXPECT_FALSE(read.failure) << "an absent, empty or short file is no failure";
  }
}

// A write replaces the first four bytes and keeps whatever follows them: six bytes 01 to 06 become
// the new value and then 05 06. A shorter or absent file ends up exactly four bytes long.
TEST(History, WritesFirstFourBytesOnly) {
  const std::string value = std::string("\x0D\x1A\x0D\x0A", 4);  // CR, Ctrl-Z, CR LF
  const struct {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, value},
      {std::string(), value},
      {std::string("\x01"), value},
      {std::string("\x01\x02\x03"), value},
      {std::string("\x01\x02\x03\x04"), value},
      {std::string("\x01\x02\x03\x04\x05"), value + "\x05"},
      {std::string("\x01\x02\x03\x04\x05\x06"), value + "\x05\x06"},
  };
  for (const auto& c : cases) {
    in_scratch here;
    if (c.before) write_file("conftaly.his", *c.before);
    // An empty result means success. 0x0A0D1A0D goes out as 0D 1A 0D 0A, so a text-mode write that
    // expanded the LF would show up as an extra byte.
    EXPECT_FALSE(write_hist(0x0A0D1A0D));
    EXPECT_EQ(read_file("conftaly.his"), c.after) << (c.before ? c.before->size() : 99) << " bytes before";
    EXPECT_EQ(read_hist().value, 0x0A0D1A0Du);
  }
}

// The next value is ready, but the file moves on only when it is put in
// place; one never put in place leaves nothing behind.
TEST(History, PreparedValueWaitsForItsCommit) {
  in_scratch here;
  write_file("conftaly.his", test_support::le32(7) + "xy");
  {
    // The block ends the life of the replacement before the file is read again, so the new content
    // has to outlast the object that put it there.
    dos::replacement next;
    EXPECT_FALSE(prepare_hist(9, next));
    // Preparing has to leave the old file whole, its two trailing bytes included; those bytes must
    // also be carried over into the replacement.
    EXPECT_EQ(read_file("conftaly.his"), test_support::le32(7) + "xy");
    EXPECT_TRUE(next.commit());
  }
  EXPECT_EQ(read_file("conftaly.his"), test_support::le32(9) + "xy");
  {
    // This one is destroyed without a commit, so the value 11 must never reach the file.
    dos::replacement dropped;
    EXPECT_FALSE(prepare_hist(11, dropped));
  }
  EXPECT_EQ(read_hist().value, 9u);
  std::vector<std::string> names;
  // Listing the directory catches any leftover working file, which reading the history back would
  // not reveal.
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"conftaly.his"});
}

// The file must be found and rewritten under the spelling it already has; a second file in lower
// case would split the history in two.
TEST(History, UsesAnExistingCaseVariant) {
  in_scratch here;
  write_file("CONFTALY.HIS", test_support::le32(0x11223344));
  EXPECT_EQ(read_hist().value, 0x11223344u);
  EXPECT_FALSE(write_hist(0xFFFFFFFF));
  EXPECT_EQ(read_file("CONFTALY.HIS"), "\xFF\xFF\xFF\xFF");
  // Listed, not looked up: a Windows file system finds either spelling.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"CONFTALY.HIS"});
}

// An absent file reads as 0 without a failure, but a directory under that name must be reported by
// reading and writing alike. The value is still 0, so a caller can tell the two apart only by the
// failure.
TEST(History, DirectoryInPlaceOfTheFile) {
  in_scratch here;
  test_support::make_dir("conftaly.his");
  const hist_value read = read_hist();
  EXPECT_EQ(read.value, 0u);
  // This has to be an ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(read.failure);
  EXPECT_EQ(dos::describe(*read.failure), "conftaly.his: Is a directory");
  const std::optional<dos::fault> store = write_hist(5);
  ASSERT_TRUE(store);
  EXPECT_EQ(dos::describe(*store), "conftaly.his: Is a directory");
}

struct local_case {
  // Years count from 1900 and months from 0, so 94, 2, 14 is 14 March 1994. Fields may lie outside
  // their usual range, to test how they carry.
  int year, month, day, hour, minute, second;
  clock_rule rule;
  std::optional<event_time> want;
  const char* text;  // date text of `want`
};

void check_local(const char* zone, const std::vector<local_case>& cases) {
  // The pin must last through the whole loop, since both the conversion and the date text depend
  // on the zone.
  tz_pin pin(zone);
  for (const local_case& c : cases) {
    const std::optional<event_time> got = local_to_event({c.year, c.month, c.day, c.hour, c.minute, c.second}, c.rule);
    EXPECT_EQ(got, c.want) << zone << ": " << c.year << " " << c.month << " " << c.day << " " << c.hour << ":"
                           << c.minute << ":" << c.second << (c.rule == clock_rule::by_date ? " by date" : "");
    // A row with a null text checks the number alone.
    if (got && c.text) {
      EXPECT_EQ(date_text(*got), c.text) << zone;
    }
  }
}

// The ledger's times: local time with its offset, read back to the instant
// whatever the zone that reads it.  One zone a test: the Windows clock
// reads TZ once a process.
const event_time iso_winter = 763614900;  // 1994-03-14 03:15 UTC
const event_time iso_summer = 836454600;  // 1996-07-04 04:30 UTC

// 03:15 UTC less five hours falls on the evening before, so the date changes along with the hour.
// In July the offset is four hours, and 04:30 becomes 00:30 on the same day.
TEST(IsoText, EasternWinterAndSummer) {
  tz_pin pin("EST5EDT,M4.1.0,M10.5.0");
  EXPECT_EQ(iso_text(iso_winter), "1994-03-13T22:15:00-05:00");
  EXPECT_EQ(iso_text(iso_summer), "1996-07-04T00:30:00-04:00");
}

TEST(IsoText, HalfHourEast) {
  // In a TZ string the sign counts hours west of Greenwich, so -5:30 lies east and is printed as
  // +05:30.
  tz_pin pin("IST-5:30");
  EXPECT_EQ(iso_text(iso_winter), "1994-03-14T08:45:00+05:30");
}

TEST(IsoText, ReadBackWhateverTheOffset) {
  tz_pin pin("UTC0");
  EXPECT_EQ(iso_text(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(iso_event("1994-03-13T22:15:00-05:00"), iso_winter);
  EXPECT_EQ(iso_event("1994-03-14T08:45:00+05:30"), iso_winter);
  EXPECT_EQ(iso_event("1996-07-04T00:30:00-04:00"), iso_summer);
  for (const char* bad : {"", "1994-03-13 22:15:00-05:00", "1994-03-13T22:15:00Z", "1994-02-30T22:15:00+00:00",
                          "1994-03-13T24:15:00+00:00", "1994-03-13T22:15:00+0500", "1969-12-31T23:59:59+00:00",
                          "2106-02-07T06:28:16+00:00", "199x-03-13T22:15:00-05:00", "1994-03-13T22:15:00+24:00"}) {
    EXPECT_EQ(iso_event(bad), std::nullopt) << bad;
  }
}

TEST(IsoStamp, ReadsIsoLocalTimesWithTheirOffset) {
  constexpr std::int64_t day = 86400;
  // 1996-03-13 00:00 as seconds of its own wall clock.
  constexpr std::int64_t mar13 = 9568 * day;
  const struct {
    const char* text;
    std::optional<std::int64_t> local;
    std::int32_t offset;
    std::int64_t day_of;  // the local date, as days from 1970-01-01
  } cases[] = {
      {"1996-03-13T00:00:00+00:00", mar13, 0, 9568},
      {"1996-03-14T22:15:00-05:00", mar13 + day + 22 * 3600 + 15 * 60, -5 * 3600, 9569},
      {"1996-07-04T01:30:00+05:45", mar13 + 113 * day + 5400, 5 * 3600 + 45 * 60, 9681},
      {"1996-02-29T23:59:59-00:00", mar13 - 12 * day - 1, 0, 9555},
      // The history's 0 seen from west of Greenwich: the day before 1970.
      {"1969-12-31T19:00:00-05:00", -5 * 3600, -5 * 3600, -1},
      {"0001-01-01T00:00:00+00:00", -62135596800, 0, -719162},
      {"1996-02-30T00:00:00+00:00", std::nullopt, 0, 0},
      {"1995-02-29T00:00:00+00:00", std::nullopt, 0, 0},
      {"1996-13-01T00:00:00+00:00", std::nullopt, 0, 0},
      {"1996-03-14T24:00:00+00:00", std::nullopt, 0, 0},
      {"1996-03-14T22:60:00+00:00", std::nullopt, 0, 0},
      {"1996-03-14T22:15:60+00:00", std::nullopt, 0, 0},
      {"1996-03-14T22:15:00+24:00", std::nullopt, 0, 0},
      {"1996-03-14T22:15:00+05:60", std::nullopt, 0, 0},
      {"1996-03-14T22:15:00Z", std::nullopt, 0, 0},
      {"1996-03-14 22:15:00+00:00", std::nullopt, 0, 0},
      {"1996-03-14T22:15:00+0000", std::nullopt, 0, 0},
      {"1996-03-14T22:15:00+00:00 ", std::nullopt, 0, 0},
      {"1996-3-14T22:15:00+00:00", std::nullopt, 0, 0},
      {"1996-03-14T22:1x:00+00:00", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<iso_stamp> got = read_iso_stamp(c.text);
    ASSERT_EQ(got.has_value(), c.local.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->local, *c.local) << c.text;
    EXPECT_EQ(got->offset, c.offset) << c.text;
    EXPECT_EQ(got->instant(), *c.local - c.offset) << c.text;
    EXPECT_EQ(got->day(), c.day_of) << c.text;
  }
}

// Fields carry before the range is checked: month 12 of 1979 is accepted as January 1980, month
// -13 of 1996 is December 1994, and 30 February 1996 becomes 1 March. Results run from the start
// of 1980 to 4294967295. The rows of INT_MAX and INT_MIN must give nothing rather than a
// wrapped-around time.
TEST(LocalToEvent, Utc) {
  check_local("UTC0",
              {
                  {80, 0, 1, 0, 0, 0, clock_rule::standard, 315532800, "Tue Jan 01 00:00:00 1980\n"},
                  {80, 0, 0, 0, 0, 0, clock_rule::standard, std::nullopt, nullptr},   // 31 December 1979
                  {80, 0, 1, 0, 0, -1, clock_rule::standard, std::nullopt, nullptr},  // a second before 1980
                  {79, 11, 31, 23, 59, 59, clock_rule::by_date, std::nullopt, nullptr},
                  {79, 12, 1, 0, 0, 0, clock_rule::standard, 315532800, nullptr},  // month 12 is January after
                  {94, 2, 14, 22, 15, 0, clock_rule::by_date, 763683300, "Mon Mar 14 22:15:00 1994\n"},
                  {94, 0, 5, 9, 3, 0, clock_rule::standard, 757760580, "Wed Jan 05 09:03:00 1994\n"},
                  {95, -1, 1, 0, 0, 0, clock_rule::standard, 786240000, "Thu Dec 01 00:00:00 1994\n"},
                  {96, -13, 1, 0, 0, 0, clock_rule::standard, 786240000, nullptr},
                  {96, 24, 1, 0, 0, 0, clock_rule::standard, 883612800, "Thu Jan 01 00:00:00 1998\n"},
                  {96, 1, 30, 0, 0, 0, clock_rule::standard, 825638400, "Fri Mar 01 00:00:00 1996\n"},
                  {96, 2, 0, 0, 0, 0, clock_rule::standard, 825552000, "Thu Feb 29 00:00:00 1996\n"},
                  {94, 2, 14, 22, 75, 0, clock_rule::by_date, 763686900, "Mon Mar 14 23:15:00 1994\n"},
                  {100, 0, 1, 0, 0, 0, clock_rule::standard, 946684800, "Sat Jan 01 00:00:00 2000\n"},
                  {179, 11, 31, 0, 0, 0, clock_rule::standard, 3471206400, "Sun Dec 31 00:00:00 2079\n"},
                  {206, 1, 7, 6, 28, 15, clock_rule::standard, 4294967295, "Sun Feb 07 06:28:15 2106\n"},
                  {206, 1, 7, 6, 28, 16, clock_rule::standard, std::nullopt, nullptr},  // beyond 32 bits
                  {1995, 0, 1, 0, 0, 0, clock_rule::standard, std::nullopt, nullptr},   // a four-digit year
                  {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, clock_rule::standard, std::nullopt, nullptr},
                  {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, clock_rule::by_date, std::nullopt, nullptr},
                  {94, 2, 14, 0, 0, INT_MAX, clock_rule::standard, 2911086847, nullptr},  // seconds carry over 68 years
              });
}

// The standard rule applies the five-hour offset even in July, so midnight on 4 July shows as
// 01:00 daylight time; by date it stays 00:00. Of the two 01:30s on 27 October, by date picks the
// later, in standard time. The lower limit goes by the local clock: 23:59:59 on 31 December 1979
// is refused although it is already 1980 in UTC. The upper limit goes by the UTC count.
TEST(LocalToEvent, EasternWithDaylightTime) {
  // Daylight time from the first Sunday of April (7 April 1996) to the last
  // Sunday of October (27 October 1996), both at 02:00.
  check_local("EST5EDT,M4.1.0,M10.5.0",
              {
                  {80, 0, 1, 0, 0, 0, clock_rule::standard, 315550800, "Tue Jan 01 00:00:00 1980\n"},
                  {79, 11, 31, 23, 59, 59, clock_rule::standard, std::nullopt, nullptr},
                  {94, 2, 14, 22, 15, 0, clock_rule::by_date, 763701300, "Mon Mar 14 22:15:00 1994\n"},
                  {96, 3, 7, 1, 59, 0, clock_rule::by_date, 828860340, "Sun Apr 07 01:59:00 1996\n"},
                  // 02:30 standard time already lies in daylight time: 01:30 EST, not 03:30 EDT.
                  {96, 3, 7, 2, 30, 0, clock_rule::by_date, 828858600, "Sun Apr 07 01:30:00 1996\n"},
                  {96, 3, 7, 3, 0, 0, clock_rule::by_date, 828860400, "Sun Apr 07 03:00:00 1996\n"},
                  {96, 6, 4, 0, 0, 0, clock_rule::standard, 836456400, "Thu Jul 04 01:00:00 1996\n"},
                  {96, 6, 4, 0, 0, 0, clock_rule::by_date, 836452800, "Thu Jul 04 00:00:00 1996\n"},
                  {96, 0, 4, 0, 0, 0, clock_rule::by_date, 820731600, "Thu Jan 04 00:00:00 1996\n"},
                  {96, 9, 27, 0, 30, 0, clock_rule::by_date, 846390600, "Sun Oct 27 00:30:00 1996\n"},
                  {96, 9, 27, 1, 30, 0, clock_rule::by_date, 846397800, "Sun Oct 27 01:30:00 1996\n"},
                  {105, 0, 15, 0, 0, 0, clock_rule::standard, 1105765200, "Sat Jan 15 00:00:00 2005\n"},
                  {206, 1, 7, 1, 28, 15, clock_rule::standard, 4294967295, "Sun Feb 07 01:28:15 2106\n"},
                  {206, 1, 7, 1, 28, 16, clock_rule::standard, std::nullopt, nullptr},
              });
}

// Standard time here is one hour ahead of UTC, and the winter "daylight" time equals UTC. By date,
// 22:15 in January is therefore 22:15 UTC, while 22:15 in July is 21:15 UTC.
TEST(LocalToEvent, DaylightTimeInWinter) {
  // Data that counts winter as daylight time, one hour behind standard time
  // (a negative saving): a stamp still means the time on the wall.
  check_local("IST-1GMT0,M10.5.0,M3.5.0/1",
              {
                  {94, 0, 14, 22, 15, 0, clock_rule::by_date, 758585700, "Fri Jan 14 22:15:00 1994\n"},
                  {94, 6, 14, 22, 15, 0, clock_rule::by_date, 774220500, "Thu Jul 14 22:15:00 1994\n"},
              });
}

// The memos of the zone and of the days answer as the system does, minute
// by minute through days of changes on the hour and off it and the days
// before them, then for times
// drawn at random about those days, out of range too, so that the memo of
// the days leaves its day and comes back.
void check_memo(const char* zone) {
  tz_pin pin(zone);
  zone_memo memo;
  local_day_memo days;
  for (const int year : {96, 111}) {
    for (const int month : {2, 3, 9, 10}) {
      for (int day = 1; day <= 31; day += month == 2 || month == 10 ? 1 : 10) {
        // Into the next day's first hours too: a time beyond its own day.
        for (int minute = 0; minute < 27 * 60; minute += day % 2 == 0 ? 1 : 7) {
          const civil_time when{year, month, day, minute / 60, minute % 60, 0};
          const std::optional<event_time> by_date = local_to_event(when, clock_rule::by_date);
          ASSERT_EQ(local_to_event(when, clock_rule::standard, &memo), local_to_event(when, clock_rule::standard))
              << zone << ": " << year << " " << month << " " << day << " minute " << minute;
          ASSERT_EQ(local_to_event(when, clock_rule::by_date, &memo), by_date)
              << zone << ": " << year << " " << month << " " << day << " minute " << minute;
          ASSERT_EQ(days.by_date(when), by_date)
              << zone << ", days: " << year << " " << month << " " << day << " minute " << minute;
        }
      }
    }
  }
  std::mt19937 random(20270104);
  const auto pick = [&random](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  // Mostly the days of change and the days beside them, at times of the
  // clock; sometimes a field beyond its range, the ends of 1980 and of 32
  // bits, or a field no time may hold.
  const std::int64_t wide = std::int64_t{1} << 41;
  for (int i = 0; i < 200000; ++i) {
    civil_time when{pick(0, 9) == 0 ? pick(78, 207) : (pick(0, 1) == 0 ? 96 : 111),
                    pick(0, 9) == 0 ? pick(-14, 26) : (pick(0, 1) == 0 ? pick(2, 3) : pick(9, 10)),
                    pick(0, 9) == 0 ? pick(-1, 32) : pick(1, 14) + (pick(0, 1) == 0 ? 0 : 17),
                    pick(0, 19) == 0 ? pick(-2, 30) : pick(0, 23),
                    pick(0, 19) == 0 ? pick(-61, 130) : pick(0, 59),
                    pick(0, 19) == 0 ? pick(-61, 130) : pick(0, 59)};
    switch (pick(0, 199)) {
      case 0: when = {79, 11, 31, pick(0, 23), pick(0, 59), pick(0, 59)}; break;
      case 1: when = {80, 0, 1, pick(0, 23), pick(0, 59), pick(0, 59)}; break;
      case 2: when = {206, 1, pick(6, 8), pick(0, 23), pick(0, 59), pick(0, 59)}; break;
      case 3: when.hour = pick(0, 1) == 0 ? -wide : wide; break;
      case 4: when.day = pick(0, 1) == 0 ? -wide : wide; break;
      case 5: when.year = pick(0, 1) == 0 ? INT_MIN : INT_MAX; break;
      default: break;
    }
    ASSERT_EQ(days.by_date(when), local_to_event(when, clock_rule::by_date))
        << zone << ", at random: " << when.year << " " << when.month << " " << when.day << " " << when.hour << ":"
        << when.minute << ":" << when.second;
  }
}

// One zone a test: the Windows programs read theirs once a process.
TEST(ZoneMemo, ChangesOnTheHour) { check_memo("EST5EDT,M4.1.0,M10.5.0"); }
TEST(ZoneMemo, ChangesOffTheHour) { check_memo("NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01"); }
TEST(ZoneMemo, NoChanges) { check_memo("UTC0"); }
TEST(ZoneMemo, NegativeSaving) { check_memo("IST-1GMT0,M10.5.0,M3.5.0/1"); }
// Changes within the first hour of a day of UTC's clock: the day before
// lies all in one offset.
TEST(ZoneMemo, ChangesJustAfterMidnight) { check_memo("GMT0BST,M3.5.0/0:30,M10.5.0/0:30"); }

// One zone a test: the Windows programs read theirs once a process.
TEST(DateText, ValuesInUtc) {
  tz_pin pin("UTC0");
  EXPECT_EQ(date_text(0), "Thu Jan 01 00:00:00 1970\n");
  // One past the largest signed 32-bit value: read as signed, it would land in 1901.
  EXPECT_EQ(date_text(0x80000000), "Tue Jan 19 03:14:08 2038\n");
  EXPECT_EQ(date_text(0xFFFFFFFF), "Sun Feb 07 06:28:15 2106\n");
  EXPECT_EQ(date_text(1105747200), "Sat Jan 15 00:00:00 2005\n");
}

TEST(DateText, ValuesInEasternTime) {
  tz_pin pin("EST5EDT,M4.1.0,M10.5.0");
  // The text may show a date before 1970, though the value itself cannot be negative: zero is
  // 19:00 the evening before, five hours west.
  EXPECT_EQ(date_text(0), "Wed Dec 31 19:00:00 1969\n");
  // In UTC this is already 02:15 on 5 July; daylight time takes off four hours.
  EXPECT_EQ(date_text(836532900), "Thu Jul 04 22:15:00 1996\n");
}

}  // namespace
