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

using testsupport::crlf;
using testsupport::le32;
using testsupport::readfile;
using testsupport::runresult;
using testsupport::runspec;
using testsupport::scratchdir;

// From the ham board: the export run's stamp and date, utc() and the
// report's texts.  The board here is its own: a log that takes a while to
// scan, the import run two days later, and a second e-mail conference.
using e2e::banner;
using e2e::d1;
using e2e::header;
using e2e::row;
using e2e::s1;
using e2e::tablehead;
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
e2e::board hamboard() {
  e2e::board b;
  b.groups = {{"rec.radio.amateur", 3}, {"alt.test", 12}};
  b.confs = {{1, "E-Mail"}, {2, "Other Mail"}, {3, "Ham Radio"}, {12, "Testing"}};
  b.log = e2e::exportrun(s1, {{3, 5}, {12, 2}}) + filler() + e2e::importrun(s2, {{"Ham Radio", 7}});
  b.history = t20;
  return b;
}

// conftaly.cfg as a run with -e1 or -e2 writes it.
std::string cfgfor(int email) {
  const std::string name = email == 1 ? "E-Mail" : "Other Mail";
  return crlf("3\n3\nrec.radio.amateur\nHam Radio\n12\nalt.test\nTesting\n" + std::to_string(email) + "\n" + name +
              "\n" + name + "\n");
}

// The report of both runs of the log, the e-mail entry conference 1 or 2.
std::string bothruns(int email) {
  return header(d1) + tablehead + row(email, email == 1 ? "E-Mail" : "Other Mail", 0, 0) + row(12, "alt.test", 2, 0) +
         row(3, "rec.radio.amateur", 5, 7);
}

runspec job(const scratchdir& dir, const char* program, std::vector<std::string> args,
            std::optional<std::string> input = std::nullopt) {
  runspec j;
  j.program = testsupport::buildpath(program);
  j.args = std::move(args);
  j.cwd = dir.path();
  j.input = std::move(input);
  // A run that waits for a lock nobody frees must not hold up the tests.
  j.timeoutms = 8000;
  return j;
}

