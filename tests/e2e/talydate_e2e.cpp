// talydate: a start date from the command line or the console, stored in
// conftaly.his as the start of that day in local standard time, and the
// report conftaly makes from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board.h"

namespace {

using test_support::le32;
using test_support::read_file;
using test_support::write_file;

// The zone goes in by its rule, so the results do not hang on the zone of the machine. In eastern,
// standard time is five hours behind UTC, and daylight time runs from the first Sunday in April to
// the last Sunday in October, in whatever year a case uses.
const char* const utc = "UTC0";
const char* const eastern = "EST5EDT,M4.1.0,M10.5.0";
// The prompt has no line end, so whatever talydate prints next follows on the same line; the
// expected texts below are joined that way.
const std::string prompt = "Input start date (mm-dd-yy): ";
const std::string bad_form = "The start date must be given as mm-dd-yy\n";
const std::string bad_range = "The start date cannot be stored: it lies before 1980 or beyond 2106\n";
const std::string bad_year = "The year must be given with two digits: mm-dd-yy\n";
// Four bytes that a stored date replaces and two that lie beyond it. A rejected date must leave
// all six.
const std::string six_bytes = std::string("\x01\x02\x03\x04\xAA\xBB", 6);

// Runs talydate in dir and hands back its output, error text and status. With input left out the
// job gets none, which is a different case from an empty string; the rejected dates try both.
test_support::run_result talydate(const test_support::scratch_dir& dir, const std::vector<std::string>& args,
                                  const std::string& tz, const std::optional<std::string>& input = std::nullopt,
                                  bool unprivileged = false) {
  // Without this step talydate warns on its error output, as WarnsWhereNoDirectoryFileIs shows,
  // and the tests that expect that output empty would fail.
  e2e::as_conftaly_dir(dir);
  test_support::run_spec job;
  job.program = test_support::build_path("talydate");
  job.args = args;
  job.cwd = dir.path();
  job.env = {{"TZ", tz}};
  job.input = input;
  job.unprivileged = unprivileged;
  return test_support::run(job);
}

TEST(TalydateE2e, StoresTheStartOfTheDay) {
  struct date_case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* tz;
    std::string out;
    std::uint32_t stored;
  };
  const std::vector<date_case> cases = {
      {{"01-15-05"}, {}, utc, "Stored time is: Sat Jan 15 00:00:00 2005\n", 1105747200},
      // Leading zeros change nothing, and a year of 100 and more counts
      // from 1900 like any other when it converts.
      {{"07-04-096"}, {}, utc, "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      {{}, "07-04-105\n", utc, prompt + "Stored time is: Mon Jul 04 00:00:00 2005\n", 1120435200},
      {{"07-04-96"}, {}, utc, "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      {{"1-1-80"}, {}, utc, "Stored time is: Tue Jan 01 00:00:00 1980\n", 315532800},
      {{"12-31-79"}, {}, utc, "Stored time is: Sun Dec 31 00:00:00 2079\n", 3471206400u},
      {{"01-15-05", "12-31-99"}, {}, utc, "Stored time is: Sat Jan 15 00:00:00 2005\n", 1105747200},
      {{" 7- 4- 96 and more"}, {}, utc, "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      {{}, "07-04-96\n", utc, prompt + "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      // The answer is converted as the argument is: white space, line ends
      // included, is passed over before each number.
      {{}, "\n07-04-96\n", utc, prompt + "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      {{}, "\r\n \t\r\n07-\r\n04-\n96", utc, prompt + "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      {{}, " 7- 4- 96 and more\n12-31-99\n", utc, prompt + "Stored time is: Thu Jul 04 00:00:00 1996\n", 836438400},
      // Midnight standard time: 01:00 by the clock in summer.
      {{"01-15-05"}, {}, eastern, "Stored time is: Sat Jan 15 00:00:00 2005\n", 1105765200},
      {{"07-04-96"}, {}, eastern, "Stored time is: Thu Jul 04 01:00:00 1996\n", 836456400},
      {{"1-1-80"}, {}, eastern, "Stored time is: Tue Jan 01 00:00:00 1980\n", 315550800},
      {{"12-31-79"}, {}, eastern, "Stored time is: Sun Dec 31 00:00:00 2079\n", 3471224400u},
      {{}, "07-04-96\r\n", eastern, prompt + "Stored time is: Thu Jul 04 01:00:00 1996\n", 836456400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + (c.args.empty() ? "typed " + testing::PrintToString(*c.input) : c.args[0]));
    test_support::scratch_dir dir;
    const auto result = talydate(dir, c.args, c.tz, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(c.stored));
  }
}

// A day or month outside its range is carried over into the next or an
// earlier month and stored so; standard error names the date as typed and
// the day stored, so that a typo does not silently skip months.
TEST(TalydateE2e, CarriedOverDateIsStoredAndTold) {
  struct carried_case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* tz;
    std::string stored_text;  // the date text of the day stored
    std::uint32_t stored;
    std::string told;  // "" when the date is a calendar date
  };
  const std::vector<carried_case> cases = {
      {{"13-40-96"},
       {},
       utc,
       "Sun Feb 09 00:00:00 1997",
       855446400,
       "13-40-96 is not a calendar date; stored Sun Feb 09 1997"},
      {{"02-30-96"},
       {},
       utc,
       "Fri Mar 01 00:00:00 1996",
       825638400,
       "02-30-96 is not a calendar date; stored Fri Mar 01 1996"},
      {{"13-01-96"},
       {},
       eastern,
       "Wed Jan 01 00:00:00 1997",
       852094800,
       "13-01-96 is not a calendar date; stored Wed Jan 01 1997"},
      {{"00-15-96"},
       {},
       utc,
       "Fri Dec 15 00:00:00 1995",
       818985600,
       "00-15-96 is not a calendar date; stored Fri Dec 15 1995"},
      {{"04-31-96"},
       {},
       eastern,
       "Wed May 01 01:00:00 1996",
       830926800,
       "04-31-96 is not a calendar date; stored Wed May 01 1996"},
      {{"02-29-97xyz"},
       {},
       utc,
       "Sat Mar 01 00:00:00 1997",
       857174400,
       "02-29-97 is not a calendar date; stored Sat Mar 01 1997"},
      {{},
       " 13-\n40-96\n",
       utc,
       "Sun Feb 09 00:00:00 1997",
       855446400,
       "13- 40-96 is not a calendar date; stored Sun Feb 09 1997"},
      // Leap days of the year rule's years are days.
      {{"02-29-96"}, {}, utc, "Thu Feb 29 00:00:00 1996", 825552000, ""},
      {{"02-29-00"}, {}, utc, "Tue Feb 29 00:00:00 2000", 951782400, ""},
      {{"12-31-79"}, {}, utc, "Sun Dec 31 00:00:00 2079", 3471206400u, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + (c.args.empty() ? "typed " + testing::PrintToString(*c.input) : c.args[0]));
    test_support::scratch_dir dir;
    const auto result = talydate(dir, c.args, c.tz, c.input);
    EXPECT_EQ(result.out, (c.input ? prompt : "") + "Stored time is: " + c.stored_text + "\n");
    EXPECT_EQ(result.err, c.told.empty() ? "" : "talydate: " + c.told + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(c.stored));
  }
}

// Only the first four bytes are replaced, in place. A talydate that emptied the file on opening it
// would lose the last two and fail here.
TEST(TalydateE2e, LongerHistoryFileKeepsItsTail) {
  test_support::scratch_dir dir;
  write_file(dir.file("conftaly.his"), six_bytes);
  const auto result = talydate(dir, {"01-15-05"}, utc);
  EXPECT_EQ(result.out, "Stored time is: Sat Jan 15 00:00:00 2005\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(1105747200) + "\xAA\xBB");
}

TEST(TalydateE2e, ReadOnlyHistoryFile) {
  // A user whom file modes do not stop, such as root, could write the file in spite of 0444, and
  // the failure looked for would not come about.
  if (!test_support::permissions_bind()) {
    GTEST_SKIP() << "file permissions do not bind here, so a read-only history file stays writable";
  }
  test_support::scratch_dir dir;
  write_file(dir.file("conftaly.his"), le32(836438400), 0444);
  // The date asked for differs from the one in the file, so the printed line tells which of the
  // two talydate shows after the failed write.
  const auto result = talydate(dir, {"01-15-05"}, utc, std::nullopt, true);
  // The line shows the value the file kept.
  EXPECT_EQ(result.out, "Stored time is: Thu Jul 04 00:00:00 1996\nError writing the history file\n");
  EXPECT_EQ(result.err, "talydate: conftaly.his: Permission denied\n");
  EXPECT_EQ(result.status, 8);
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(836438400));
}

// A date that cannot be read, or has a year in the wrong form, ends with status 1 and a pointer to
// the help; one that is read but out of range ends with status 2 and no error output.
TEST(TalydateE2e, RejectedDatesLeaveTheHistoryFile) {
  struct reject_case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string out;
    int status;
  };
  // The input ended on the prompt's line: a line end before the message.
  const std::string ended = prompt + "\n";
  // The line end in "ended" is expected where the input held nothing but white space; once part of
  // a date has been typed, the message follows the prompt directly. White space may follow a dash
  // but not precede it. The years beyond int start one past each limit, 2147483648 and
  // -2147483649, and 20 digits overflow 64 bits as well. Day 0 of January 1980 carries back to 31
  // December 1979, hence bad_range.
  const std::vector<reject_case> cases = {
      {"empty answer", {}, "\n", ended + bad_form, 1},
      {"input at its end", {}, "", ended + bad_form, 1},
      {"no input at all", {}, std::nullopt, ended + bad_form, 1},
      {"slashes", {"7/4/96"}, {}, bad_form, 1},
      {"two fields", {"07-04"}, {}, bad_form, 1},
      {"blank before a dash", {"07 -04-96"}, {}, bad_form, 1},
      {"empty argument", {""}, {}, bad_form, 1},
      {"typed slashes", {}, "7/4/96\n", prompt + bad_form, 1},
      {"empty lines only", {}, "\n\r\n \n", ended + bad_form, 1},
      {"input ends after two fields", {}, "\n07-04\n", prompt + bad_form, 1},
      {"line end before a dash", {}, "07\n-04-96\n", prompt + bad_form, 1},
      // A year of 100 and more that does not convert is a year written
      // with four digits.
      {"typed four-digit year", {}, "\n07-04-1996\n", prompt + bad_year, 1},
      {"four-digit year 1979", {"12-31-1979"}, {}, bad_year, 1},
      {"four-digit year 1996", {"07-04-1996"}, {}, bad_year, 1},
      {"year beyond int", {"07-04-2147483648"}, {}, bad_year, 1},
      {"year far beyond int", {"07-04-99999999999999999999"}, {}, bad_year, 1},
      {"year beyond int, negative", {"07-04--2147483649"}, {}, bad_year, 1},
      {"the day before 1980", {"01-00-80"}, {}, bad_range, 2},
  };
  for (const char* tz : {utc, eastern}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tz) + " " + c.what);
      // Both states matter: an existing file must keep its bytes, and a missing one must not come
      // into being. Creating the file before the date is checked would fail the second.
      for (bool with_history : {true, false}) {
        test_support::scratch_dir dir;
        if (with_history) write_file(dir.file("conftaly.his"), six_bytes);
        const auto result = talydate(dir, c.args, tz, c.input);
        EXPECT_EQ(result.out, c.out);
        // A date in a form not understood points at the usage text.
        EXPECT_EQ(result.err, c.status == 1 ? "talydate: see talydate --help\n" : "");
        EXPECT_EQ(result.status, c.status);
        if (with_history) {
          EXPECT_EQ(read_file(dir.file("conftaly.his")), six_bytes);
        } else {
          EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
        }
      }
    }
  }
}

