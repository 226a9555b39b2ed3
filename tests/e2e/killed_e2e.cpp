// Runs that end at the worst moment, end to end through the fault injector
// (tests/support/faultshim.cpp): a run killed right before any one of the
// calls a clean run makes, and then run again, must have left the history
// file whole, old or new, and must never have let it move past a report
// that was not delivered.  Besides: the case-blind lookup of the board's
// files failing, a list file that seems to end partway, and an allocation
// that fails while the table is loaded.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "hamboard.h"

namespace {

using test_support::crlf;
using test_support::le32;
using test_support::read_file;
using test_support::scratch_dir;

// --- The board and what it reports -----------------------------------------

using namespace e2e::ham;

// The whole report of two_block_board(), its report date masked.
const std::string two_block_report =
    header(d1) + "Couldn't locate conference 99\nCouldn't locate conference Nowhere\n" + table_head +
    row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 5, 7);

#ifdef _WIN32
constexpr int kill_signal = 9;  // never seen: the injector is Linux's
#else
constexpr int kill_signal = SIGKILL;
#endif

// --- The injector's counts ---------------------------------------------------

using call_counts = std::map<std::string, long>;

// What the injector wrote at the program's exit; empty when it wrote nothing.
call_counts read_counts(const std::string& path) {
  call_counts calls;
  if (!test_support::exists(path)) return calls;
  std::istringstream lines(read_file(path));
  std::string call;
  for (long n = 0; lines >> call >> n;) calls[call] = n;
  std::filesystem::remove(path);
  return calls;
}

test_support::run_spec job_in(const scratch_dir& dir, const std::string& program,
                              const std::vector<std::string>& args) {
  test_support::run_spec job;
  job.program = test_support::build_path(program.c_str());
  job.args = args;
  job.cwd = dir.path();
  job.timeout_ms = 5000;
  return job;
}

// --- A run killed at each call ----------------------------------------------

// One program run on a fresh directory, killed in turn right before each call
// of each kind that the clean run makes (NAME "*": every file, standard
// output among them), and the directory looked at afterwards.
struct kill_case {
  std::string name;
  std::function<void(const scratch_dir&)> prepare;
  std::string program;
  std::vector<std::string> args;
  std::string clean_out;  // what a run that is not killed prints
  // Looks at the directory after the killed run; true when the history
  // holds the run's new value.
  std::function<bool(const scratch_dir&, const test_support::run_result&)> check;
};

void PrintTo(const kill_case& c, std::ostream* os) { *os << c.name; }

// The history file's bytes, which must be one of these whole values.
std::string whole_history(const scratch_dir& dir, const std::vector<std::string>& values) {
  const std::string his = dir.file("conftaly.his");
  if (!test_support::exists(his)) {
    ADD_FAILURE() << "conftaly.his is gone";
    return "";
  }
  const std::string bytes = read_file(his);
  EXPECT_EQ(bytes.size(), 4u) << "a torn history file";
  EXPECT_TRUE(std::find(values.begin(), values.end(), bytes) != values.end()) << "history holds neither value";
  return bytes;
}

