// Inputs that are not what they seem: a file of the board or of the run
// that is a FIFO nobody writes, the log a link to a device, a log whose scan
// stops at a start line it cannot read while later runs wait behind it, and
// counts at the ends of 64 bits.  No input may make a run hang, and each run
// must tell what kept it from its usual outcome.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "hamboard.h"

namespace {

using test_support::crlf;
using test_support::le32;
using test_support::read_file;
using test_support::scratch_dir;

using namespace e2e::ham;

std::string not_regular(const std::string& path, const std::string& program = "conftaly") {
  return cause(path, "not a regular file", program);
}

// --- Files that are no regular files ------------------------------------------

struct odd_case {
  std::string name;
  std::string file;  // relative to the scratch directory
  // A link to this device in place of the file; empty: a FIFO that no one
  // ever opens for writing.
  std::string device;
  std::string program = "conftaly";
  std::vector<std::string> args = {"-e1"};
  std::optional<std::string> input;

  int status = 0;
  std::string out;  // report date masked
  std::string err;
  std::uint32_t history = t20;     // conftaly.his afterwards, unless it is `file`
  std::optional<std::string> cfg;  // conftaly.cfg afterwards; none: there is none
};

std::vector<odd_case> odd_cases() {
  const std::string log = "board/WCUUCP.LOG";
  const std::string newsgrps = "board/newsgrps.dat";
  const std::string confdesc = "board/confdesc.dat";
  const std::string log_load = "Couldn't load the log file\n";
  std::vector<odd_case> cases;
  const auto add = [&cases](std::string name, std::string file, std::string device, int status, std::string out,
                            std::string err, std::uint32_t history, std::optional<std::string> cfg) -> odd_case& {
    odd_case c;
    c.name = std::move(name);
    c.file = std::move(file);
    c.device = std::move(device);
    c.status = status;
    c.out = std::move(out);
    c.err = std::move(err);
    c.history = history;
    c.cfg = std::move(cfg);
    cases.push_back(std::move(c));
    return cases.back();
  };
  add("LogFifo", log, "", 10, log_load, not_regular(log), t20, ham_cfg);
  // A device that never ends, and one that is always at its end.
  add("LogLinkToDevZero", log, "/dev/zero", 10, log_load, not_regular(log), t20, ham_cfg);
  add("LogLinkToDevNull", log, "/dev/null", 10, log_load, not_regular(log), t20, ham_cfg);
  // A board's file that is no regular file loads no table, and a history
  // that is none ends the run before anything is reported.
  add("NewsgrpsFifo", newsgrps, "", 1, load_failed, not_regular(newsgrps), t20, std::nullopt);
  add("ConfdescFifo", confdesc, "", 1, load_failed, not_regular(confdesc), t20, std::nullopt);
  add("HistoryFifo", "conftaly.his", "", 22, "Couldn't read the history file\n", not_regular("conftaly.his"), 0,
      std::nullopt);
  add("ListFileFifo", "conftaly.cfg", "", 1, "Couldn't write the configuration file\n" + load_failed,
      not_regular("conftaly.cfg"), t20, std::nullopt);
  add("DirfileFifo", "conftaly.dir", "", 16, no_config, not_regular("conftaly.dir"), t20, std::nullopt);
  // A lock file that locks nothing: the run goes on alone, and says so.
  add("LockFileFifo", "conftaly.lck", "", 0, ham_report(), e2e::unlocked("not a regular file"), t2, ham_cfg);
  {
    odd_case& c = add("SetupDirfileFifo", "conftaly.dir", "", 17,
                      e2e::ask_bbs + "\n" + e2e::ask_gateway + "\n" + e2e::not_written, not_regular("conftaly.dir"),
                      t20, std::nullopt);
    c.args = {"-p"};
    c.input = "board\nboard\n";
  }
  {
    odd_case& c =
        add("TalydateHistoryFifo", "conftaly.his", "", 8, "Stored time is: Thu Jan 01 00:00:00 1970\n" + hist_failed,
            not_regular("conftaly.his", "talydate"), 0, std::nullopt);
    c.program = "talydate";
    c.args = {"01-15-05"};
  }
  return cases;
}

class OddFile : public testing::TestWithParam<odd_case> {};

void PrintTo(const odd_case& c, std::ostream* os) { *os << c.name; }

TEST_P(OddFile, RefusedWithoutWaiting) {
  const odd_case& c = GetParam();
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs " << (c.device.empty() ? "a FIFO" : c.device) << " (" << c.file
               << ")";
#else
  scratch_dir dir;
  e2e::write_board(dir, ham_board());
  const std::string path = dir.file(c.file);
  std::filesystem::remove(path);
  if (c.device.empty()) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
  } else {
    ASSERT_EQ(::symlink(c.device.c_str(), path.c_str()), 0) << path;
  }
  test_support::run_spec job;
  job.program = test_support::build_path(c.program.c_str());
  job.args = c.args;
  job.cwd = dir.path();
  job.input = c.input;
  job.timeout_ms = 5000;
  const test_support::run_result r = test_support::run(job);
  ASSERT_FALSE(r.timed_out) << "the run waited on " << c.file;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(e2e::mask_report_date(r.out), c.out);
  EXPECT_EQ(r.err, c.err);
  // What is no regular file is left as it is.
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
  if (c.device.empty()) {
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << path;
  } else {
    EXPECT_EQ(std::filesystem::read_symlink(path).string(), c.device);
  }
  if (c.file != "conftaly.his") {
    EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(c.history));
  }
  if (c.file != "conftaly.cfg") {
    if (c.cfg) {
      EXPECT_EQ(read_file(dir.file("conftaly.cfg")), *c.cfg);
    } else {
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
    }
  }
  if (c.file == "conftaly.dir") {
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir.new")));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Inputs, OddFile, testing::ValuesIn(odd_cases()),
                         [](const testing::TestParamInfo<odd_case>& info) { return info.param.name; });

// --- A scan stopped by a start line it cannot read ------------------------------

std::string stalled_at(int line) {
  return "conftaly: board/WCUUCP.LOG: line " + std::to_string(line) +
         ": start line whose time stamp cannot be read; no later gateway run is reported\n";
}

// The report of the export run at s1 alone.
const std::string first_run_only =
    header(d1) + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 5, 0);