TEST(TalydateE2e, HelpAndVersion) {
  test_support::scratch_dir first;
  const std::string help = talydate(first, {"--help"}, utc).out;
  EXPECT_TRUE(help.starts_with("Usage: talydate [mm-dd-yy]\n\nStores the start of that day")) << help;
  for (const char* name : {"\n  --help ", "\n  --version ", "\n  CONFTALY_LOCK_WAIT ", "\n  TZ "}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(help.ends_with("\nSee " + e2e::manual_name("talydate") + ".\n")) << help;
  for (const auto& [arg, out] : std::vector<std::pair<std::string, std::string>>{
           {"--help", help}, {"-h", help}, {"-?", help}, {"/?", help}, {"--version", "talydate 1.20\n"}}) {
    SCOPED_TRACE(arg);
    test_support::scratch_dir dir;
    const auto result = talydate(dir, {arg}, utc);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
  }
}

// Run where conftaly does not run, talydate still stores, and says so.
TEST(TalydateE2e, WarnsWhereNoDirectoryFileIs) {
  test_support::scratch_dir dir;
  // The job is built by hand because the talydate helper would prepare the directory and so remove
  // the warning. It sets no TZ, while the expected number is midnight UTC, so the test counts on
  // the program running in a zone that agrees with UTC in January.
  test_support::run_spec job;
  job.program = test_support::build_path("talydate");
  job.args = {"01-15-05"};
  job.cwd = dir.path();
  const auto result = test_support::run(job);
  EXPECT_EQ(result.out, "Stored time is: Sat Jan 15 00:00:00 2005\n");
  EXPECT_EQ(result.err, "talydate: no conftaly.dir here: conftaly may run in another directory\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(1105747200));
}

// Where the zone's data count winter as daylight time with a negative
// saving (Dublin's), the date is read by the wall clock, winter and summer;
// elsewhere a summer date stays midnight standard time.
TEST(TalydateE2e, ZoneWithANegativeSaving) {
  // Standard time here is IST, one hour ahead of UTC, and GMT is the "daylight" time from October
  // to March. Taking midnight in standard time in January would give 23:00 on the 14th by the
  // clock, so the winter case would fail.
  const char* const dublin = "IST-1GMT0,M10.5.0,M3.5.0/1";
  for (const auto& [date, out] :
       std::vector<std::pair<std::string, std::string>>{{"01-15-24", "Stored time is: Mon Jan 15 00:00:00 2024\n"},
                                                        {"07-04-24", "Stored time is: Thu Jul 04 00:00:00 2024\n"}}) {
    SCOPED_TRACE(date);
    test_support::scratch_dir dir;
    const auto result = talydate(dir, {date}, dublin);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.status, 0);
  }
}

// The date talydate stores is where the next conftaly report begins: runs up
// to 01:00 daylight time on 4 July 1996 (midnight standard time) are passed
// over, the later ones reported.
TEST(TalydateE2e, ConftalyReportsTheRunsAfterTheStoredDate) {
  test_support::scratch_dir dir;
  e2e::board b;
  b.groups = {{"alt.test", 15}};
  b.confs = {{1, "E-Mail"}, {15, "Testing"}};
  // The four counts differ so that the total shows which runs were taken: 3 is right, 203 would
  // mean that the run at exactly the stored time was counted, and 303 that the one before it was
  // too. The import names the conference, "Testing", yet belongs in the same row as the exports
  // for number 15.
  b.log = e2e::export_run("11:30 pm 07/03/96", {{15, 100}}) + e2e::export_run("01:00 am 07/04/96", {{15, 200}}) +
          e2e::export_run("01:01 am 07/04/96", {{15, 3}}) + e2e::import_run("10:00 pm 07/05/96", {{"Testing", 4}});
  e2e::write_board(dir, b);

  const auto stored = talydate(dir, {"07-04-96"}, eastern);
  // These stop the test at once, since the reports below mean nothing unless the date was stored.
  ASSERT_EQ(stored.status, 0);
  ASSERT_EQ(stored.out, "Stored time is: Thu Jul 04 01:00:00 1996\n");

  const auto report = e2e::run_conftaly(dir, {"-e1"}, eastern);
  // The report carries the date of the run itself, which changes, so it is masked before the
  // comparison. The row for 15 shows the group's name rather than the conference's.
  EXPECT_EQ(e2e::mask_report_date(report.out),
            "                     CONFTALY Version 1.20\n"
            "\n"
            "              Report date: mm/dd/yy at hh:mm \n"
            "\n"
            "  Summary of all wcUUCP events since Thu Jul 04 01:01:00 1996\n"
            "\n"
            "   No.                Conference                Export Import\n"
            "  ----- --------------------------------------- ------ ------\n"
            "      1 E-Mail                                      0      0\n"
            "     15 alt.test                                    3      4\n");
  EXPECT_EQ(report.status, 0);
  // The report moves the stored time on to the last run it covered: 22:00 daylight time is 02:00
  // UTC on 6 July, 50 hours after 836438400.
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(836618400));  // 07/05/96 22:00 EDT

  // Relies on the file the first report left. With the log unchanged no run is later than the
  // stored time, so conftaly says so and ends with status 11.
  const auto again = e2e::run_conftaly(dir, {"-e1"}, eastern);
  EXPECT_EQ(again.out,
            "\n\n    CONFTALY Version 1.20\n\n"
            "No new events were found since last execution\n"
            "Last captured event was Fri Jul 05 22:00:00 1996\n");
  EXPECT_EQ(again.status, 11);
}

}  // namespace