std::vector<kill_case> kill_cases() {
  std::vector<kill_case> cases;
  {
    kill_case c;
    c.name = "Report";
    c.prepare = [](const scratch_dir& dir) { e2e::write_board(dir, two_block_board()); };
    c.program = "conftaly";
    c.args = {"-e1"};
    c.clean_out = two_block_report;
    c.check = [](const scratch_dir& dir, const test_support::run_result& killed_run) {
      const std::string his = whole_history(dir, {le32(t20), le32(t2)});
      // The history moved on only after the report was out whole.
      if (his == le32(t2)) {
        EXPECT_EQ(e2e::mask_report_date(killed_run.out), two_block_report) << "history stored, report not delivered";
      }
      // The next run reports what the killed one did not: every gateway run
      // is reported at least once.
      const test_support::run_result next = test_support::run(job_in(dir, "conftaly", {"-e1"}));
      EXPECT_EQ(next.signal, 0);
      EXPECT_EQ(next.err, "");
      if (his == le32(t2)) {
        EXPECT_EQ(next.status, 11);
        EXPECT_EQ(next.out, banner(d2));
      } else {
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(e2e::mask_report_date(next.out), two_block_report);
      }
      EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t2));
      EXPECT_EQ(read_file(dir.file("conftaly.dir")), e2e::board_dir_file());
      return his == le32(t2);
    };
    cases.push_back(c);
  }
  {
    // With the ledger: its rows are there only with the report delivered,
    // and never twice, whatever call the run died at.
    kill_case c;
    c.name = "ReportWithLedger";
    c.prepare = [](const scratch_dir& dir) { e2e::write_board(dir, two_block_board()); };
    c.program = "conftaly";
    c.args = {"-e1", "-t"};
    c.clean_out = two_block_report;
    c.check = [](const scratch_dir& dir, const test_support::run_result& killed_run) {
      const std::string ledger =
          "from,to,number,conference,exported,imported,export_runs,import_runs\r\n"
          "1994-03-14T20:00:00+00:00,1994-03-14T23:00:00+00:00,3,Ham Radio,5,7,,\r\n"
          "1994-03-14T20:00:00+00:00,1994-03-14T23:00:00+00:00,,,,,1,1\r\n";
      const std::string his = whole_history(dir, {le32(t20), le32(t2)});
      const std::string csv = dir.file("conftaly.csv");
      const std::string rows = test_support::exists(csv) ? read_file(csv) : "";
      EXPECT_TRUE(rows.empty() || rows == ledger) << rows;
      if (rows == ledger || his == le32(t2)) {
        EXPECT_EQ(e2e::mask_report_date(killed_run.out), two_block_report)
            << "ledger or history moved, report not delivered";
      }
      const test_support::run_result next = test_support::run(job_in(dir, "conftaly", {"-e1", "-t"}));
      EXPECT_EQ(next.signal, 0);
      EXPECT_EQ(next.status, his == le32(t2) ? 11 : 0);
      // Whatever happened, the period is in the ledger once.
      EXPECT_EQ(read_file(csv), ledger);
      EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t2));
      return his == le32(t2);
    };
    cases.push_back(c);
  }
  {
    kill_case c;
    c.name = "Talydate";
    c.prepare = [](const scratch_dir& dir) {
      test_support::write_file(dir.file("conftaly.his"), le32(t2));
      e2e::as_conftaly_dir(dir);
    };
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.clean_out = "Stored time is: Sat Jan 15 00:00:00 2005\n";
    c.check = [](const scratch_dir& dir, const test_support::run_result& killed_run) {
      const std::string his = whole_history(dir, {le32(t2), le32(1105747200)});
      // The line tells of a store that was made.
      if (killed_run.out == "Stored time is: Sat Jan 15 00:00:00 2005\n") {
        EXPECT_EQ(his, le32(1105747200));
      }
      return his == le32(1105747200);
    };
    cases.push_back(c);
  }
  return cases;
}

class KilledRun : public testing::TestWithParam<kill_case> {};

