// End-to-end runs of the log scanner and the whole report run: conftaly is run
// on a small board whose WCUUCP.LOG holds the fragment under test, and the
// report, the exit status and the history file are compared byte for byte.
// The report date line is the clock's, so only its shape is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "board.h"
#include "hamboard.h"
#include "testsupport.h"

namespace {

using test_support::le32;

// Every run is on the ham board with its log fragment and history (t20
// before most runs); the report's head and rows are this file's, with the
// report date checked for its shape.
using e2e::banner;
using e2e::d1;
using e2e::d20;
using e2e::ham_board;
using e2e::s1;
using e2e::s2;
using e2e::t1;
using e2e::t2;
using e2e::t20;
using e2e::utc;

const std::string eastern = "EST5EDT,M4.1.0,M10.5.0";

// --- Expected output --------------------------------------------------------

const std::string report_date = "<report date>";

// The report date line stands for the clock: it must have its shape, and is
// then replaced by `report_date` so the rest compares byte for byte.
std::string without_clock(std::string out) {
  static const std::regex shape("              Report date: [0-9]{2}/[0-9]{2}/[0-9]{2} at [0-9]{2}:[0-9]{2} ");
  const std::size_t at = out.find("              Report date: ");
  if (at == std::string::npos) return out;
  const std::size_t end = out.find('\n', at);
  const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  EXPECT_TRUE(std::regex_match(line, shape)) << line;
  return out.replace(at, line.size(), report_date);
}

std::string header(const std::string& since) {
  return "                     CONFTALY Version 1.20\n\n" + report_date + "\n\n  Summary of all wcUUCP events since " +
         since + "\n\n";
}

std::string row(int number, const char* name, long long exported, long long imported) {
  char text[128];
  std::snprintf(text, sizeof text, "  %5d %-39s%6lld %6lld\n", number, name, exported, imported);
  return text;
}

struct tally {
  long long ex3 = 0;
  long long im3 = 0;
  long long ex12 = 0;
  long long im12 = 0;
};

// The table in the default order: E-Mail, alt.test, rec.radio.amateur.
std::string table(const tally& t) {
  return "   No.                Conference                Export Import\n"
         "  ----- --------------------------------------- ------ ------\n" +
         row(1, "E-Mail", 0, 0) + row(12, "alt.test", t.ex12, t.im12) + row(3, "rec.radio.amateur", t.ex3, t.im3);
}

std::string report(const std::string& since, const std::string& notes, const tally& t) {
  return header(since) + notes + table(t);
}

const std::string log_ended = "Couldn't process the log file\n";

// --- Log fragments ----------------------------------------------------------

using e2e::export_run;
using e2e::import_run;

std::string dashes(std::size_t n) { return std::string(n, '-'); }

// A line of `length` characters ending in the export run's last text.
std::string end_line(std::size_t length) { return dashes(length - 15) + "!!! End Of File\n"; }

// An export run at s1 whose closing line is `closing`, followed by a count
// that only an open run credits, then a run at s2.
std::string closing_test(const std::string& closing) {
  return "wcUUCP Starting Export " + s1 + "\nExported: 2 messages for conference (3)\n" + closing +
         "Exported: 4 messages for conference (3)\n!!! End Of File\n" + export_run(s2, {{3, 8}});
}

// A single start line and its run, for the date texts of time stamps.
std::string one_run(const std::string& stamp) { return export_run(stamp, {}); }

const std::string import_prefix = "*** Imported 1 messages into conference: ";

// One log fragment and what it does.  No log: the board has no WCUUCP.LOG.
// No history (before or after): there is no history file.
struct log_case {
  std::string name;
  std::optional<std::string> log;  // "\n" is written as CR LF
  std::optional<std::string> history;
  int status;
  std::string out;
  std::optional<std::string> history_after;
  std::string tz = "UTC0";
  std::string err = "";  // a clean run writes nothing on standard error
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const log_case& c, std::ostream* os) { *os << c.name; }

const std::nullopt_t none = std::nullopt;

// What standard error tells of a scan that stopped at the start line on
// `line` though more gateway runs follow it.
std::string stalled_at(int line) {
  return "conftaly: board/WCUUCP.LOG: line " + std::to_string(line) +
         ": start line whose time stamp cannot be read; no later gateway run is reported\n";
}

std::vector<log_case> log_cases() {
  const std::string cut = std::string(95 - import_prefix.size(), 'Z');
  const std::string open1 = "wcUUCP Starting Export " + s1 + "\n";
  return {
      // name, log, history before, status, output, history after
      {"NoNewRunKeepsHistory", export_run(s1, {{3, 5}}) + export_run("09:00 pm 03/14/94", {{3, 1}}), le32(t1), 11,
       banner(d1), le32(t1)},
      {"NoStartLineCreatesZeroHistory", "Gateway log opened by wcUUCP setup\nExported: 5 messages for conference (3)\n",
       none, 11, banner("Thu Jan 01 00:00:00 1970"), le32(0)},
      {"StartLineWithoutKind",
       "wcUUCP Starting 10:15 pm 03/14/94\nExported: 5 messages for conference (3)\n!!! End Of File\n" +
           export_run(s2, {{3, 2}}),
       le32(t20), 0, header(d1) + banner(d20) + table({2, 0, 0, 0}), le32(t2)},
      {"LogEndsInsideRun", open1 + "Exported: 5 messages for conference (99)\n", le32(t20), 2,
       header(d1) + "Couldn't locate conference 99\n" + log_ended, le32(t20)},
      {"NoLog", none, none, 10, "Couldn't load the log file\n", none, "UTC0",
       "conftaly: board/WCUUCP.LOG: No such file or directory\n"},
      {"StampNotConvertingEndsScan",
       export_run(s1, {{3, 2}}) + export_run("10:15 pm 01/00/80", {{3, 4}}) + export_run(s2, {{3, 8}}), none, 0,
       report(d1, "", {2, 0, 0, 0}), le32(t1), "UTC0", stalled_at(4)},
      {"StartLineWithoutColonEndsScan",
       export_run(s1, {{3, 2}}) + export_run("at ten pm", {{3, 4}}) + export_run(s2, {{3, 8}}), none, 0,
       report(d1, "", {2, 0, 0, 0}), le32(t1), "UTC0", stalled_at(4)},
      {"ColonInFirstTwoCharactersEndsScan",
       export_run(s1, {{3, 2}}) + " :wcUUCP Starting Export " + s2 + "\n!!! End Of File\n" +
           export_run("11:30 pm 03/14/94", {{3, 8}}),
       none, 0, report(d1, "", {2, 0, 0, 0}), le32(t1), "UTC0", stalled_at(4)},
      // Pieces of 95 characters: a line of 94 or 95 holds its closing text
      // whole; in one of 96 the text is split and the run goes on.
      {"Line94EndsRun", closing_test(end_line(94)), none, 0, report(d1, "", {10, 0, 0, 0}), le32(t2)},
      {"Line95EndsRun", closing_test(end_line(95)), none, 0, report(d1, "", {10, 0, 0, 0}), le32(t2)},
      {"Line96SplitsClosingText", closing_test(end_line(96)), none, 0, report(d1, "", {14, 0, 0, 0}), le32(t2)},
      {"KeywordSplitBetweenPieces", open1 + dashes(90) + "Exported: 5 messages for conference (3)\n!!! End Of File\n",
       none, 0, report(d1, "", {}), le32(t1)},
      // The "(" of the first piece is not the one of the second.
      {"CountLineKeywordInSecondPiece",
       open1 + "(12)" + dashes(91) + "Exported: 5 messages for conference (3)\n!!! End Of File\n", none, 0,
       report(d1, "", {5, 0, 0, 0}), le32(t1)},
      {"ParenBeforeExported", open1 + "(12) Exported: 5 messages for conference (3)\n!!! End Of File\n", none, 0,
       report(d1, "", {0, 0, 5, 0}), le32(t1)},
      {"EndOfFileAndExportedOnOneLine", closing_test("Exported: 5 messages for conference (3) !!! End Of File\n"), none,
       0, report(d1, "", {10, 0, 0, 0}), le32(t2)},
      {"TwelveAm", one_run("12:05 am 03/15/94"), none, 0, report("Tue Mar 15 00:05:00 1994", "", {}),
       le32(utc(1994, 3, 15, 0, 5))},
      {"TwelvePm", one_run("12:05 pm 03/15/94"), none, 0, report("Tue Mar 15 12:05:00 1994", "", {}),
       le32(utc(1994, 3, 15, 12, 5))},
      {"OneDigitHourPm", one_run(" 1:05 pm 03/15/94"), none, 0, report("Tue Mar 15 13:05:00 1994", "", {}),
       le32(utc(1994, 3, 15, 13, 5))},
      {"UpperCasePmIsAm", one_run("1:05 PM 03/15/94"), none, 0, report("Tue Mar 15 01:05:00 1994", "", {}),
       le32(utc(1994, 3, 15, 1, 5))},
      {"Year05", one_run("10:15 pm 03/15/05"), none, 0, report("Tue Mar 15 22:15:00 2005", "", {}),
       le32(utc(2005, 3, 15, 22, 15))},
      {"Year79", one_run("10:15 pm 12/31/79"), none, 0, report("Sun Dec 31 22:15:00 2079", "", {}),
       le32(utc(2079, 12, 31, 22, 15))},
      {"Year80Midnight", one_run("12:00 am 01/01/80"), none, 0, report("Tue Jan 01 00:00:00 1980", "", {}),
       le32(utc(1980, 1, 1, 0, 0))},
      {"JulyIsDaylightTime", export_run("10:15 pm 07/04/94", {{3, 1}}), none, 0,
       report("Mon Jul 04 22:15:00 1994", "", {1, 0, 0, 0}), le32(utc(1994, 7, 5, 2, 15)), eastern},
      {"TwoRunsInOneMinute", export_run(s1, {{3, 5}}) + import_run(s1, {{"Ham Radio", 7}}) + export_run(s1, {{3, 9}}),
       none, 0, report(d1, "", {5, 0, 0, 0}), le32(t1)},
      {"RunEarlierThanOneTaken",
       export_run(s1, {{3, 5}}) + export_run("09:00 pm 03/14/94", {{3, 7}}) + export_run(s2, {{3, 1}}), le32(t20), 0,
       report(d1, "", {6, 0, 0, 0}), le32(t2)},
      // Without its last line the export run swallows the next runs' start
      // lines and "Exported:" lines up to the next "!!! End Of File".
      {"ExportRunMissingLastLine",
       open1 + "Exported: 5 messages for conference (3)\n" + import_run(s2, {{"Ham Radio", 2}}) +
           "Exported: 3 messages for conference (12)\n" + export_run("11:30 pm 03/14/94", {{12, 4}}) +
           import_run("11:45 pm 03/14/94", {{"Ham Radio", 6}}),
       none, 0, report(d1, "", {5, 6, 7, 0}), le32(utc(1994, 3, 14, 23, 45))},
      {"ExportRunNeverEnds", open1 + "Exported: 5 messages for conference (3)\n" + import_run(s2, {{"Ham Radio", 2}}),
       none, 2, header(d1) + log_ended, none},
      {"CtrlZEndsLog", export_run(s1, {{3, 5}}) + "\x1A" + export_run(s2, {{3, 7}}), none, 0,
       report(d1, "", {5, 0, 0, 0}), le32(t1)},
      {"ImportAndExportIsExportRun",
       "wcUUCP Starting Import Export " + s1 + "\n*** Imported 4 messages into conference: Ham Radio\n" +
           "Import Rate: 3 per minute\nExported: 5 messages for conference (3)\n!!! End Of File\n",
       none, 0, report(d1, "", {5, 0, 0, 0}), le32(t1)},
      // 4294967308 and 18446744073709551628 are 2^32 + 12 and 2^64 + 12.  A
      // name cut by the piece's end, and an empty one, have no line end.
      {"NotFoundNumbersAndNames",
       open1 +
           "Exported: 1 messages for conference (70000)\n"
           "Exported: 2 messages for conference (4294967308)\n"
           "Exported: 3 messages for conference (18446744073709551628)\n"
           "Exported: 4 messages for conference (1234567890123456789012345)\n"
           "!!! End Of File\nwcUUCP Starting Import " +
           s2 + "\n" + import_prefix + "Nowhere\n" + import_prefix + cut + "Radio\n" +
           import_prefix.substr(0, import_prefix.size() - 1) + "\nImport Rate: 3 per minute\n",
       none, 0,
       header(d1) +
           "Couldn't locate conference 70000\n"
           "Couldn't locate conference 4294967308\n"
           "Couldn't locate conference 18446744073709551628\n"
           "Couldn't locate conference 1234567890123456789012345\n"
           "Couldn't locate conference Nowhere\n"
           "Couldn't locate conference " +
           cut + "Couldn't locate conference " + table({}),
       le32(t2)},
      // Lines that lack a value, or whose keyword ends its piece, credit
      // nothing and print nothing.
      {"CountLinesWithoutValues",
       open1 +
           "Exported: messages for conference (3)\n"
           "Exported: 5 messages for conference 3\n"
           "Exported: 5 messages for conference (x3)\n"
           "(3)" +
           dashes(95 - 3 - 9) + "Exported: 5 messages\n!!! End Of File\nwcUUCP Starting Import " + s2 +
           "\n*** Imported messages into conference: Ham Radio\n"
           "*** Imported 5 messages into Ham Radio\n" +
           dashes(95 - 40) + "*** Imported 5 messages into conference: Ham Radio\n" + "conference: Ham Radio " +
           dashes(95 - 22 - 12) + "*** Imported 5 messages\nImport Rate: 3 per minute\n",
       none, 0, report(d1, "", {}), le32(t2)},
      {"HistoryAllBitsSet", export_run(s1, {{3, 5}}), le32(0xFFFFFFFFu), 11, banner("Sun Feb 07 06:28:15 2106"),
       le32(0xFFFFFFFFu)},
      {"HistoryOfTwoBytes", "Gateway log opened by wcUUCP setup\n", std::string("\x34\x12", 2), 11,
       banner("Thu Jan 01 01:17:40 1970"), std::string("\x34\x12\0\0", 4)},
  };
}

class LogScanFragment : public testing::TestWithParam<log_case> {};

TEST_P(LogScanFragment, ReportStatusAndHistory) {
  const log_case& c = GetParam();
  test_support::scratch_dir dir;
  e2e::board b = ham_board(c.log.value_or(""), c.history);
  b.with_log = c.log.has_value();
  e2e::write_board(dir, b);
  const test_support::run_result r = e2e::run_conftaly(dir, {"-e1"}, c.tz);
  EXPECT_EQ(without_clock(r.out), c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  const std::string his = dir.file("conftaly.his");
  if (c.history_after) {
    ASSERT_TRUE(test_support::exists(his));
    EXPECT_EQ(test_support::read_file(his), *c.history_after);
  } else {
    EXPECT_FALSE(test_support::exists(his));
  }
}

INSTANTIATE_TEST_SUITE_P(Log, LogScanFragment, testing::ValuesIn(log_cases()),
                         [](const testing::TestParamInfo<log_case>& info) { return info.param.name; });

// --- The worked example and the runs around it ------------------------------

// Under the eastern rule, 14 March 1994 is standard time.
const std::uint32_t worked_before = utc(1994, 3, 15, 1, 0);  // 20:00 local
const std::uint32_t worked_after = utc(1994, 3, 15, 5, 5);   // 00:05 local on 15 March

const std::string worked_log =
    "wcUUCP Starting Export 07:30 pm 03/14/94\n"
    "Exported: 4 messages for conference (3)\n"
    "!!! End Of File\n"
    "wcUUCP Starting Export 10:15 pm 03/14/94\n"
    "Exported: 12 messages for conference (3)\n"
    "Exported: 2 messages for conference (99)\n"
    "!!! End Of File\n"
    "wcUUCP Starting Import 10:15 pm 03/14/94\n"
    "*** Imported 5 messages into conference: Ham Radio\n"
    "Import Rate: 3 per minute\n"
    "wcUUCP Starting Import 12:05 am 03/15/94\n"
    "*** Imported 7 messages into conference: Ham Radio\n"
    "Import Rate: 3 per minute\n";

const std::string worked_report =
    "                     CONFTALY Version 1.20\n"
    "\n" +
    report_date +
    "\n"
    "\n"
    "  Summary of all wcUUCP events since Mon Mar 14 22:15:00 1994\n"
    "\n"
    "Couldn't locate conference 99\n"
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n"
    "      1 E-Mail                                      0      0\n"
    "     12 alt.test                                    0      0\n"
    "      3 rec.radio.amateur                          12      7\n";

test_support::run_spec worked_job(const test_support::scratch_dir& dir, test_support::run_spec::out_mode mode,
                                  bool unprivileged = false) {
  test_support::run_spec job;
  job.program = test_support::build_path("conftaly");
  job.args = {"-e1"};
  job.cwd = dir.path();
  job.env = {{"TZ", eastern}};
  job.stdout_mode = mode;
  job.unprivileged = unprivileged;
  return job;
}

TEST(LogScanWorkedExample, ReportHistoryAndSecondRun) {
  test_support::scratch_dir dir;
  e2e::write_board(dir, ham_board(worked_log, le32(worked_before)));
  const test_support::run_result first = e2e::run_conftaly(dir, {"-e1"}, eastern);
  EXPECT_EQ(without_clock(first.out), worked_report);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("conftaly.his")), le32(worked_after));

