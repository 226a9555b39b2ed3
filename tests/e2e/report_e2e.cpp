// The report conftaly prints for a board whose log exports and imports
// messages: header, table head and rows in every order, plain and coloured.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "board.h"

namespace {

using test_support::read_file;

// Three conferences: 12 rec.kites (Aerial Toys), 7 comp.lang.forth (Forth
// Programming) and the e-mail conference 2 (Electronic Mail).  The log
// exports 3 from 12 and 5 from 2, and imports 17 into Aerial Toys over two
// runs; the first new run starts on 12 March 1996 at 02:15.
e2e::board example_board() {
  e2e::board b;
  b.groups = {{"rec.kites", 12}, {"comp.lang.forth", 7}};
  b.confs = {{2, "Electronic Mail"}, {7, "Forth Programming"}, {12, "Aerial Toys"}};
  b.log = "Gateway log of the board\n" + e2e::export_run("02:15 am 03/12/96", {{12, 3}, {2, 5}}) +
          e2e::import_run("11:00 am 03/12/96", {{"Aerial Toys", 10}}) +
          e2e::import_run("03:40 pm 03/13/96", {{"Aerial Toys", 7}});
  return b;
}
constexpr std::uint32_t last_run = 826731600;  // 03/13/96 15:40 UTC

const std::string plain_header =
    "                     CONFTALY Version 1.20\n"
    "\n"
    "              Report date: mm/dd/yy at hh:mm \n"
    "\n"
    "  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n"
    "\n"
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n";
const std::string colour_header =
    "@02@                     CONFTALY Version 1.20\n"
    "\n"
    "@02@              Report date: mm/dd/yy at hh:mm \n"
    "\n"
    "@05@  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n"
    "\n"
    "@02@   No.                Conference                Export Import\n"
    "@05@  ----- --------------------------------------- ------ ------\n";

const std::string mail_row = "      2 Electronic Mail                             5      0\n";
const std::string forth_row = "      7 comp.lang.forth                             0      0\n";
const std::string kites_row = "     12 rec.kites                                   3     17\n";
const std::string forth_local = "      7 Forth Programming                           0      0\n";
const std::string kites_local = "     12 Aerial Toys                                 3     17\n";
const std::string colour_rows =
    "@07@      2 @03@Electronic Mail                        @03@     5 @05@     0\n"
    "@07@      7 @03@comp.lang.forth                        @03@     0 @05@     0\n"
    "@07@     12 @03@rec.kites                              @03@     3 @03@    17\n";

TEST(ReportE2e, ExampleInEveryForm) {
  struct form_case {
    std::vector<std::string> args;
    std::string report;
  };
  const std::string alphabetical = plain_header + mail_row + forth_row + kites_row;
  const std::string by_activity = plain_header + kites_row + mail_row + forth_row;
  const std::string local = plain_header + mail_row + forth_local + kites_local;
  const std::vector<form_case> cases = {
      {{"-e2"}, alphabetical},
      {{"-e2", "-sa"}, alphabetical},
      {{"-e2", "-sn"}, alphabetical},
      {{"-e2", "-sv"}, by_activity},
      {{"-e2", "-l"}, local},
      {{"-e2", "-c"}, colour_header + colour_rows},
      // The latest letter of -sa, -sn and -sv wins; any other letter is no
      // error and changes nothing.
      {{"-sv", "-sa", "-e2"}, by_activity},
      {{"-sa", "-sv", "-e2"}, by_activity},
      {{"-e2", "-sx"}, alphabetical},
      {{"-e2", "-s"}, alphabetical},
      {{"-e2", "-sab"}, alphabetical},
      {{"-e2", "-lx"}, local},
      {{"-cxyz", "-e2"}, colour_header + colour_rows},
      {{"-l", "-sv", "-e2"}, plain_header + kites_local + mail_row + forth_local},
      // -z leaves out the rows without traffic, then -mN keeps the first N
      // of what is left; the -m that sorts last wins.
      {{"-e2", "-z"}, plain_header + mail_row + kites_row},
      {{"-e2", "-m2"}, plain_header + mail_row + forth_row},
      {{"-e2", "-m1", "-z", "-sv"}, plain_header + kites_row},
      {{"-e2", "-m1", "-z"}, plain_header + mail_row},
      {{"-e2", "-z", "-m2"}, plain_header + mail_row + kites_row},
      {{"-e2", "-m3", "-m1"}, alphabetical},
      {{"-e2", "-m99999999999"}, alphabetical},
      {{"-e2", "-z", "-c"},
       colour_header + colour_rows.substr(0, colour_rows.find("@07@      7")) +
           colour_rows.substr(colour_rows.find("@07@     12"))},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    test_support::scratch_dir dir;
    e2e::write_board(dir, example_board());
    const auto result = e2e::run_conftaly(dir, c.args);
    EXPECT_EQ(e2e::mask_report_date(result.out), c.report);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.his")), test_support::le32(last_run));
  }
}

// The report date and time are the clock's when the run was made.
TEST(ReportE2e, ReportDateIsTheClock) {
  const auto clock = [] {
    const std::tm utc = e2e::utc_fields(std::time(nullptr));
    char text[64];
    std::strftime(text, sizeof text, "%m/%d/%y at %H:%M", &utc);
    return std::string(text);
  };
  test_support::scratch_dir dir;
  e2e::write_board(dir, example_board());
  const std::string before = clock();
  const auto result = e2e::run_conftaly(dir, {"-e2"});
  const std::string after = clock();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.out, m, std::regex("Report date: (.*) \n")));
  EXPECT_TRUE(m[1] == before || m[1] == after) << m[1] << " is neither " << before << " nor " << after;
}