TEST_P(KilledRun, AtEveryCallLeavesAWholeHistory) {
  const kill_case& c = GetParam();
  // A checker finds nothing here that the clean runs do not show it, and a
  // hundred and more runs under it take minutes.
  if (std::getenv("CONFTALY_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "NOTE: not run under a checker (CONFTALY_TEST_WRAPPER): the clean runs are checked elsewhere";
  }
  test_support::run_spec probe;
  test_support::inject_fault(probe, "open:*:0:EIO");
  E2E_SKIP_UNLESS_RUNNABLE(probe);
  scratch_dir notes;  // outside the run's directory, so the run never sees it
  const std::string counts_file = notes.file("counts");

  call_counts calls;
  {
    scratch_dir dir;
    c.prepare(dir);
    test_support::run_spec job = job_in(dir, c.program, c.args);
    test_support::inject_fault(job, "open:*:0:EIO", counts_file);
    const test_support::run_result r = test_support::run(job);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(e2e::mask_report_date(r.out), c.clean_out);
    ASSERT_EQ(r.err, "");
    calls = read_counts(counts_file);
    ASSERT_FALSE(calls.empty()) << "the injector wrote no counts";
  }
  int killed = 0;
  std::map<bool, int> moved;  // kills after which the history held the new value (true) or the old
  for (const auto& [call, count] : calls) {
    for (long nth = 1; nth <= count && !HasFailure(); ++nth) {
      const std::string fault = call + ":*:" + std::to_string(nth) + ":KILL";
      SCOPED_TRACE(fault);
      scratch_dir dir;
      c.prepare(dir);
      test_support::run_spec job = job_in(dir, c.program, c.args);
      test_support::inject_fault(job, fault);
      const test_support::run_result r = test_support::run(job);
      ASSERT_FALSE(r.timed_out);
      const bool was_killed = r.signal == kill_signal;
      if (was_killed) {
        ++killed;
      } else {
        // A run that made fewer such calls than the counted one ended cleanly.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(e2e::mask_report_date(r.out), c.clean_out);
        EXPECT_EQ(r.err, "");
      }
      ++moved[c.check(dir, r)];
    }
  }
  EXPECT_GT(killed, 0);
  // The kills fall on both sides of the store.
  EXPECT_GT(moved[false], 0);
  EXPECT_GT(moved[true], 0);
}

INSTANTIATE_TEST_SUITE_P(Killed, KilledRun, testing::ValuesIn(kill_cases()),
                         [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

// --- The case-blind lookup failing --------------------------------------------

// One board file spelled otherwise on disk than the program asks for it, so
// that it is looked up case-blind, and one call of that lookup failing.
struct lookup_case {
  std::string name;
  std::string asked;    // the path the program opens, as conftaly.dir gives it
  std::string on_disk;  // the file's name in the board folder
  std::string fault;
  int status = 0;
  std::string out;
  std::optional<std::string> cfg;
  std::uint32_t history = t20;
};

void PrintTo(const lookup_case& c, std::ostream* os) { *os << c.name; }

std::vector<lookup_case> lookup_cases() {
  struct file_case {
    std::string file;  // for the case's name
    std::string asked;
    std::string on_disk;
    int status;
    std::string out;
    std::optional<std::string> cfg;
    std::uint32_t history;
  };
  // Not knowing whether a board's file is there loads no table: taken for
  // absent, it would drop the counts of its conferences.  The log is asked
  // for in capitals: on disk it is in small letters.
  const std::string load_failed = "Couldn't load configuration file\n";
  const std::vector<file_case> files = {
      {"Confdesc", "board/confdesc.dat", "CONFDESC.DAT", 1, load_failed, std::nullopt, t20},
      {"Newsgrps", "board/newsgrps.dat", "NEWSGRPS.DAT", 1, load_failed, std::nullopt, t20},
      {"Log", "board/WCUUCP.LOG", "wcuucp.log", 10, "Couldn't load the log file\n", ham_cfg, t20},
  };
  std::vector<lookup_case> cases;
  for (const file_case& f : files) {
    // The lstat of the exact spelling; the board folder, opened and read
    // for this file's lookup alone (the other files are spelled as asked).
    for (const auto& [call, fault] : std::vector<std::pair<std::string, std::string>>{
             {"Stat", "stat:" + f.asked + ":1:EIO"},
             {"Opendir", "opendir:board:1:EIO"},
             {"Readdir", "readdir:board:1:EIO"},
         }) {
      lookup_case c;
      c.name = f.file + call;
      c.asked = f.asked;
      c.on_disk = f.on_disk;
      c.fault = fault;
      c.status = f.status;
      c.out = f.out;
      c.cfg = f.cfg;
      c.history = f.history;
      cases.push_back(c);
    }
  }
  return cases;
}

class FailedLookup : public testing::TestWithParam<lookup_case> {};

TEST_P(FailedLookup, IsAFailureToOpen) {
  const lookup_case& c = GetParam();
  const auto respelled = [&c](const scratch_dir& dir) {
    e2e::write_board(dir, ham_board());
    const std::string folder = dir.file(e2e::board_folder) + "/";
    std::filesystem::rename(folder + c.asked.substr(c.asked.find('/') + 1), folder + c.on_disk);
  };
  scratch_dir dir;
  respelled(dir);
  test_support::run_spec job = job_in(dir, "conftaly", {"-e1"});
  test_support::inject_fault(job, c.fault);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  // Without the fault the lookup finds the file: the clean report.
  {
    scratch_dir clean;
    respelled(clean);
    const test_support::run_result r = e2e::run_conftaly(clean, {"-e1"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
  }
  const test_support::run_result r = test_support::run(job);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(e2e::mask_report_date(r.out), c.out);
  EXPECT_EQ(r.err, cause(c.asked, "Input/output error"));
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(c.history));
  if (c.cfg) {
    EXPECT_EQ(read_file(dir.file("conftaly.cfg")), *c.cfg);
  }
}

INSTANTIATE_TEST_SUITE_P(Lookup, FailedLookup, testing::ValuesIn(lookup_cases()),
                         [](const testing::TestParamInfo<lookup_case>& info) { return info.param.name; });

// --- Two loads that end early ------------------------------------------------

TEST(ListFileCut, EndingPartwaySaysSo) {
  // More than the 16 KiB the text reader reads at a time, so that a second
  // read that finds nothing makes the list end inside an entry: after
  // "12", "alt.group608" of the 612th, without its line end.
  e2e::board b = ham_board();
  for (int i = 0; i < 1000; ++i) b.groups.push_back({"alt.group" + std::to_string(i), 12});
  scratch_dir dir;
  e2e::write_board(dir, b);
  test_support::run_spec job = job_in(dir, "conftaly", {"-e1"});
  test_support::inject_fault(job, "read:conftaly.cfg:2:EOF");
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  // The entry cut short lacks its conference name, and the list its other
  // 391 entries.  Nothing failed: no cause.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Conference name missing in the configuration file\n"
            "Couldn't read back the configuration file\n" +
                load_failed);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t20));
  // The list file itself was written whole.
  const std::string cfg = read_file(dir.file("conftaly.cfg"));
  EXPECT_EQ(cfg.substr(0, 6), "1003\r\n");
  EXPECT_EQ(cfg.substr(16384 - 16, 20), "12\r\nalt.group608\r\nTe");
}

TEST(TableAllocation, FailingSaysInsufficientSpace) {
  // 30,003 entries: the table alone takes a few MB, and it is the first
  // thing of the run that needs 2,000,000 bytes at once.
  e2e::board b = ham_board();
  std::string records;
  for (const e2e::newsgroup& g : b.groups) records += test_support::newsgrp_record(g.name, g.conference);
  for (int i = 0; i < 30000; ++i) records += test_support::newsgrp_record("alt.many", 12);
  b.newsgrps_bytes = records;
  scratch_dir dir;
  e2e::write_board(dir, b);
  scratch_dir notes;
  const std::string counts_file = notes.file("counts");
  test_support::run_spec job = job_in(dir, "conftaly", {"-e1"});
  test_support::inject_fault(job, "new:2000000:1:ENOMEM", counts_file);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  const call_counts calls = read_counts(counts_file);
  // A checker's or sanitizer's own operator new that comes before the
  // injector's: no allocation can be failed from here.
  if (calls.count("new") == 0 || calls.at("new") == 0) {
    GTEST_SKIP() << "NOTE: not run on this system: needs the fault injector's operator new (a checker or sanitizer "
                    "replaces it)";
  }
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Insufficient space\n" + load_failed);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t20));
  EXPECT_EQ(read_file(dir.file("conftaly.cfg")).substr(0, 7), "30003\r\n");
}

}  // namespace
