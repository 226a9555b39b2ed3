// Runs that overlap in one directory: two nightly reports started by two
// cron lines at once, talydate typed by the sysop while the report runs, and
// a run that finds the directory taken for longer than it may wait.  Runs in
// one directory take turns by a lock on conftaly.lck, so each outcome must be
// one that the runs give one after the other, never a report of gateway runs
// that the other run already reported, nor a half-written file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "board.h"
#include "hamboard.h"

namespace {

using test_support::crlf;
using test_support::le32;
using test_support::read_file;
using test_support::run_result;
using test_support::run_spec;
using test_support::scratch_dir;

// From the ham board: the export run's stamp and date, utc() and the
// report's texts.  The board here is its own: a log that takes a while to
// scan, the import run two days later, and a second e-mail conference.
using e2e::banner;
using e2e::d1;
using e2e::header;
using e2e::row;
using e2e::s1;
using e2e::table_head;
using e2e::utc;

const std::string t20 = le32(utc(1994, 3, 14, 20, 0));  // before every run of the log

// The import run comes two days later, so that a start date stored between
// the two runs (talydate's midnight of 03/15/94) leaves it alone new.
const std::string s2 = "08:00 am 03/16/94";
const std::string d2 = "Wed Mar 16 08:00:00 1994";
const std::string t2 = le32(utc(1994, 3, 16, 8, 0));

// Lines of no meaning between the two runs, so that a run's scan takes long
// enough for the other run to start meanwhile.
std::string filler() {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "Polling uucp.example.net: no mail\n";
  return lines;
}

// 5 exported from conference 3 and 2 from 12, then 7 imported into Ham Radio
// (3).  Conference 2 is there to be the e-mail conference of -e2.
e2e::board ham_board() {
  e2e::board b;
  b.groups = {{"rec.radio.amateur", 3}, {"alt.test", 12}};
  b.confs = {{1, "E-Mail"}, {2, "Other Mail"}, {3, "Ham Radio"}, {12, "Testing"}};
  b.log = e2e::export_run(s1, {{3, 5}, {12, 2}}) + filler() + e2e::import_run(s2, {{"Ham Radio", 7}});
  b.history = t20;
  return b;
}

// conftaly.cfg as a run with -e1 or -e2 writes it.
std::string cfg_for(int email) {
  const std::string name = email == 1 ? "E-Mail" : "Other Mail";
  return crlf("3\n3\nrec.radio.amateur\nHam Radio\n12\nalt.test\nTesting\n" + std::to_string(email) + "\n" + name +
              "\n" + name + "\n");
}

// The report of both runs of the log, the e-mail entry conference 1 or 2.
std::string both_runs(int email) {
  return header(d1) + table_head + row(email, email == 1 ? "E-Mail" : "Other Mail", 0, 0) + row(12, "alt.test", 2, 0) +
         row(3, "rec.radio.amateur", 5, 7);
}

run_spec job(const scratch_dir& dir, const char* program, std::vector<std::string> args,
             std::optional<std::string> input = std::nullopt) {
  run_spec j;
  j.program = test_support::build_path(program);
  j.args = std::move(args);
  j.cwd = dir.path();
  j.input = std::move(input);
  // A run that waits for a lock nobody frees must not hold up the tests.
  j.timeout_ms = 8000;
  return j;
}

// Starts both runs at once and waits for both.
std::pair<run_result, run_result> together(const run_spec& a, const run_spec& b) {
  std::pair<run_result, run_result> results;
  std::exception_ptr failed;
  std::thread other([&] {
    try {
      results.first = test_support::run(a);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  results.second = test_support::run(b);
  other.join();
  if (failed) std::rethrow_exception(failed);
  return results;
}

bool ended(const run_result& r) { return !r.timed_out && r.signal == 0; }

// The lock file is made by the first run and is never written.
void expect_empty_lock(const scratch_dir& dir) {
  const std::string lock = dir.file("conftaly.lck");
  ASSERT_TRUE(test_support::exists(lock));
  EXPECT_EQ(read_file(lock), "");
}

// Two report runs at once, 20 times over: one reports the gateway runs, the
// other starts after it and finds nothing new.  Either order will do, but
// never both reporting, never a failure, never the other run's table.
TEST(OverlapE2e, TwoReportsAtOnce) {
  struct twins {
    const char* name;
    int email_a;
    int email_b;
    bool ledger;  // both with -t: the ledger takes each day once
  };
  // The ledger of one run alone.
  std::string one_ledger;
  {
    scratch_dir dir;
    e2e::write_board(dir, ham_board());
    ASSERT_EQ(test_support::run(job(dir, "conftaly", {"-e1", "-t"})).status, 0);
    one_ledger = read_file(dir.file("conftaly.csv"));
  }
  for (const twins& p :
       {twins{"both -e1", 1, 1, false}, twins{"-e1 and -e2", 1, 2, false}, twins{"both -e1 -t", 1, 1, true}}) {
    for (int trial = 1; trial <= 20; ++trial) {
      SCOPED_TRACE(std::string(p.name) + ", trial " + std::to_string(trial));
      scratch_dir dir;
      e2e::write_board(dir, ham_board());
      std::vector<std::string> args_a = {"-e" + std::to_string(p.email_a)};
      std::vector<std::string> args_b = {"-e" + std::to_string(p.email_b)};
      if (p.ledger) {
        args_a.push_back("-t");
        args_b.push_back("-t");
      }
      const run_spec a = job(dir, "conftaly", args_a);
      const run_spec b = job(dir, "conftaly", args_b);
      const auto [ra, rb] = together(a, b);
      ASSERT_TRUE(ended(ra) && ended(rb));
      EXPECT_EQ(ra.err, "");
      EXPECT_EQ(rb.err, "");
      ASSERT_TRUE((ra.status == 0 && rb.status == 11) || (ra.status == 11 && rb.status == 0))
          << "statuses " << ra.status << " and " << rb.status;
      const bool a_first = ra.status == 0;
      const run_result& first = a_first ? ra : rb;
      const run_result& second = a_first ? rb : ra;
      EXPECT_EQ(e2e::mask_report_date(first.out), both_runs(a_first ? p.email_a : p.email_b));
      EXPECT_EQ(second.out, banner(d2));
      EXPECT_EQ(read_file(dir.file("conftaly.his")), t2);
      // The run that came second wrote the list last.
      EXPECT_EQ(read_file(dir.file("conftaly.cfg")), cfg_for(a_first ? p.email_b : p.email_a));
      if (p.ledger) {
        EXPECT_EQ(read_file(dir.file("conftaly.csv")), one_ledger);
      }
      expect_empty_lock(dir);
    }
  }
}

// talydate while the report runs: either talydate stored its date first and
// the report covers what came after it, or the report ran on the old history
// and talydate's date is what stays.
TEST(OverlapE2e, TalydateDuringAReport) {
  const std::string midnight = le32(utc(1994, 3, 15, 0, 0));
  const std::string stored = "Stored time is: Tue Mar 15 00:00:00 1994\n";
  // talydate first: the export run lies before its date.
  const std::string import_only =
      header(d2) + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 0, 7);
  for (int trial = 1; trial <= 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    scratch_dir dir;
    e2e::write_board(dir, ham_board());
    const auto [report, talydate] = together(job(dir, "conftaly", {"-e1"}), job(dir, "talydate", {"03-15-94"}));
    ASSERT_TRUE(ended(report) && ended(talydate));
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(talydate.status, 0);
    EXPECT_EQ(talydate.out, stored);
    EXPECT_EQ(talydate.err, "");
    const std::string out = e2e::mask_report_date(report.out);
    const std::string his = read_file(dir.file("conftaly.his"));
    if (out == import_only) {
      EXPECT_EQ(his, t2) << "talydate ran first, so the report stored last";
    } else {
      EXPECT_EQ(out, both_runs(1));
      EXPECT_EQ(his, midnight) << "the report ran first, so talydate stored last";
    }
  }
}

// --- A lock held by another ---------------------------------------------------

#ifndef _WIN32
// conftaly.lck of `dir` locked by this process, as another run would hold it.
class held_lock {
 public:
  explicit held_lock(const scratch_dir& dir)
      : fd(::open(dir.file("conftaly.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) release();
  }
  ~held_lock() { release(); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

  bool held() const { return fd >= 0; }
  void release() {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};
#endif

const std::string gave_up = "Gave up waiting for another run in this directory\n";

// Each program gives up once the bound has passed and touches nothing.
TEST(OverlapE2e, GivesUpWhenTheLockStaysHeld) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs flock to hold the lock from the test";
#else
  const std::string old_dirs = crlf("old\nold\n");
  struct wait_case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* wait;
    std::string out;
  };
  const std::vector<wait_case> cases = {
      {"report", "conftaly", {"-e1"}, std::nullopt, "1", gave_up},
      {"report without waiting", "conftaly", {"-e1"}, std::nullopt, "0", gave_up},
      {"talydate", "talydate", {"01-15-05"}, std::nullopt, "1", gave_up},
      // The dialogue asks first and waits only to write.
      {"setup", "conftaly", {"-p"}, "board\nboard\n", "1", e2e::ask_bbs + "\n" + e2e::ask_gateway + "\n" + gave_up},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    e2e::write_board(dir, ham_board());
    test_support::write_file(dir.file("conftaly.dir"), old_dirs);
    held_lock other(dir);
    ASSERT_TRUE(other.held());
    run_spec j = job(dir, c.program, c.args, c.input);
    j.env = {{"CONFTALY_LOCK_WAIT", c.wait}};
    const auto started = std::chrono::steady_clock::now();
    const run_result r = test_support::run(j);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended(r));
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, std::string(c.program) + ": conftaly.lck: still held by another run after " + c.wait + " s\n");
    if (std::string(c.wait) == "1") {
      EXPECT_GE(took, std::chrono::milliseconds(1000)) << "it did not wait";
    }
    EXPECT_EQ(read_file(dir.file("conftaly.his")), t20);
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), old_dirs);
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.his.new")));
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir.new")));
    EXPECT_EQ(read_file(dir.file("conftaly.lck")), "");
  }
#endif
}

// A run that finds the lock held waits for it and then runs as usual.
TEST(OverlapE2e, WaitsForALockThatIsFreed) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs flock to hold the lock from the test";
#else
  scratch_dir dir;
  e2e::write_board(dir, ham_board());
  held_lock other(dir);
  ASSERT_TRUE(other.held());
  const auto started = std::chrono::steady_clock::now();
  std::thread freer([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  const run_result r = test_support::run(job(dir, "conftaly", {"-e1"}));
  const auto took = std::chrono::steady_clock::now() - started;
  freer.join();
  ASSERT_TRUE(ended(r));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::mask_report_date(r.out), both_runs(1));
  EXPECT_EQ(r.err, "");
  EXPECT_GE(took, std::chrono::milliseconds(300)) << "it did not wait";
  EXPECT_EQ(read_file(dir.file("conftaly.his")), t2);
  EXPECT_EQ(read_file(dir.file("conftaly.cfg")), cfg_for(1));
  expect_empty_lock(dir);
#endif
}

}  // namespace

