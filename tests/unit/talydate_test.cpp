// TALYDATE's reading of a start date and the instant stored for it.
#include "startdate/talydate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unitsupport.h"

namespace {

using unitsupport::tzpin;

TEST(ReadDate, Table) {
  const struct {
    std::string text;
    std::optional<startdate> want;
  } cases[] = {
      {"07-04-96", startdate{7, 4, 96}},
      {"1-1-80", startdate{1, 1, 80}},
      {"12-31-79", startdate{12, 31, 79}},
      {"09-08-05", startdate{9, 8, 5}},  // leading zeros, never octal
      {" 7- 4- 96", startdate{7, 4, 96}},
      {"\t7-\t4-\t96", startdate{7, 4, 96}},
      {"07-04-96xyz", startdate{7, 4, 96}},
      {"07-04-96-12", startdate{7, 4, 96}},
      {"+7-+4-+96", startdate{7, 4, 96}},
      {"7--4-96", startdate{7, -4, 96}},
      {"-7-4-96", startdate{-7, 4, 96}},
      {"13-01-1996", startdate{13, 1, 1996}},
      {"7 -4-96", std::nullopt},  // "-" follows the number directly
      {"7-4 -96", std::nullopt},
      {"7-4", std::nullopt},
      {"7-4-", std::nullopt},
      {"7/4/96", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"- 7-4-96", std::nullopt},
      {"99999999999-1-1", std::nullopt},  // beyond int
      {"1-1-99999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<startdate> got = readdate(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(got->month, c.want->month) << '"' << c.text << '"';
      EXPECT_EQ(got->day, c.want->day) << '"' << c.text << '"';
      EXPECT_EQ(got->year, c.want->year) << '"' << c.text << '"';
    }
  }
}

TEST(DateEvent, StartOfDayInStandardTime) {
  const struct {
    const char* zone;
    startdate date;
    const char* want;  // date text; nullptr: cannot be stored
  } cases[] = {
      {"UTC0", {1, 15, 5}, "Sat Jan 15 00:00:00 2005\n"},
      {"UTC0", {1, 1, 80}, "Tue Jan 01 00:00:00 1980\n"},
      {"UTC0", {12, 31, 79}, "Sun Dec 31 00:00:00 2079\n"},
      {"UTC0", {2, 30, 96}, "Fri Mar 01 00:00:00 1996\n"},
      {"UTC0", {13, 1, 96}, "Wed Jan 01 00:00:00 1997\n"},
      {"UTC0", {0, 0, 0}, "Tue Nov 30 00:00:00 1999\n"},
      {"UTC0", {7, 4, 1996}, nullptr},
      {"UTC0", {1, 1, 207}, nullptr},              // 2107
      {"UTC0", {-2147483647 - 1, 1, 1}, nullptr},  // month - 1 must not overflow
      {"UTC0", {1, 1, 2147483647}, nullptr},
      {"EST5EDT,M4.1.0,M10.5.0", {7, 4, 96}, "Thu Jul 04 01:00:00 1996\n"},
      {"EST5EDT,M4.1.0,M10.5.0", {1, 4, 96}, "Thu Jan 04 00:00:00 1996\n"},
      {"EST5EDT,M4.1.0,M10.5.0", {1, 1, 80}, "Tue Jan 01 00:00:00 1980\n"},
  };
  for (const auto& c : cases) {
    tzpin pin(c.zone);
    const std::optional<eventtime> got = dateevent(c.date);
    const std::string what = std::string(c.zone) + " " + std::to_string(c.date.month) + "-" +
                             std::to_string(c.date.day) + "-" + std::to_string(c.date.year);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << what;
    } else {
      ASSERT_TRUE(got.has_value()) << what;
      EXPECT_EQ(datetext(*got), c.want) << what;
    }
  }
}

}  // namespace