// Counts wider than six columns push the rest of their row to the right.
TEST(ReportE2e, WideCounts) {
  test_support::scratch_dir dir;
  e2e::board b = example_board();
  b.groups.push_back({"rec.wide", 13});
  b.confs.push_back({13, "Wide"});
  b.log += e2e::export_run("04:00 pm 03/13/96", {{12, 999997}, {13, 1000000}}) +
           e2e::import_run("05:00 pm 03/13/96", {{"Forth", 1000000}, {"Wide", 1000000}});
  e2e::write_board(dir, b);
  const auto result = e2e::run_conftaly(dir, {"-e2"});
  EXPECT_EQ(e2e::mask_report_date(result.out), plain_header + mail_row +
                                                   "      7 comp.lang.forth                             0 1000000\n"
                                                   "     12 rec.kites                              1000000     17\n"
                                                   "     13 rec.wide                               1000000 1000000\n");
  EXPECT_EQ(result.status, 0);
}

// The three orders on a table where they all differ: an upper-case name
// first, a name before the longer names that begin with it, and conferences
// without messages last by activity.
TEST(ReportE2e, OrdersDiffer) {
  const std::string mail = "      5 Mail                                        0      2\n";
  const std::string misc = "     10 comp.os.misc                                0      0\n";
  const std::string os = "     20 comp.os                                     5      0\n";
  const std::string zeta = "     30 alt.zeta                                    1      0\n";
  const std::string header =
      "                     CONFTALY Version 1.20\n"
      "\n"
      "              Report date: mm/dd/yy at hh:mm \n"
      "\n"
      "  Summary of all wcUUCP events since Thu Mar 14 10:00:00 1996\n"
      "\n"
      "   No.                Conference                Export Import\n"
      "  ----- --------------------------------------- ------ ------\n";
  struct order_case {
    const char* option;
    std::string rows;
  };
  const std::vector<order_case> cases = {
      {"-sa", mail + zeta + os + misc},
      {"-sn", mail + misc + os + zeta},
      {"-sv", os + mail + zeta + misc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    test_support::scratch_dir dir;
    e2e::board b;
    b.groups = {{"alt.zeta", 30}, {"comp.os.misc", 10}, {"comp.os", 20}};
    b.confs = {{5, "Mail"}, {10, "OS Misc"}, {20, "OS"}, {30, "Zeta"}};
    b.log =
        e2e::export_run("10:00 am 03/14/96", {{30, 1}, {20, 5}}) + e2e::import_run("11:00 am 03/14/96", {{"Mail", 2}});
    e2e::write_board(dir, b);
    const auto result = e2e::run_conftaly(dir, {"-e5", c.option});
    EXPECT_EQ(e2e::mask_report_date(result.out), header + c.rows);
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace

namespace {

// With CONFTALY_SILENCE_DAYS, a run whose newest gateway run captured is
// older than that says so on standard error, after a report and after
// "nothing new" alike; standard output and the status are as without it.
TEST(ReportE2e, SilentGatewayIsTold) {
  const auto run = [](const test_support::scratch_dir& dir, const char* days) {
    test_support::run_spec job;
    job.program = test_support::build_path("conftaly");
    job.args = {"-e2"};
    job.cwd = dir.path();
    job.env = {{"CONFTALY_SILENCE_DAYS", days}};
    return test_support::run(job);
  };
  const std::string told =
      "conftaly: no gateway run for more than 2 days: the last one captured started Wed Mar 13 15:40:00 1996\n";
  test_support::scratch_dir plain;
  e2e::write_board(plain, example_board());
  const auto report = e2e::run_conftaly(plain, {"-e2"});
  const auto nothing_new = e2e::run_conftaly(plain, {"-e2"});
  for (const char* days : {"2", "0", "x"}) {
    SCOPED_TRACE(days);
    const std::string err = std::string(days) == "2" ? told : "";
    test_support::scratch_dir dir;
    e2e::write_board(dir, example_board());
    const auto first = run(dir, days);
    EXPECT_EQ(e2e::mask_report_date(first.out), e2e::mask_report_date(report.out));
    EXPECT_EQ(first.err, err);
    EXPECT_EQ(first.status, 0);
    const auto second = run(dir, days);
    EXPECT_EQ(second.out, nothing_new.out);
    EXPECT_EQ(second.err, err);
    EXPECT_EQ(second.status, 11);
  }
}

}  // namespace

namespace {

// With CONFTALY_LACKING=sysop the lines of conferences the board lacks go to
// standard error, and the report is the one without them; any other value
// leaves them in the report.
TEST(ReportE2e, LackingLinesForTheSysop) {
  e2e::board b = example_board();
  b.log += e2e::export_run("04:00 pm 03/13/96", {{99, 1}}) + e2e::import_run("05:00 pm 03/13/96", {{"Nowhere", 2}});
  const auto run = [&](const char* route) {
    test_support::scratch_dir dir;
    e2e::write_board(dir, b);
    test_support::run_spec job;
    job.program = test_support::build_path("conftaly");
    job.args = {"-e2", "-c"};
    job.cwd = dir.path();
    if (route != nullptr) job.env = {{"CONFTALY_LACKING", route}};
    return test_support::run(job);
  };
  const auto as_ever = run(nullptr);
  const std::string lines = "Couldn't locate conference 99\nCouldn't locate conference Nowhere\n";
  const std::size_t at = as_ever.out.find(lines);
  ASSERT_NE(at, std::string::npos) << as_ever.out;
  const auto sysop = run("sysop");
  EXPECT_EQ(e2e::mask_report_date(sysop.out),
            e2e::mask_report_date(as_ever.out.substr(0, at) + as_ever.out.substr(at + lines.size())));
  EXPECT_EQ(sysop.err, "conftaly: Couldn't locate conference 99\nconftaly: Couldn't locate conference Nowhere\n");
  EXPECT_EQ(sysop.status, 0);
  for (const char* route : {"bulletin", "Sysop", ""}) {
    const auto other = run(route);
    EXPECT_EQ(e2e::mask_report_date(other.out), e2e::mask_report_date(as_ever.out)) << route;
    EXPECT_EQ(other.err, "") << route;
  }
}

}  // namespace
