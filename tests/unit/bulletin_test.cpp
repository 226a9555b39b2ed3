// The bulletin of the ledger's last day, week or month: its periods, its
// sums against the same days before, its columns and the board's codes.
#include "chart/bulletin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/codepage.h"

namespace {

using chart::binning;

// Days since 1970-01-01, which is day 0: the plain numbers span_ending takes and bulletin_span
// holds. An impossible day of a month is not refused but runs on into the next month, so day(1996,
// 2, 30) would equal day(1996, 3, 1); dates in the tables must be real ones.
std::int64_t day(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
      .time_since_epoch()
      .count();
}

// Each period runs from its first day only up to the given last day, so a part of a period is
// compared with an equally long part of the one before. In the Thursday case both ends move back
// seven days, 11 to 14 March against 4 to 7 March. A month is matched by day number instead, cut
// where the month before has fewer days.
TEST(Bulletin, PeriodsEndOnTheLastDayAndCompareWithTheSameDaysBefore) {
  struct span_case {
    binning unit;
    std::int64_t last;
    // Filled by position in the table below: first, last, before_first, before_last.
    chart::bulletin_span want;
  };
  const span_case cases[] = {
      {binning::day, day(1996, 3, 1), {day(1996, 3, 1), day(1996, 3, 1), day(1996, 2, 29), day(1996, 2, 29)}},
      // 14 March 1996 was a Thursday.
      {binning::week, day(1996, 3, 14), {day(1996, 3, 11), day(1996, 3, 14), day(1996, 3, 4), day(1996, 3, 7)}},
      {binning::week, day(1996, 3, 11), {day(1996, 3, 11), day(1996, 3, 11), day(1996, 3, 4), day(1996, 3, 4)}},
      {binning::month, day(1996, 3, 14), {day(1996, 3, 1), day(1996, 3, 14), day(1996, 2, 1), day(1996, 2, 14)}},
      // The month before is shorter: all of it, no day of this one.
      {binning::month, day(1996, 3, 31), {day(1996, 3, 1), day(1996, 3, 31), day(1996, 2, 1), day(1996, 2, 29)}},
      {binning::month, day(1997, 1, 5), {day(1997, 1, 1), day(1997, 1, 5), day(1996, 12, 1), day(1996, 12, 5)}},
  };
  for (const span_case& c : cases) {
    const chart::bulletin_span got = chart::span_ending(c.unit, c.last);
    EXPECT_EQ(got.first, c.want.first) << chart::iso_date(c.last);
    EXPECT_EQ(got.last, c.want.last) << chart::iso_date(c.last);
    EXPECT_EQ(got.before_first, c.want.before_first) << chart::iso_date(c.last);
    EXPECT_EQ(got.before_last, c.want.before_last) << chart::iso_date(c.last);
  }
}

// The whole text goes in as one piece, and finish comes before the count and the data are read.
// The check is an EXPECT because gtest's ASSERT macros return without a value and cannot stand in
// a function that returns one; after a damaged line the caller's test still goes on.
chart::ledger_data parsed(const std::string& text) {
  chart::ledger_parser parser;
  parser.feed(text);
  parser.finish();
  EXPECT_EQ(parser.damaged_count(), 0u);
  return parser.data();
}

// Must stay above `ledger`, which is built from it: globals of one file are initialised in the
// order they are defined.
const std::string head = "from,to,number,conference,exported,imported,export_runs,import_runs\r\n";

// February and March of a board: a day of February after the 14th counts
// for nothing, the busiest of March first, a tie by number, a conference
// new in March, a name of the board's code page.
const std::string ledger =
    head +
    "1996-01-31T22:00:00+00:00,1996-02-10T22:00:00+00:00,3,Ham Radio,10,10,,\r\n"
    "1996-01-31T22:00:00+00:00,1996-02-10T22:00:00+00:00,12,\xC3\x9C"
    "ber alles,4,0,,\r\n"
    "1996-01-31T22:00:00+00:00,1996-02-10T22:00:00+00:00,,,,,3,1\r\n"
    "1996-02-10T22:00:00+00:00,1996-02-20T22:00:00+00:00,3,Ham Radio,500,500,,\r\n"
    "1996-02-10T22:00:00+00:00,1996-02-20T22:00:00+00:00,,,,,1,1\r\n"
    "1996-02-20T22:00:00+00:00,1996-03-02T22:00:00+00:00,3,Ham Radio,15,0,,\r\n"
    "1996-02-20T22:00:00+00:00,1996-03-02T22:00:00+00:00,12,\xC3\x9C"
    "ber alles,2,0,,\r\n"
    "1996-02-20T22:00:00+00:00,1996-03-02T22:00:00+00:00,21,A conference with a name too long to list whole,0,6,,\r\n"
    "1996-02-20T22:00:00+00:00,1996-03-02T22:00:00+00:00,,,,,2,1\r\n"
    "1996-03-02T22:00:00+00:00,1996-03-14T22:00:00+00:00,1,E-Mail,2,0,,\r\n"
    "1996-03-02T22:00:00+00:00,1996-03-14T22:00:00+00:00,,,,,1,0\r\n";

TEST(Bulletin, TheMonthAgainstTheSameDaysOfTheMonthBefore) {
  chart::bulletin_options options;
  // Exactly four conferences have traffic in March, so this limit leaves none out.
  options.top = 4;
  // A row counts whole for the day its interval ends, so the one from 20 February to 2 March
  // belongs to March. Exported is then 15 + 2 + 0 + 2 = 19 against 10 + 4 = 14, or +36%. Runs add
  // both directions: 2 + 1 + 1 + 0 = 4. Ham Radio has 15 messages against 10 + 10 = 20, hence
  // -25%.
  EXPECT_EQ(chart::write_bulletin(parsed(ledger), options),
            "                  Gateway traffic bulletin\n"
            "\n"
            "  This month: 1996-03-01 to 1996-03-14\n"
            "  The month before: 1996-02-01 to 1996-02-14\n"
            "\n"
            "                                          Now Before  Change\n"
            "  Messages exported                        19     14    +36%\n"
            "  Messages imported                         6     10    -40%\n"
            "  Gateway runs                              4      4      0%\n"
            "\n"
            "   No. Busiest conferences            Export Import  Change\n"
            "  ----- ------------------------------ ------ ------ -------\n"
            "      3 Ham Radio                          15      0    -25%\n"
            "     21 A conference with a name too l      0      6     new\n"
            "      1 E-Mail                              2      0     new\n"
            "     12 \x9A"
            "ber alles                          2      0    -50%\n");
}

TEST(Bulletin, InTheBoardsColourCodes) {
  chart::bulletin_options options;
  options.unit = binning::day;
  options.colours = board_colours;
  // No row ends on 13 March, yet the ledger covers that day, so its sums are real zeros: 0 to 2 is
  // "new" and 0 to 0 is "0%". The codes take no column width; without them the lines align as in
  // the plain bulletin.
  EXPECT_EQ(chart::write_bulletin(parsed(ledger), options),
            "@02@                  Gateway traffic bulletin\n"
            "\n"
            "@05@  This day: 1996-03-14\n"
            "@05@  The day before: 1996-03-13\n"
            "\n"
            "@02@                                          Now Before  Change\n"
            "@03@  Messages exported                         2      0     new\n"
            "@03@  Messages imported                         0      0      0%\n"
            "@03@  Gateway runs                              1      0     new\n"
            "\n"
            "@02@   No. Busiest conferences            Export Import  Change\n"
            "@05@  ----- ------------------------------ ------ ------ -------\n"
            "@07@      1 @03@E-Mail                         @03@     2 @05@     0 @03@    new\n");
}

// The period before lies before the ledger: no change is made up.
TEST(Bulletin, APeriodBeforeTheLedgerHasNoChange) {
  chart::bulletin_options options;
  options.unit = binning::week;
  // The only row has no start and ends on 14 March, so nothing is known of 4 to 7 March. Those
  // sums show "-" rather than 0, and the change stays blank. The row carries runs but no
  // conference, so a sentence replaces the table.
  const std::string text = chart::write_bulletin(parsed(head + ",1996-03-14T22:00:00+00:00,,,,,1,0\r\n"), options);
  EXPECT_EQ(text,
            "                  Gateway traffic bulletin\n"
            "\n"
            "  This week: 1996-03-11 to 1996-03-14\n"
            "  The week before: 1996-03-04 to 1996-03-07 (not in the ledger)\n"
            "\n"
            "                                          Now Before  Change\n"
            "  Messages exported                         0      -\n"
            "  Messages imported                         0      -\n"
            "  Gateway runs                              1      -\n"
            "\n"
            "  No conference had traffic this week.\n");
}

TEST(CodePage, Utf8BackToTheBoardsBytes) {
  // A character the code page lacks gives one "?" however many bytes it has, as the three of the
  // euro sign do, and so does the cut-off sequence at the end. The literals are split before "ber"
  // because b and e are hex digits and would be read into the escape.
  EXPECT_EQ(utf8_to_cp437("Ham \xC3\x9C"
                          "ber \xE2\x94\x82 \xE2\x82\xAC \xC3"),
            "Ham \x9A"
            "ber \xB3 ? ?");
  // The counter is an int so that it can reach 256 and end the loop, and so that a failure prints
  // a number, not a character.
  for (int b = 0; b < 256; ++b) {
    // Built with a length, so that byte 0 is also a string of one byte and not an empty one.
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(byte)), byte) << b;
  }
}

}  // namespace