// The start line on line 6 was cut inside its time stamp and the next run's
// start line joined to it; its stamp reads "01:15 amwcUUCP", then no month.
// LF alone ends a line as CR LF does, a long line is one line however many
// pieces it is read in, and CR alone ends none.
TEST(StalledScan, SaysWhereOnEveryRun) {
  e2e::board b = ham_board();
  b.log_bytes = crlf("wcUUCP Starting Export " + s1 + "\n") + "Exported: 5 messages for conference (3)\n" +
                crlf("!!! End Of File\n" + std::string(200, '-') + "\nPolled\rdone\n") +
                crlf(
                    "wcUUCP Starting Export 01:15 amwcUUCP Starting Export 01:16 am 03/18/96\n"
                    "Exported: 4 messages for conference (3)\n!!! End Of File\n" +
                    e2e::import_run("11:00 pm 03/19/96", {{"Ham Radio", 7}}));
  scratch_dir dir;
  e2e::write_board(dir, b);
  struct night {
    int status;
    std::string out;
  };
  for (const night& n : {night{0, first_run_only}, night{11, banner(d1)}}) {
    SCOPED_TRACE("exit status " + std::to_string(n.status));
    const test_support::run_result r = e2e::run_conftaly(dir, {"-e1"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, n.status);
    EXPECT_EQ(e2e::mask_report_date(r.out), n.out);
    EXPECT_EQ(r.err, stalled_at(6));
    EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t1));
  }
}

// With no start line after it, a start line that cannot be read hides no
// run: nothing is said.
TEST(StalledScan, LastStartLineIsNotTold) {
  scratch_dir dir;
  e2e::write_board(dir, ham_board(e2e::export_run(s1, {{3, 5}}) +
                                  "wcUUCP Starting Export 01:1\nExported: 4 messages for conference (3)\n"
                                  "!!! End Of File\nGateway closed\n"));
  const test_support::run_result r = e2e::run_conftaly(dir, {"-e1"});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::mask_report_date(r.out), first_run_only);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t1));
}

// --- Counts at the ends of 64 bits ----------------------------------------------

// A sum that no longer fits stays at the highest count; a count that does
// not fit 64 bits at all credits nothing, wrapped or cut.
TEST(CountLimits, SaturateAndCreditNothingBeyond) {
  const long long max = 9223372036854775807;
  scratch_dir dir;
  e2e::write_board(dir, ham_board("wcUUCP Starting Export " + s1 +
                                  "\n"
                                  "Exported: 9223372036854775807 messages for conference (3)\n"
                                  "Exported: 9223372036854775807 messages for conference (3)\n"
                                  "Exported: 9223372036854775808 messages for conference (3)\n"
                                  "Exported: 9223372036854775808 messages for conference (12)\n"
                                  "Exported: 18446744073709551617 messages for conference (12)\n"
                                  "!!! End Of File\n" +
                                  e2e::import_run(s2, {{"Ham Radio", max}, {"Ham Radio", max}})));
  const test_support::run_result r = e2e::run_conftaly(dir, {"-e1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::mask_report_date(r.out), header(d1) + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) +
                                              row(3, "rec.radio.amateur", max, max));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t2));
}

}  // namespace