// Starts both runs at once and waits for both.
std::pair<runresult, runresult> together(const runspec& a, const runspec& b) {
  std::pair<runresult, runresult> results;
  std::exception_ptr failed;
  std::thread other([&] {
    try {
      results.first = testsupport::run(a);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  results.second = testsupport::run(b);
  other.join();
  if (failed) std::rethrow_exception(failed);
  return results;
}

bool ended(const runresult& r) { return !r.timedout && r.signal == 0; }

// The lock file is made by the first run and is never written.
void expectemptylock(const scratchdir& dir) {
  const std::string lock = dir.file("conftaly.lck");
  ASSERT_TRUE(testsupport::exists(lock));
  EXPECT_EQ(readfile(lock), "");
}

// Two report runs at once, 20 times over: one reports the gateway runs, the
// other starts after it and finds nothing new.  Either order will do, but
// never both reporting, never a failure, never the other run's table.
TEST(OverlapE2e, TwoReportsAtOnce) {
  struct twins {
    const char* name;
    int emaila;
    int emailb;
  };
  for (const twins& p : {twins{"both -e1", 1, 1}, twins{"-e1 and -e2", 1, 2}}) {
    for (int trial = 1; trial <= 20; ++trial) {
      SCOPED_TRACE(std::string(p.name) + ", trial " + std::to_string(trial));
      scratchdir dir;
      e2e::writeboard(dir, hamboard());
      const runspec a = job(dir, "conftaly", {"-e" + std::to_string(p.emaila)});
      const runspec b = job(dir, "conftaly", {"-e" + std::to_string(p.emailb)});
      const auto [ra, rb] = together(a, b);
      ASSERT_TRUE(ended(ra) && ended(rb));
      EXPECT_EQ(ra.err, "");
      EXPECT_EQ(rb.err, "");
      ASSERT_TRUE((ra.status == 0 && rb.status == 11) || (ra.status == 11 && rb.status == 0))
          << "statuses " << ra.status << " and " << rb.status;
      const bool afirst = ra.status == 0;
      const runresult& first = afirst ? ra : rb;
      const runresult& second = afirst ? rb : ra;
      EXPECT_EQ(e2e::maskreportdate(first.out), bothruns(afirst ? p.emaila : p.emailb));
      EXPECT_EQ(second.out, banner(d2));
      EXPECT_EQ(readfile(dir.file("conftaly.his")), t2);
      // The run that came second wrote the list last.
      EXPECT_EQ(readfile(dir.file("conftaly.cfg")), cfgfor(afirst ? p.emailb : p.emaila));
      expectemptylock(dir);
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
  const std::string importonly =
      header(d2) + tablehead + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 0, 7);
  for (int trial = 1; trial <= 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    scratchdir dir;
    e2e::writeboard(dir, hamboard());
    const auto [report, talydate] = together(job(dir, "conftaly", {"-e1"}), job(dir, "talydate", {"03-15-94"}));
    ASSERT_TRUE(ended(report) && ended(talydate));
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(talydate.status, 0);
    EXPECT_EQ(talydate.out, stored);
    EXPECT_EQ(talydate.err, "");
    const std::string out = e2e::maskreportdate(report.out);
    const std::string his = readfile(dir.file("conftaly.his"));
    if (out == importonly) {
      EXPECT_EQ(his, t2) << "talydate ran first, so the report stored last";
    } else {
      EXPECT_EQ(out, bothruns(1));
      EXPECT_EQ(his, midnight) << "the report ran first, so talydate stored last";
    }
  }
}

// --- A lock held by another ---------------------------------------------------

#ifndef _WIN32
// conftaly.lck of `dir` locked by this process, as another run would hold it.
class heldlock {
 public:
  explicit heldlock(const scratchdir& dir)
      : fd(::open(dir.file("conftaly.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) release();
  }
  ~heldlock() { release(); }
  heldlock(const heldlock&) = delete;
  heldlock& operator=(const heldlock&) = delete;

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

const std::string gaveup = "Gave up waiting for another run in this directory\n";

// Each program gives up once the bound has passed and touches nothing.
TEST(OverlapE2e, GivesUpWhenTheLockStaysHeld) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs flock to hold the lock from the test";
#else
  const std::string olddirs = crlf("old\nold\n");
  struct waitcase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::optional<std::string> input;
    const char* wait;
    std::string out;
  };
  const std::vector<waitcase> cases = {
      {"report", "conftaly", {"-e1"}, std::nullopt, "1", gaveup},
      {"report without waiting", "conftaly", {"-e1"}, std::nullopt, "0", gaveup},
      {"talydate", "talydate", {"01-15-05"}, std::nullopt, "1", gaveup},
      // The dialogue asks first and waits only to write.
      {"setup", "conftaly", {"-p"}, "board\nboard\n", "1", e2e::askbbs + "\n" + e2e::askgateway + "\n" + gaveup},
  };
  for (const waitcase& c : cases) {
    SCOPED_TRACE(c.name);
    scratchdir dir;
    e2e::writeboard(dir, hamboard());
    testsupport::writefile(dir.file("conftaly.dir"), olddirs);
    heldlock other(dir);
    ASSERT_TRUE(other.held());
    runspec j = job(dir, c.program, c.args, c.input);
    j.env = {{"CONFTALY_LOCK_WAIT", c.wait}};
    const auto started = std::chrono::steady_clock::now();
    const runresult r = testsupport::run(j);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended(r));
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, std::string(c.program) + ": conftaly.lck: still held by another run after " + c.wait + " s\n");
    if (std::string(c.wait) == "1") {
      EXPECT_GE(took, std::chrono::milliseconds(1000)) << "it did not wait";
    }
    EXPECT_EQ(readfile(dir.file("conftaly.his")), t20);
    EXPECT_EQ(readfile(dir.file("conftaly.dir")), olddirs);
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.cfg")));
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.his.new")));
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir.new")));
    EXPECT_EQ(readfile(dir.file("conftaly.lck")), "");
  }
#endif
}

// A run that finds the lock held waits for it and then runs as usual.
TEST(OverlapE2e, WaitsForALockThatIsFreed) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs flock to hold the lock from the test";
#else
  scratchdir dir;
  e2e::writeboard(dir, hamboard());
  heldlock other(dir);
  ASSERT_TRUE(other.held());
  const auto started = std::chrono::steady_clock::now();
  std::thread freer([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  const runresult r = testsupport::run(job(dir, "conftaly", {"-e1"}));
  const auto took = std::chrono::steady_clock::now() - started;
  freer.join();
  ASSERT_TRUE(ended(r));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::maskreportdate(r.out), bothruns(1));
  EXPECT_EQ(r.err, "");
  EXPECT_GE(took, std::chrono::milliseconds(300)) << "it did not wait";
  EXPECT_EQ(readfile(dir.file("conftaly.his")), t2);
  EXPECT_EQ(readfile(dir.file("conftaly.cfg")), cfgfor(1));
  expectemptylock(dir);
#endif
}

}  // namespace