  const test_support::run_result second = e2e::run_conftaly(dir, {"-e1"}, eastern);
  EXPECT_EQ(second.out, banner("Tue Mar 15 00:05:00 1994"));
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 11);
  EXPECT_EQ(test_support::read_file(dir.file("conftaly.his")), le32(worked_after));
}

// A report that cannot be written is reported on stderr, and the history
// file goes back to its value before the run so the next run reports the
// same gateway runs again.
TEST(LogScanWorkedExample, UnwritableOutputPutsHistoryBack) {
  using mode = test_support::run_spec::out_mode;
  for (const mode m : {mode::closed_pipe, mode::dev_full}) {
    for (const bool present : {true, false}) {
      SCOPED_TRACE(std::string(m == mode::closed_pipe ? "closed pipe" : "/dev/full") +
                   (present ? ", history present" : ", no history"));
      test_support::scratch_dir dir;
      const std::optional<std::string> before = present ? std::optional(le32(worked_before)) : std::nullopt;
      e2e::write_board(dir, ham_board(worked_log, before));
      const test_support::run_spec job = worked_job(dir, m);
      if (!e2e::runnable(job, m == mode::closed_pipe ? "the report to a closed pipe" : "the report to /dev/full"))
        continue;
      const test_support::run_result r = test_support::run(job);
      EXPECT_EQ(r.err, "Couldn't write the report\n");
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 14);
      const std::string his = dir.file("conftaly.his");
      if (present) {
        EXPECT_EQ(test_support::read_file(his), *before);
        const test_support::run_result again = e2e::run_conftaly(dir, {"-e1"}, eastern);
        EXPECT_EQ(without_clock(again.out), worked_report);
        EXPECT_EQ(again.status, 0);
      } else if (test_support::exists(his)) {
        EXPECT_EQ(test_support::read_file(his), le32(0));
      }
    }
  }
}

TEST(LogScanWorkedExample, ReadOnlyHistoryGivesMessage8) {
  if (!test_support::permissions_bind()) GTEST_SKIP() << "file permissions do not bind here";
  test_support::scratch_dir dir;
  e2e::write_board(dir, ham_board(worked_log, std::nullopt));
  test_support::write_file(dir.file("conftaly.his"), le32(worked_before), 0444);
  const test_support::run_result r =
      test_support::run(worked_job(dir, test_support::run_spec::out_mode::capture, true));
  std::string expected = worked_report;
  const std::string table_head = "   No.";
  expected.insert(expected.find(table_head), "Error writing the history file\n");
  EXPECT_EQ(without_clock(r.out), expected);
  EXPECT_EQ(r.err, "conftaly: conftaly.his: Permission denied\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("conftaly.his")), le32(worked_before));
}

}  // namespace