// --- A lock file of another user's, and none at all ---------------------------

// A lock file that another user made (a sysop's `sudo talydate`, mode 0644)
// is locked all the same by a run that may only read it: a run of another
// user waits for the turn of the one that holds it.
TEST(OverlapE2e, AnotherUsersLockFileTakesTurns) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs flock and another user";
#else
  if (::geteuid() != 0 || !test_support::root_unprivileged_ok() || !test_support::permissions_bind()) {
    GTEST_SKIP() << "NOTE: not run here: needs root, to run the programs as another user";
  }
  struct user_case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
  };
  for (const user_case& c :
       {user_case{"report", "conftaly", {"-e1"}}, user_case{"talydate", "talydate", {"01-15-05"}}}) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    e2e::write_board(dir, ham_board());
    test_support::write_file(dir.file("conftaly.lck"), "", 0644);
    held_lock other(dir);
    ASSERT_TRUE(other.held());
    run_spec j = job(dir, c.program, c.args);
    j.unprivileged = true;
    j.env = {{"CONFTALY_LOCK_WAIT", "0"}};
    const run_result r = test_support::run(j);
    ASSERT_TRUE(ended(r));
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.out, gave_up);
    EXPECT_EQ(r.err, std::string(c.program) + ": conftaly.lck: still held by another run after 0 s\n");
    EXPECT_EQ(read_file(dir.file("conftaly.his")), t20);
  }
  // Once the other run lets go, the report runs.
  scratch_dir dir;
  e2e::write_board(dir, ham_board());
  test_support::write_file(dir.file("conftaly.lck"), "", 0644);
  held_lock other(dir);
  ASSERT_TRUE(other.held());
  std::thread freer([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  run_spec j = job(dir, "conftaly", {"-e1"});
  j.unprivileged = true;
  const auto started = std::chrono::steady_clock::now();
  const run_result r = test_support::run(j);
  const auto took = std::chrono::steady_clock::now() - started;
  freer.join();
  ASSERT_TRUE(ended(r));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::mask_report_date(r.out), both_runs(1));
  EXPECT_GE(took, std::chrono::milliseconds(300)) << "it did not wait";
  EXPECT_EQ(read_file(dir.file("conftaly.his")), t2);
  EXPECT_EQ(read_file(dir.file("conftaly.lck")), "");
#endif
}

// Where no lock can be had, every run goes on and says so on standard error.
TEST(OverlapE2e, NoLockToBeHadIsTold) {
  struct no_lock_case {
    const char* program;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<no_lock_case> cases = {
      {"conftaly", {"-e1"}, both_runs(1)},
      {"talydate", {"03-15-94"}, "Stored time is: Tue Mar 15 00:00:00 1994\n"},
  };
  for (const no_lock_case& c : cases) {
    SCOPED_TRACE(c.program);
    scratch_dir dir;
    e2e::write_board(dir, ham_board());
    test_support::make_dir(dir.file("conftaly.lck"));
    for (int run = 1; run <= 2; ++run) {
      const run_result r = test_support::run(job(dir, c.program, c.args));
      ASSERT_TRUE(ended(r));
      EXPECT_EQ(r.status, run == 1 || c.program == std::string("talydate") ? 0 : 11);
      if (run == 1) {
        EXPECT_EQ(e2e::mask_report_date(r.out), c.out);
      }
      EXPECT_EQ(r.err, e2e::unlocked("Is a directory", c.program)) << "run " << run;
    }
  }
}
