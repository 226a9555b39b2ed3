// The alarm of a silent gateway: its setting, and when it tells.
#include "report/silence.h"

#include <gtest/gtest.h>

#include "unitsupport.h"

namespace {

TEST(SilenceAlarm, SettingIsADecimalNumberOfDays) {
  const struct {
    const char* setting;
    std::uint32_t days;
  } cases[] = {
      {nullptr, 0}, {"", 0}, {"2", 2}, {"0", 0}, {"30", 30}, {"-1", 0}, {"2 ", 0}, {"two", 0}, {"99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(silence_days(c.setting), c.days) << (c.setting ? c.setting : "(unset)");
}

TEST(SilenceAlarm, ToldOnlyPastTheDays) {
  unit_support::tz_pin pin("UTC0");
  constexpr event_time last = 826596900;  // Tue Mar 12 02:15:00 1996 UTC
  constexpr std::int64_t day = 86400;
  EXPECT_EQ(silence_alarm(2, last, last + 2 * day), std::nullopt);  // exactly two days: not more
  EXPECT_EQ(silence_alarm(2, last, last + 2 * day + 1),
            "no gateway run for more than 2 days: the last one captured started Tue Mar 12 02:15:00 1996");
  EXPECT_EQ(silence_alarm(1, last, last + 40 * day),
            "no gateway run for more than 1 day: the last one captured started Tue Mar 12 02:15:00 1996");
  EXPECT_EQ(silence_alarm(0, last, last + 400 * day), std::nullopt);  // off
  EXPECT_EQ(silence_alarm(2, 0, last), std::nullopt);                 // nothing ever captured
  EXPECT_EQ(silence_alarm(2, last, last - 5 * day), std::nullopt);    // a clock behind the log
  // An event time is unsigned: one past 2038 is not taken for one long ago.
  EXPECT_EQ(silence_alarm(2, 4000000000U, 4000000000LL + day), std::nullopt);
  EXPECT_EQ(silence_alarm(4294967295U, last, last + 3 * day), std::nullopt);
}

}  // namespace
