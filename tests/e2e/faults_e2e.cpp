// The faults a sysop's machine really has, run end to end: history files that
// cannot be written, full disks, standard input and output that end or fail,
// outside files that are missing, unreadable, directories, empty or cut, odd
// names and logs, and single calls that fail on a file (the fault injector,
// tests/support/faultshim.cpp), each call of a clean run in turn.  Every run
// must end with a clear message and a defined exit status, never by a signal
// or the timeout, tell on standard error why a call failed, and never move
// the history file past a gateway run whose report was not written.
//
// Faults tested elsewhere are not repeated: a missing conftaly.dir, log,
// newsgrps.dat or confdesc.dat, an empty conftaly.dir, a newsgrps.dat cut
// inside a record, a two-byte history file, conftaly.cfg or conftaly.dir on a
// full disk (the size limit), input ending in the dialogue and at talydate's
// prompt, the report to a closed pipe or /dev/full, one run with a read-only
// history file, a table of 32,767 entries, and LF, Ctrl-Z, zero bytes and
// 255-byte names beside each other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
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
using out_mode = test_support::run_spec::out_mode;

// --- The board and what it reports -----------------------------------------

using namespace e2e::ham;
using e2e::ask_bbs;
using e2e::ask_gateway;

const std::string log_failed = "Couldn't process the log file\n";
const std::string hist_unreadable = "Couldn't read the history file\n";
const std::string report_failed = "Couldn't write the report\n";
const std::string output_failed = "Couldn't write the output\n";  // talydate's

// A symbolic link and a file mode that takes all access away are POSIX's:
// on Windows a case that needs one skips with a note.
void must_symlink(const std::string& target, const std::string& path) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs a symbolic link to " << target << " (" << path << ")";
#else
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
#endif
}

void must_chmod(const std::string& path, mode_t mode) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs POSIX file mode " << mode << " (" << path << ")";
#else
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
#endif
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

std::string link_target(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// --- One table of runs ------------------------------------------------------

using preparer = std::function<void(const scratch_dir&)>;

struct fault_case {
  fault_case(std::string n, preparer p) : name(std::move(n)), prepare(std::move(p)) {}

  std::string name;
  preparer prepare;  // lays out the scratch directory
  std::string program = "conftaly";
  std::vector<std::string> args = {"-e1"};
  std::optional<std::string> input;
  out_mode stdout_mode = out_mode::capture;
  bool unprivileged = false;  // the fault needs file permissions that bind
  std::optional<std::uint64_t> file_size_limit;
  // A call failed by the fault injector, "CALL:NAME:NTH:ERRNO"; none: no
  // injector.
  std::optional<std::string> fault;
  int runs = 1;  // repeated runs must each give the same outcome

  int status = 0;
  std::string out;  // report date masked; empty when stdout is not captured
  std::string err;
  // conftaly.his afterwards; none: there is none.  Not looked at when
  // `check_history` is off (a directory, a link to /dev/full).
  std::optional<std::string> history;
  bool check_history = true;
  std::optional<std::string> cfg;                 // conftaly.cfg afterwards
  std::function<void(const scratch_dir&)> check;  // anything else
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

preparer board_with(e2e::board b, preparer then = {}) {
  return [b, then](const scratch_dir& dir) {
    e2e::write_board(dir, b);
    if (then) then(dir);
  };
}

class FaultRun : public testing::TestWithParam<fault_case> {};

TEST_P(FaultRun, Outcome) {
  const fault_case& c = GetParam();
  if (c.unprivileged && !test_support::permissions_bind()) {
    GTEST_SKIP() << "NOTE: " << c.name << " not run: file permissions do not bind here (root, and uid 65534 unusable)";
  }
  scratch_dir dir;
  c.prepare(dir);
  if (IsSkipped()) return;
  if (c.program == "talydate") e2e::as_conftaly_dir(dir);
  for (int i = 1; i <= c.runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    test_support::run_spec job;
    job.program = test_support::build_path(c.program.c_str());
    job.args = c.args;
    job.cwd = dir.path();
    job.input = c.input;
    job.stdout_mode = c.stdout_mode;
    job.unprivileged = c.unprivileged;
    job.file_size_limit = c.file_size_limit;
    if (c.fault) test_support::inject_fault(job, *c.fault);
    E2E_SKIP_UNLESS_RUNNABLE(job);
    const test_support::run_result r = test_support::run(job);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(e2e::mask_report_date(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    const std::string his = dir.file("conftaly.his");
    if (c.check_history && c.history) {
      ASSERT_TRUE(test_support::exists(his));
      EXPECT_EQ(read_file(his), *c.history);
    } else if (c.check_history) {
      EXPECT_FALSE(test_support::exists(his));
    }
    if (c.cfg) {
      EXPECT_EQ(read_file(dir.file("conftaly.cfg")), *c.cfg);
    }
    if (c.check) c.check(dir);
  }
}

std::string case_name(const testing::TestParamInfo<fault_case>& info) { return info.param.name; }

// --- The history file -------------------------------------------------------

std::vector<fault_case> history_cases() {
  std::vector<fault_case> cases;
  const auto read_only = [](std::uint32_t value) {
    e2e::board b = ham_board();
    b.history.reset();
    return board_with(
        b, [value](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(value), 0444); });
  };
  {
    fault_case c{"ReadOnlyEveryRun", read_only(t20)};
    c.unprivileged = true;
    c.runs = 2;
    c.out = ham_report(hist_failed);
    c.err = cause("conftaly.his", "Permission denied");
    c.history = le32(t20);
    cases.push_back(c);
  }
  {
    // The scan's own result stands: nothing new, so message 11 and status 11.
    fault_case c{"ReadOnlyNothingNew", read_only(t2)};
    c.unprivileged = true;
    c.runs = 2;
    c.status = 11;
    c.out = hist_failed + banner(d2);
    c.err = cause("conftaly.his", "Permission denied");
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    // A history file that is no regular file is neither read (it could
    // block or never end) nor replaced: the run ends before it reports,
    // and the link to /dev/full stays.
    fault_case c{"HistoryLinkToDevFull", board_with(ham_board(), [](const scratch_dir& dir) {
                   std::filesystem::remove(dir.file("conftaly.his"));
                   must_symlink("/dev/full", dir.file("conftaly.his"));
                 })};
    c.runs = 2;
    c.status = 22;
    c.out = hist_unreadable;
    c.err = cause("conftaly.his", "not a regular file");
    c.check_history = false;
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(link_target(dir.file("conftaly.his")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    fault_case c{"TalydateHistoryLinkToDevFull",
                 [](const scratch_dir& dir) { must_symlink("/dev/full", dir.file("conftaly.his")); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + hist_failed;
    c.err = cause("conftaly.his", "not a regular file", "talydate");
    c.check_history = false;
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(link_target(dir.file("conftaly.his")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    // The new file's four bytes do not fit: nothing is put in place, and
    // there is still no history file.
    fault_case c{"TalydateDiskFullNewFile", [](const scratch_dir&) {}};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.file_size_limit = 0;
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + hist_failed;
    c.err = cause("conftaly.his.new", "File too large", "talydate");
    c.check = [](const scratch_dir& dir) { EXPECT_FALSE(test_support::exists(dir.file("conftaly.his.new"))); };
    cases.push_back(c);
  }
  {
    // Only two of the four bytes fit: the store is never torn, and the old
    // value stays whole and is the one shown.
    fault_case c{"TalydateDiskFullKeepsTheOldValue",
                 [](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(t2)); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.file_size_limit = 2;
    c.status = 8;
    c.out = "Stored time is: " + d2 + "\n" + hist_failed;
    c.err = cause("conftaly.his.new", "File too large", "talydate");
    c.history = le32(t2);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultHistory, FaultRun, testing::ValuesIn(history_cases()), case_name);

// --- conftaly.cfg on a full disk --------------------------------------------

std::vector<fault_case> disk_full_cases() {
  std::vector<fault_case> cases;
  {
    // What is no regular file is not replaced.
    fault_case c{"ListFileLinkToDevFull", board_with(ham_board(), [](const scratch_dir& dir) {
                   must_symlink("/dev/full", dir.file("conftaly.cfg"));
                 })};
    c.status = 1;
    c.out = "Couldn't write the configuration file\n" + load_failed;
    c.err = cause("conftaly.cfg", "not a regular file");
    c.history = le32(t20);
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(link_target(dir.file("conftaly.cfg")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    // The last byte is the one that does not fit: no list is put in place.
    fault_case c{"ListFileOneByteShort", board_with(ham_board())};
    c.file_size_limit = ham_cfg.size() - 1;
    c.status = 1;
    c.out = "Couldn't write the configuration file\n" + load_failed;
    c.err = cause("conftaly.cfg.new", "File too large");
    c.history = le32(t20);
    c.check = [](const scratch_dir& dir) {
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg.new")));
    };
    cases.push_back(c);
  }
  {
    fault_case c{"ListFileJustFits", board_with(ham_board())};
    c.file_size_limit = ham_cfg.size();
    c.out = ham_report();
    c.history = le32(t2);
    c.cfg = ham_cfg;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultDiskFull, FaultRun, testing::ValuesIn(disk_full_cases()), case_name);

// --- Standard input ending inside a line ------------------------------------

std::vector<fault_case> input_cases() {
  const auto two_dirs = [](const scratch_dir& dir) {
    test_support::make_dir(dir.file("bbs"));
    test_support::make_dir(dir.file("gw"));
  };
  // Both directories are empty: each accepted answer is warned of.
  const std::string empty_dirs =
      "conftaly: bbs: holds no confdesc.dat\nconftaly: gw: holds no newsgrps.dat\nconftaly: gw: holds no WCUUCP.LOG\n";
  std::vector<fault_case> cases;
  {
    // The last answer without its line end still counts.
    fault_case c{"SetupLastLineWithoutLineEnd", two_dirs};
    c.args = {"-p"};
    c.input = "bbs\ngw";
    c.out = ask_bbs + "\n" + ask_gateway + "\n     Configuration is complete!\n";
    c.err = empty_dirs;
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(read_file(dir.file("conftaly.dir")), "bbs\r\ngw\r\n"); };
    cases.push_back(c);
  }
  {
    // Ctrl-Z ends console input as it ends a text file.
    fault_case c{"SetupCtrlZEndsInput", two_dirs};
    c.args = {"-p"};
    c.input = "bbs\n\x1Agw\n";
    c.status = 18;
    c.out = ask_bbs + "\n" + ask_gateway + "\nInput ended before the configuration was complete.\n";
    // Ctrl-Z is the input's end, not a failure: the warning alone.
    c.err = "conftaly: bbs: holds no confdesc.dat\n";
    c.check = [](const scratch_dir& dir) { EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir"))); };
    cases.push_back(c);
  }
  {
    fault_case c{"TalydateAnswerWithoutLineEnd", [](const scratch_dir&) {}};
    c.program = "talydate";
    c.args = {};
    c.input = "01-15-05";
    c.out = "Input start date (mm-dd-yy): Stored time is: Sat Jan 15 00:00:00 2005\n";
    c.history = le32(1105747200);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultInput, FaultRun, testing::ValuesIn(input_cases()), case_name);

// --- Standard output that cannot be written ---------------------------------

// Each run to /dev/full and to a closed pipe: message 14 on stderr, status
// 14, and the history file as it was before the run.
std::vector<fault_case> output_cases() {
  std::vector<fault_case> rows;
  const auto runs_board = [](std::optional<std::uint32_t> history) {
    e2e::board b = ham_board();
    b.history = history ? std::optional<std::string>(le32(*history)) : std::nullopt;
    return b;
  };
  {
    fault_case c{"Usage", [](const scratch_dir&) {}};
    c.args = {};
    rows.push_back(c);
  }
  {
    fault_case c{"Message9", board_with(runs_board(t20))};
    c.args = {"-e0"};
    c.history = le32(t20);
    c.err = "conftaly: -e0: the e-mail conference must be a number other than 0 (see conftaly --help)\n";
    rows.push_back(c);
  }
  {
    fault_case c{"Message16", [](const scratch_dir&) {}};
    c.err = cause("conftaly.dir", "No such file or directory");
    rows.push_back(c);
  }
  {
    e2e::board b = runs_board(t20);
    b.groups.push_back({"alt.negative", -2});
    fault_case c{"Message1", board_with(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    e2e::board b = runs_board(t20);
    b.with_log = false;
    fault_case c{"Message10", board_with(b)};
    c.history = le32(t20);
    c.err = cause("board/WCUUCP.LOG", "No such file or directory");
    rows.push_back(c);
  }
  {
    e2e::board b = runs_board(t20);
    b.log = "wcUUCP Starting Export " + s1 + "\nExported: 5 messages for conference (3)\n";
    fault_case c{"Message2", board_with(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    fault_case c{"Message11", board_with(runs_board(t2))};
    c.history = le32(t2);
    rows.push_back(c);
  }
  {
    // More than the 64 KiB output buffer: the write fails while the table is
    // printed, not only at the end.
    e2e::board b = runs_board(t20);
    for (int i = 0; i < 1500; ++i) b.groups.push_back({"alt.group" + std::to_string(i), 12});
    fault_case c{"ReportBiggerThanBuffer", board_with(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    fault_case c{"ReportNoHistoryBefore", board_with(runs_board(std::nullopt))};
    c.check_history = false;
    c.check = [](const scratch_dir& dir) {
      const std::string his = dir.file("conftaly.his");
      // No file or 0: either way the next run reports these runs again.
      if (test_support::exists(his)) {
        EXPECT_EQ(read_file(his), le32(0));
      }
    };
    rows.push_back(c);
  }
  {
    e2e::board b = runs_board(std::nullopt);
    fault_case c{"ReportReadOnlyHistory", board_with(b, [](const scratch_dir& dir) {
                   test_support::write_file(dir.file("conftaly.his"), le32(t20), 0444);
                 })};
    c.unprivileged = true;
    c.history = le32(t20);
    c.err = cause("conftaly.his", "Permission denied");
    rows.push_back(c);
  }
  {
    fault_case c{"Setup", [](const scratch_dir& dir) { test_support::make_dir(dir.file("bbs")); }};
    c.args = {"-p"};
    c.input = "bbs\nbbs\n";
    c.err =
        "conftaly: bbs: holds no confdesc.dat\nconftaly: bbs: holds no newsgrps.dat\nconftaly: bbs: holds no "
        "WCUUCP.LOG\n";
    // The answers were complete, so the directory file is written.
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(read_file(dir.file("conftaly.dir")), "bbs\r\nbbs\r\n"); };
    rows.push_back(c);
  }
  std::vector<fault_case> cases;
  for (fault_case& c : rows) {
    for (const out_mode m : {out_mode::dev_full, out_mode::closed_pipe}) {
      fault_case d = c;
      d.name += m == out_mode::dev_full ? "_DevFull" : "_ClosedPipe";
      d.stdout_mode = m;
      d.status = 14;
      // Causes are told as they come; the report's failure shows at the end.
      d.err = c.err + report_failed;
      cases.push_back(d);
    }
  }
  // talydate stores first and writes the line after.
  for (const out_mode m : {out_mode::dev_full, out_mode::closed_pipe}) {
    const std::string suffix = m == out_mode::dev_full ? "_DevFull" : "_ClosedPipe";
    fault_case c{"TalydateStored" + suffix, [](const scratch_dir&) {}};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.stdout_mode = m;
    c.status = 14;
    c.err = output_failed;
    c.history = le32(1105747200);
    cases.push_back(c);
    fault_case p = c;
    p.name = "TalydatePrompt" + suffix;
    p.args = {};
    p.input = "01-15-05\n";
    cases.push_back(p);
    fault_case r = c;
    r.name = "TalydateRejected" + suffix;
    r.args = {"7/4/96"};
    r.prepare = [](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(t2)); };
    r.history = le32(t2);
    r.err = "talydate: see talydate --help\n" + output_failed;
    cases.push_back(r);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultOutput, FaultRun, testing::ValuesIn(output_cases()), case_name);

// --- The outside files: unreadable, a directory, empty, cut ------------------

enum class damage { unreadable, directory, empty, cut };

// `file` (relative to the scratch directory) damaged as given; `cut` gives
// the bytes of a cut file.
preparer damaged(const std::string& file, damage how, std::string cut = "") {
  return board_with(ham_board(), [file, how, cut](const scratch_dir& dir) {
    const std::string path = dir.file(file);
    switch (how) {
      case damage::unreadable: must_chmod(path, 0); break;
      case damage::directory:
        std::filesystem::remove(path);
        test_support::make_dir(path);
        break;
      case damage::empty: test_support::write_file(path, ""); break;
      case damage::cut: test_support::write_file(path, cut); break;
    }
  });
}

std::vector<fault_case> file_cases() {
  const std::string confdesc = "board/confdesc.dat";
  const std::string newsgrps = "board/newsgrps.dat";
  const std::string log = "board/WCUUCP.LOG";
  // No conference names: Ham Radio is not found for the import.
  const std::string names_less = header(d1) + "Couldn't locate conference Ham Radio\n" + table_head + row(1, "", 0, 0) +
                                 row(12, "alt.test", 2, 0) + row(3, "rec.radio.amateur", 5, 0);
  const std::string nameless_cfg = crlf("3\n3\nrec.radio.amateur\n\n12\nalt.test\n\n1\n\n\n");
  // No newsgroups: the e-mail entry alone.
  const std::string groupless = header(d1) +
                                "Couldn't locate conference 3\nCouldn't locate conference 12\n"
                                "Couldn't locate conference Ham Radio\n" +
                                table_head + row(1, "E-Mail", 0, 0);
  const std::string groupless_cfg = crlf("1\n1\nE-Mail\nE-Mail\n");

  std::vector<fault_case> cases;
  const auto add = [&cases](std::string name, preparer prepare, int status, std::string out, std::string err,
                            std::optional<std::string> history, std::optional<std::string> cfg = std::nullopt,
                            bool unprivileged = false) {
    fault_case c{std::move(name), std::move(prepare)};
    c.status = status;
    c.out = std::move(out);
    c.err = std::move(err);
    c.history = std::move(history);
    c.cfg = std::move(cfg);
    c.unprivileged = unprivileged;
    cases.push_back(std::move(c));
  };
  for (const damage how : {damage::unreadable, damage::directory, damage::empty}) {
    const bool mode000 = how == damage::unreadable;
    const std::string kind = mode000 ? "Unreadable" : (how == damage::directory ? "Directory" : "Empty");
    // An empty file is no failure: nothing on standard error.
    const auto why = [how](const std::string& path) {
      return how == damage::empty ? ""
                                  : cause(path, how == damage::unreadable ? "Permission denied" : "Is a directory");
    };
    if (how == damage::empty) {
      add("Confdesc" + kind, damaged(confdesc, how), 0, names_less, "", le32(t2), nameless_cfg);
      add("Newsgrps" + kind, damaged(newsgrps, how), 0, groupless, "", le32(t2), groupless_cfg);
    } else {
      // One that is there and cannot be opened would drop every count of
      // its conferences: no table, and the history keeps its value.
      add("Confdesc" + kind, damaged(confdesc, how), 1, load_failed, why(confdesc), le32(t20), std::nullopt, mode000);
      add("Newsgrps" + kind, damaged(newsgrps, how), 1, load_failed, why(newsgrps), le32(t20), std::nullopt, mode000);
    }
    if (how == damage::empty) {
      add("LogEmpty", damaged(log, how), 11, banner(d20), "", le32(t20), ham_cfg);
    } else {
      add("Log" + kind, damaged(log, how), 10, "Couldn't load the log file\n", why(log), le32(t20), ham_cfg, mode000);
      add("Dirfile" + kind, damaged("conftaly.dir", how), 16, no_config, why("conftaly.dir"), le32(t20), std::nullopt,
          mode000);
    }
  }
  {
    // Cut inside the name of conference 3: the bytes that are there.
    const std::string bytes = test_support::confdesc_file({{1, "E-Mail"}, {3, "Ham Radio"}, {12, "Testing"}});
    add("ConfdescCutInName", damaged(confdesc, damage::cut, bytes.substr(0, 3 * 600 + 4)), 0,
        header(d1) + "Couldn't locate conference Ham Radio\n" + table_head + row(1, "E-Mail", 0, 0) +
            row(12, "alt.test", 2, 0) + row(3, "rec.radio.amateur", 5, 0),
        "", le32(t2), crlf("3\n3\nrec.radio.amateur\nHam\n12\nalt.test\n\n1\nE-Mail\nE-Mail\n"));
  }
  // A history file that is there but cannot be read says nothing of where
  // the last report ended: message 22 before anything else, and the file
  // keeps its bytes.
  add("HistoryUnreadable", damaged("conftaly.his", damage::unreadable), 22, hist_unreadable,
      cause("conftaly.his", "Permission denied"), le32(t20), std::nullopt, true);
  add("HistoryEmpty", damaged("conftaly.his", damage::empty), 0, ham_report(), "", le32(t2), ham_cfg);
  {
    fault_case c{"HistoryDirectory", damaged("conftaly.his", damage::directory)};
    c.status = 22;
    c.out = hist_unreadable;
    c.err = cause("conftaly.his", "Is a directory");
    c.check_history = false;
    c.check = [](const scratch_dir& dir) { EXPECT_TRUE(is_directory(dir.file("conftaly.his"))); };
    cases.push_back(c);
  }
  for (const damage how : {damage::unreadable, damage::directory}) {
    const bool mode000 = how == damage::unreadable;
    fault_case c{std::string("Talydate") + (mode000 ? "HistoryUnreadable" : "HistoryDirectory"),
                 damaged("conftaly.his", how)};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.unprivileged = mode000;
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + hist_failed;
    // The store's cause alone; the line shows what the file holds, which
    // cannot be read.
    c.err = cause("conftaly.his", mode000 ? "Permission denied" : "Is a directory", "talydate");
    c.check_history = mode000;
    c.history = le32(t20);
    if (!mode000) c.check = [](const scratch_dir& dir) { EXPECT_TRUE(is_directory(dir.file("conftaly.his"))); };
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultFiles, FaultRun, testing::ValuesIn(file_cases()), case_name);

// --- Read and write errors, injected ----------------------------------------

std::vector<fault_case> injected_cases() {
  const std::string eio = "Input/output error";
  const std::string note99 = "Couldn't locate conference 99\n";
  const std::string note_nowhere = "Couldn't locate conference Nowhere\n";
  std::vector<fault_case> cases;
  const auto add = [&cases](std::string name, preparer prepare, std::string fault, int status, std::string out,
                            std::string err, std::optional<std::string> history) -> fault_case& {
    fault_case c{std::move(name), std::move(prepare)};
    if (!fault.empty()) c.fault = std::move(fault);
    c.status = status;
    c.out = std::move(out);
    c.err = std::move(err);
    c.history = std::move(history);
    cases.push_back(std::move(c));
    return cases.back();
  };

  // A read of the log that fails is never its end: what was printed stays,
  // message 2 follows, and the history file keeps its value.
  const std::string log_cause = cause("board/WCUUCP.LOG", eio);
  add("LogFirstRead", board_with(ham_board()), "pread:WCUUCP.LOG:1:EIO", 2, log_failed, log_cause, le32(t20)).cfg =
      ham_cfg;
  add("LogReadAtItsEnd", board_with(ham_board()), "pread:WCUUCP.LOG:2:EIO", 2, header(d1) + log_failed, log_cause,
      le32(t20));
  add("TwoBlockLogClean", board_with(two_block_board()), "", 0,
      header(d1) + note99 + note_nowhere + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) +
          row(3, "rec.radio.amateur", 5, 7),
      "", le32(t2));
  add("TwoBlockLogSecondRead", board_with(two_block_board()), "pread:WCUUCP.LOG:2:EIO", 2,
      header(d1) + note99 + log_failed, log_cause, le32(t20));
  add("TwoBlockLogReadAtItsEnd", board_with(two_block_board()), "pread:WCUUCP.LOG:3:EIO", 2,
      header(d1) + note99 + note_nowhere + log_failed, log_cause, le32(t20));

  // The board's files: a read that fails loads no table, and the log is
  // never read.  The second pread of confdesc.dat is the one at its end.
  add("NewsgrpsRead", board_with(ham_board()), "pread:newsgrps.dat:1:EIO", 1, load_failed,
      cause("board/newsgrps.dat", eio), le32(t20));
  add("ConfdescRead", board_with(ham_board()), "pread:confdesc.dat:1:EIO", 1, load_failed,
      cause("board/confdesc.dat", eio), le32(t20));
  add("ConfdescReadAtItsEnd", board_with(ham_board()), "pread:confdesc.dat:2:EIO", 1, load_failed,
      cause("board/confdesc.dat", eio), le32(t20));
  add("ListFileRead", board_with(ham_board()), "read:conftaly.cfg:1:EIO", 1,
      "Couldn't read back the configuration file\n" + load_failed, cause("conftaly.cfg", eio), le32(t20))
      .cfg = ham_cfg;
  add("DirfileRead", board_with(ham_board()), "read:conftaly.dir:1:EIO", 16, no_config, cause("conftaly.dir", eio),
      le32(t20))
      .check = [](const scratch_dir& dir) { EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg"))); };

  // The history file: one whose read fails ends the run before anything is
  // reported; one that cannot be stored keeps its value.
  {
    e2e::board b = ham_board();
    b.history = le32(t1);
    add("HistoryRead", board_with(b), "read:conftaly.his:1:EIO", 22, hist_unreadable, cause("conftaly.his", eio),
        le32(t1));
  }
  add("HistoryStore", board_with(ham_board()), "write:conftaly.his:1:ENOSPC", 0, ham_report(hist_failed),
      cause("conftaly.his.new", "No space left on device"), le32(t20));
  {
    fault_case& c = add(
        "TalydateReadBack",
        [](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(t2)); },
        "read:conftaly.his:1:EIO", 13, "Couldn't read back the history file\n", cause("conftaly.his", eio, "talydate"),
        le32(1105747200));
    c.program = "talydate";
    c.args = {"01-15-05"};
  }

  // The dialogue: the directory file keeps its bytes whichever call fails,
  // and the scratch file goes.  The board's folder holds every file, so
  // that no warning comes before the cause.
  const std::string old_dirs = crlf("old\nold\n");
  const preparer answers = board_with(ham_board(), [old_dirs](const scratch_dir& dir) {
    test_support::write_file(dir.file("conftaly.dir"), old_dirs);
  });
  const auto kept_dirs = [old_dirs](const scratch_dir& dir) {
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), old_dirs);
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir.new")));
  };
  {
    fault_case& c = add("SetupInputRead", answers, "read:<stdin>:1:EIO", 18,
                        ask_bbs + "\nInput ended before the configuration was complete.\n",
                        "conftaly: standard input: Input/output error\n", le32(t20));
    c.check = kept_dirs;
  }
  struct dir_fault {
    const char* name;
    const char* fault;
    std::string err;
  };
  for (const dir_fault& f : std::vector<dir_fault>{
           // The first open asks whether the old file may be written at all.
           {"SetupOldFileNotWritable", "open:conftaly.dir:1:EACCES", cause("conftaly.dir", "Permission denied")},
           // A scratch file refused for want of access is written in place instead.
           {"SetupCreate", "open:conftaly.dir:2:EIO", cause("conftaly.dir.new", eio)},
           {"SetupWrite", "write:conftaly.dir:1:ENOSPC", cause("conftaly.dir.new", "No space left on device")},
           {"SetupFsync", "fsync:conftaly.dir:1:EIO", cause("conftaly.dir.new", eio)},
           {"SetupClose", "close:conftaly.dir:2:EIO", cause("conftaly.dir.new", eio)},
           {"SetupRename", "rename:conftaly.dir:1:EIO", cause("conftaly.dir", eio)},
       }) {
    fault_case& c = add(f.name, answers, f.fault, 17,
                        ask_bbs + "\n" + ask_gateway + "\n\nCONFTALY.DIR could not be written.\n", f.err, le32(t20));
    c.check = kept_dirs;
  }
  for (fault_case& c : cases) {
    if (c.name.starts_with("Setup")) {
      c.args = {"-p"};
      c.input = "board\nboard\n";
    }
  }
  // An answer that a failing read cut short is no answer, though the
  // folder it would name is there.
  {
    fault_case& c = add("DialogueAnswerCutByRead",
                        board_with(ham_board(),
                                   [old_dirs](const scratch_dir& dir) {
                                     test_support::write_file(dir.file("conftaly.dir"), old_dirs);
                                     test_support::make_dir(dir.file("boa"));
                                   }),
                        "read:<stdin>:2:EIO", 18,
                        ask_bbs + "\n" + ask_gateway + "\nInput ended before the configuration was complete.\n",
                        "conftaly: standard input: Input/output error\n", le32(t20));
    c.args = {"-p"};
    c.input = "board\nboa";
    c.check = kept_dirs;
  }
  // So is a date at TALYDATE's prompt: nothing is stored.
  {
    fault_case& c = add(
        "TalydatePromptCutByRead",
        [](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(t2)); },
        "read:<stdin>:2:EIO", 1, "Input start date (mm-dd-yy): The start date must be given as mm-dd-yy\n",
        "talydate: standard input: Input/output error\ntalydate: see talydate --help\n", le32(t2));
    c.program = "talydate";
    c.args = {};
    c.input = "01-15-0";
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultInjected, FaultRun, testing::ValuesIn(injected_cases()), case_name);

// A log of several of the scan's chunks with a bad byte, as a failing
// sector has: whichever line the failed read cuts, in whichever block or
// chunk, and on one thread or several, it is message 2 and the history
// keeps its value, never a log that ends early.
TEST(FaultLogBadByte, EveryCutLineIsAFailedRead) {
  // The chunks of a scan on four threads are a MiB (on one, 256 KiB).
  constexpr std::size_t chunk = 1024 * 1024;
  constexpr int runs = 48000;  // some 5.3 MB: five chunks
  std::string log;
  for (int i = 0; i < runs; ++i) {
    const std::time_t at = static_cast<std::time_t>(t1) + 60 * i;
    const std::tm when = e2e::utc_fields(at);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%2d:%02d %s %02d/%02d/%02d", (when.tm_hour + 11) % 12 + 1, when.tm_min,
                  when.tm_hour < 12 ? "am" : "pm", when.tm_mon + 1, when.tm_mday, when.tm_year % 100);
    log += i % 2 == 0 ? e2e::export_run(stamp, {{3, 1}}) : e2e::import_run(stamp, {{"Ham Radio", 1}});
  }
  const std::string bytes = crlf(log);
  ASSERT_GT(bytes.size(), 5 * chunk - 1);
  // A place `depth` bytes into the first line of each kind at or after
  // `from`: 36 cuts a start line in its time stamp, which then looks like
  // a stamp that cannot be read.
  const auto inside = [&bytes](const std::string& text, std::size_t from, std::size_t depth = 5) {
    return bytes.rfind('\n', bytes.find(text, from)) + 1 + depth;
  };
  const std::vector<std::size_t> bad_bytes = {
      inside("wcUUCP Starting Export", 1000, 36),
      inside("Exported:", 40000),
      inside("!!! End Of File", 65536 - 200),
      65536,                                              // at a block's start
      inside("wcUUCP Starting Import", 262144 - 50, 36),  // a line that crosses into the next chunk of one thread
      262144,
      inside("*** Imported", 300000, 30),
      393215,
      inside("Import Rate", 700000),
      chunk - 3,  // in the line that crosses into the next chunk of four threads
      chunk,
      inside("*** Imported", 2 * chunk + 1000, 30),
      inside("wcUUCP Starting", bytes.size() - 300, 36),  // the last block
      bytes.size() - 3,                                   // the last line's end
  };
  e2e::board b = ham_board();
  b.log_bytes = bytes;
  for (const std::string threads : {"1", "4"}) {
    for (const std::size_t bad : bad_bytes) {
      SCOPED_TRACE("byte " + std::to_string(bad) + ", " + threads + " threads");
      scratch_dir dir;
      e2e::write_board(dir, b);
      test_support::run_spec job;
      job.program = test_support::build_path("conftaly");
      job.args = {"-e1"};
      job.cwd = dir.path();
      job.env = {{"CONFTALY_THREADS", threads}};
      test_support::inject_fault(job, "pread:WCUUCP.LOG:@" + std::to_string(bad) + ":EIO");
      E2E_SKIP_UNLESS_RUNNABLE(job);
      const test_support::run_result r = test_support::run(job);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(e2e::mask_report_date(r.out), header(d1) + log_failed);
      EXPECT_EQ(r.err, cause("board/WCUUCP.LOG", "Input/output error"));
      EXPECT_EQ(read_file(dir.file("conftaly.his")), le32(t20));
    }
  }
}

// --- Every call of a clean run failed in turn -------------------------------

// A clean run, and the files whose calls are failed one at a time: every
// call of each kind that the run makes on them, as the injector counts them
// in a run that fails nothing.  Each failed run must end by itself with one
// of the program's statuses, tell the cause of any outcome that differs from
// the clean run, and leave the files as `check` says.
struct sweep_case {
  sweep_case(std::string n, preparer p) : name(std::move(n)), prepare(std::move(p)) {}

  std::string name;
  preparer prepare;
  std::string program = "conftaly";
  std::vector<std::string> args = {"-e1"};
  std::optional<std::string> input;
  std::vector<std::string> files;
  std::vector<int> statuses;
  std::function<void(const scratch_dir&, int status)> check;
};

void PrintTo(const sweep_case& c, std::ostream* os) { *os << c.name; }

std::vector<sweep_case> sweep_cases() {
  std::vector<sweep_case> cases;
  {
    // The two-block log, so that a read after the first block fails too.
    sweep_case c{"Report", board_with(two_block_board())};
    c.files = {"conftaly.lck", "conftaly.dir", "confdesc.dat", "newsgrps.dat",
               "conftaly.cfg", "WCUUCP.LOG",   "conftaly.his"};
    c.statuses = {0, 1, 2, 10, 16, 20, 22};
    // Only a run that wrote its report may store the gateway runs it took.
    c.check = [](const scratch_dir& dir, int status) {
      const std::string his = read_file(dir.file("conftaly.his"));
      if (status == 0) {
        EXPECT_TRUE(his == le32(t20) || his == le32(t2));
      } else {
        EXPECT_EQ(his, le32(t20));
      }
      EXPECT_EQ(read_file(dir.file("conftaly.dir")), e2e::board_dir_file());
    };
    cases.push_back(c);
  }
  {
    const std::string old_dirs = crlf("old\nold\n");
    sweep_case c{"Setup", board_with(ham_board(), [old_dirs](const scratch_dir& dir) {
                   test_support::write_file(dir.file("conftaly.dir"), old_dirs);
                 })};
    c.args = {"-p"};
    c.input = "board\nboard\n";
    c.files = {"<stdin>", "conftaly.dir"};
    c.statuses = {0, 17, 18};
    c.check = [old_dirs](const scratch_dir& dir, int status) {
      EXPECT_EQ(read_file(dir.file("conftaly.dir")), status == 0 ? e2e::board_dir_file() : old_dirs);
      EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir.new")));
    };
    cases.push_back(c);
  }
  {
    sweep_case c{"Talydate",
                 [](const scratch_dir& dir) { test_support::write_file(dir.file("conftaly.his"), le32(t2)); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.files = {"conftaly.his"};
    c.statuses = {0, 8, 13};
    // A store whose close failed may have reached the file all the same.
    c.check = [](const scratch_dir& dir, int status) {
      const std::string his = read_file(dir.file("conftaly.his"));
      if (status == 8) {
        EXPECT_TRUE(his == le32(t2) || his == le32(1105747200));
      } else {
        EXPECT_EQ(his, le32(1105747200));
      }
    };
    cases.push_back(c);
  }
  return cases;
}

class FaultSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(FaultSweep, EveryCallFailedInTurn) {
  const sweep_case& c = GetParam();
  test_support::run_spec injected;
  test_support::inject_fault(injected, "open:conftaly.his:0:EIO");
  E2E_SKIP_UNLESS_RUNNABLE(injected);
  // Message 20 goes to standard error, where the report already stands whole;
  // a lock file that fails is told with what the run does without it.
  static const std::regex cause_line(
      "(conftaly|talydate): [^\n]+: Input/output error(; running without the lock[^\n]*)?\n|"
      "Couldn't store the history file after the report\n");
  scratch_dir notes;  // outside the run's directory, so the run never sees it
  const std::string counts_file = notes.file("counts");
  struct sweep_run {
    test_support::run_result result;
    std::map<std::string, long> calls;  // the injector's counts
  };
  // A run in a directory of its own, with `fault` planned unless empty.
  const auto run_with = [&c, &counts_file](const std::string& fault) {
    scratch_dir dir;
    c.prepare(dir);
    if (c.program == "talydate") e2e::as_conftaly_dir(dir);
    test_support::run_spec job;
    job.program = test_support::build_path(c.program.c_str());
    job.args = c.args;
    job.cwd = dir.path();
    job.input = c.input;
    std::filesystem::remove(counts_file);
    if (!fault.empty()) test_support::inject_fault(job, fault, counts_file);
    sweep_run r;
    r.result = test_support::run(job);
    if (test_support::exists(counts_file)) {
      std::istringstream lines(read_file(counts_file));
      std::string call;
      for (long n = 0; lines >> call >> n;) r.calls[call] = n;
    }
    c.check(dir, r.result.status);
    return r;
  };
  const sweep_run clean = run_with("");
  ASSERT_EQ(clean.result.status, 0);
  ASSERT_EQ(clean.result.err, "");
  const std::string clean_out = e2e::mask_report_date(clean.result.out);

  int failed_calls = 0;
  for (const std::string& file : c.files) {
    SCOPED_TRACE(file);
    // The injector in place but failing nothing: the clean run, its calls
    // on the file counted.
    const sweep_run counted = run_with("open:" + file + ":0:EIO");
    ASSERT_EQ(counted.result.status, 0);
    EXPECT_EQ(e2e::mask_report_date(counted.result.out), clean_out);
    EXPECT_EQ(counted.result.err, "");
    ASSERT_FALSE(counted.calls.empty()) << "the injector wrote no counts";
    for (const auto& [call, count] : counted.calls) {
      for (long nth = 1; nth <= count && !HasFailure(); ++nth) {
        const std::string fault = call + ":" + file + ":" + std::to_string(nth) + ":EIO";
        SCOPED_TRACE(fault);
        const sweep_run r = run_with(fault);
        ASSERT_FALSE(r.result.timed_out);
        ASSERT_EQ(r.result.signal, 0);
        const bool known = std::find(c.statuses.begin(), c.statuses.end(), r.result.status) != c.statuses.end();
        EXPECT_TRUE(known) << "exit status " << r.result.status;
        // Up to the failed call the run is the clean one, so it gets there.
        const auto made = r.calls.find(call);
        EXPECT_TRUE(made != r.calls.end() && made->second >= nth) << "the call was never made";
        // Every line on standard error is the cause of the one failure.
        const std::string& err = r.result.err;
        for (std::size_t at = 0; at < err.size();) {
          const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
          EXPECT_TRUE(std::regex_match(err.substr(at, end - at), cause_line)) << err.substr(at, end - at);
          at = end;
        }
        if (r.result.status != clean.result.status || e2e::mask_report_date(r.result.out) != clean_out) {
          EXPECT_NE(err, "") << "an outcome changed by a failure that is not told";
        }
        ++failed_calls;
      }
    }
  }
  EXPECT_GT(failed_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, FaultSweep, testing::ValuesIn(sweep_cases()),
                         [](const testing::TestParamInfo<sweep_case>& info) { return info.param.name; });

// --- Names with odd bytes ---------------------------------------------------

std::vector<fault_case> name_cases() {
  const std::string long255_cr = std::string(127, '\r') + std::string(1, '\n') + std::string(127, '\r');  // 255 bytes
  const std::string name38_cr = std::string(38, 'c') + "\r";  // CR is the 39th byte
  const std::string name39_cr = std::string(39, 'd') + "\r";  // CR is the 40th byte
  const std::string crlf_name = "Mail\r\nBox";                // the e-mail conference
  e2e::board b;
  b.groups = {{"alt.cr\rmid", 2}, {"alt.ends\r", 3}, {"alt.ctrl\x1Az", 4},    {name38_cr, 5},
              {name39_cr, 6},     {long255_cr, 7},   {"alt.high\xFF\x80", 8}, {std::string("\0lead", 5), 9}};
  b.confs = {{1, crlf_name},     {2, "Ca\rR"},    {3, "Line\nFeed"},
             {4, "Ctrl\x1AZ\r"}, {5, name38_cr},  {6, std::string(255, '\x1A')},
             {7, long255_cr},    {8, "High\xFF"}, {9, std::string("\0", 1)}};
  b.log = e2e::export_run(s1, {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {1, 9}}) +
          e2e::import_run(s2, {{"Ca\rR", 10}, {"Line?Feed", 20}, {"High\xFF", 30}});
  b.history.reset();
  // In the list file LF and Ctrl-Z are "?", CR stays, and a zero byte ends
  // the name; each entry keeps its three lines.
  const std::string q_long = std::string(127, '\r') + "?" + std::string(127, '\r');
  const std::string cfg = crlf(
      "9\n"
      "2\nalt.cr\rmid\nCa\rR\n"
      "3\nalt.ends\r\nLine?Feed\n"
      "4\nalt.ctrl?z\nCtrl?Z\r\n"
      "5\n" +
      name38_cr + "\n" + name38_cr + "\n" + "6\n" + name39_cr + "\n" + std::string(255, '?') + "\n" + "7\n" + q_long +
      "\n" + q_long + "\n" +
      "8\nalt.high\xFF\x80\nHigh\xFF\n"
      "9\n\n\n"
      "1\nMail\r?Box\nMail\r?Box\n");
  const std::string since = header(d1);
  std::vector<fault_case> cases;
  {
    fault_case c{"ListFileAndReportByNumber", board_with(b)};
    c.args = {"-e1", "-sn"};
    c.cfg = cfg;
    c.history = le32(t2);
    c.out = since + table_head + row(1, "Mail\r?Box", 9, 0) + row(2, "alt.cr\rmid", 1, 10) +
            row(3, "alt.ends\r", 2, 20) + row(4, "alt.ctrl?z", 3, 0) + row(5, name38_cr, 4, 0) +
            row(6, name39_cr, 5, 0) + row(7, q_long, 6, 0) + row(8, "alt.high\xFF\x80", 7, 30) + row(9, "", 8, 0);
    cases.push_back(c);
  }
  {
    fault_case c{"ReportOfBoardNames", board_with(b)};
    c.args = {"-e1", "-sn", "-l"};
    c.cfg = cfg;
    c.history = le32(t2);
    c.out = since + table_head + row(1, "Mail\r?Box", 9, 0) + row(2, "Ca\rR", 1, 10) + row(3, "Line?Feed", 2, 20) +
            row(4, "Ctrl?Z\r", 3, 0) + row(5, name38_cr, 4, 0) + row(6, std::string(255, '?'), 5, 0) +
            row(7, q_long, 6, 0) + row(8, "High\xFF", 7, 30) + row(9, "", 8, 0);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultNames, FaultRun, testing::ValuesIn(name_cases()), case_name);

// --- Sizes and shapes: the newsgroup file, the log --------------------------

// Every piece exactly 95 characters, blanks in front, and no line end.
std::string piece95(const std::string& text) { return std::string(95 - text.size(), ' ') + text; }

std::vector<fault_case> size_cases() {
  std::vector<fault_case> cases;
  {
    // 65,538 entries would be 2 in 16 bits.
    e2e::board b = ham_board();
    std::string records;
    records.reserve(65537 * 258);
    for (int i = 0; i < 65537; ++i) records += test_support::newsgrp_record("alt.many", 3);
    b.newsgrps_bytes = records;
    fault_case c{"Newsgrps65537Records", board_with(b)};
    c.status = 1;
    c.out = "Invalid conference count\n" + load_failed;
    c.history = le32(t20);
    c.check = [](const scratch_dir& dir) { EXPECT_EQ(read_file(dir.file("conftaly.cfg")).substr(0, 7), "65538\r\n"); };
    cases.push_back(c);
  }
  {
    e2e::board b = ham_board(
        "wcUUCP Starting Export " + s1 + "\nExported: 5 messages for conference (3)\n" + std::string(1 << 20, 'x') +
        "\nExported: 2 messages for conference (12)\n!!! End Of File\n" + e2e::import_run(s2, {{"Ham Radio", 7}}));
    fault_case c{"LogLineOf1MiB", board_with(b)};
    c.out = ham_report();
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    e2e::board b = ham_board();
    b.log_bytes = piece95("wcUUCP Starting Export " + s1) + piece95("Exported: 5 messages for conference (3)") +
                  piece95("Exported: 2 messages for conference (12)") + piece95("!!! End Of File") +
                  piece95("wcUUCP Starting Import " + s2) +
                  piece95("*** Imported 7 messages into conference: Ham Radio") + "Import Rate: 3 per minute";
    fault_case c{"LogWithoutLineEndsInPieces", board_with(b)};
    c.out = ham_report();
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    // CR alone is no line end: the log is one line of pieces, the second of
    // which ends the export run; the import run's start line is inside it.
    e2e::board b = ham_board();
    b.log_bytes = runs_log;
    for (char& ch : *b.log_bytes) {
      if (ch == '\n') ch = '\r';
    }
    fault_case c{"LogOfCrLineEnds", board_with(b)};
    c.out = header(d1) + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) +
            row(3, "rec.radio.amateur", 0, 0);
    c.history = le32(t1);
    cases.push_back(c);
  }
  {
    e2e::board b = ham_board("wcUUCP Starting Export " + s1 + "\n");
    b.log_bytes = crlf(b.log) + std::string(4 << 20, 'x');
    fault_case c{"LogEndsInLine4MiBLong", board_with(b)};
    c.status = 2;
    c.out = header(d1) + "Couldn't process the log file\n";
    c.history = le32(t20);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultSizes, FaultRun, testing::ValuesIn(size_cases()), case_name);

// --- Random logs ------------------------------------------------------------

// mt19937's sequence is fixed by the standard; the distributions are not, so
// only its raw output is used.
class random_text {
 public:
  explicit random_text(std::uint32_t seed) : gen(seed) {}
  std::uint32_t below(std::uint32_t n) { return gen() % n; }
  char byte() {
    const char c = static_cast<char>(gen() & 0xFF);
    return c == '\x1A' ? 'Z' : c;  // Ctrl-Z would end the log at once
  }

 private:
  std::mt19937 gen;
};

// A few MB of bytes, no Ctrl-Z.
std::string random_bytes(std::uint32_t seed, std::size_t size) {
  random_text r(seed);
  std::string log(size, '\0');
  for (char& c : log) c = r.byte();
  return log;
}

// A few MB of log lines: start lines of every kind with stamps that mostly
// go forward, count lines with numbers and names known and unknown, closing
// lines, and noise in between, so that runs are taken, skipped, swallowed and
// left open.  `bad_stamps`: one start line in that many has a stamp that does
// not convert, and now and then a line ends in a lone CR, which joins it to
// the next: either can end the scan early.  0: neither.
std::string random_lines(std::uint32_t seed, std::size_t size, std::uint32_t bad_stamps) {
  static const char* const kinds[] = {"Export ", "Import ", "", "Import Export "};
  static const char* const names[] = {"Ham Radio", "Testing", "I-Testing", "E-Mail", "Ham", "Nowhere", ""};
  static const char* const noise[] = {"Exported: ", "*** Imported ", "conference: ", "(", "wcUUCP", ":", "/", "\t",
                                      "\r"};
  static const char* const ends[] = {"\r\n", "\n", "\r\n", " \r\n"};
  random_text r(seed);
  std::int64_t clock = utc(1994, 5, 25, 0, 0);
  std::string log;
  log.reserve(size + 256);
  while (log.size() < size) {
    const std::uint32_t pick = r.below(16);
    if (pick < 2) {
      clock += r.below(16) == 0 ? -3 * 3600 : 60 * std::int64_t{r.below(180)};
      const std::tm tm = e2e::utc_fields(static_cast<std::time_t>(clock));
      char stamp[64];
      const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
      std::snprintf(stamp, sizeof stamp, "%d:%02d %s %02d/%02d/%02d", hour12, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm",
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
      log += "wcUUCP Starting ";
      log += kinds[r.below(4)];
      log += bad_stamps != 0 && r.below(bad_stamps) == 0 ? "at ten" : stamp;
    } else if (pick < 6) {
      log += "Exported: " + std::to_string(r.below(16) ? r.below(50) : r.below(4000000000u)) +
             " messages for conference (" + std::to_string(r.below(4) ? r.below(14) : r.below(70000)) + ")";
    } else if (pick < 9) {
      log += "*** Imported " + std::to_string(r.below(50)) + " messages into conference: " + names[r.below(7)];
    } else if (pick < 10) {
      log += "!!! End Of File";
    } else if (pick < 11) {
      log += "Import Rate: 3 per minute";
    } else if (pick < 12) {
      log += std::string(r.below(300), '-');
    } else {
      for (std::uint32_t n = r.below(6); n > 0; --n) {
        log += r.below(2) ? noise[r.below(9)] : std::string(1, r.byte());
      }
    }
    // Now and then a lone CR, which joins two lines.
    log += bad_stamps != 0 && r.below(4096) == 0 ? "\r" : ends[r.below(4)];
  }
  return log;
}

TEST(FaultRandomLog, EndsCleanlyAndKeepsTheHistory) {
  // The end of a report: the table of the board's three entries.
  static const std::regex table(
      "   No\\.                Conference                Export Import\n"
      "  ----- --------------------------------------- ------ ------\n"
      "(  +-?[0-9]+ (E-Mail|alt\\.test|rec\\.radio\\.amateur) +-?[0-9]+ +-?[0-9]+\n){3}");
  int seen[3] = {0, 0, 0};  // statuses 0, 2, 11
  for (const bool lines : {false, true}) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(lines ? "log lines" : "bytes") + ", seed " + std::to_string(seed));
      scratch_dir dir;
      e2e::board b = ham_board();
      const std::uint32_t before = utc(1994, 6, 1, 0, 0);
      b.history = le32(before);
      if (!lines) {
        b.log_bytes = random_bytes(seed, 3u << 20);
      } else {
        // Some logs with stamps that do not convert; every other one ends
        // inside a run that is later than all the others.
        b.log_bytes = random_lines(seed, 3u << 20, seed > 4 ? 2000 : 0);
        if (seed % 2 == 0) *b.log_bytes += "wcUUCP Starting Export 11:59 pm 12/31/99\r\nExported: 1 messages";
      }
      e2e::write_board(dir, b);
      const test_support::run_result r = e2e::run_conftaly(dir, {"-e1"});
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.signal, 0);
      // Nothing on standard error but a start line that stopped the scan,
      // named by the number of a line that holds one.
      static const std::regex stalled(
          "conftaly: board/WCUUCP.LOG: line ([0-9]+): start line whose time stamp cannot be read; no later gateway "
          "run is reported\n");
      if (std::smatch line; !r.err.empty()) {
        ASSERT_TRUE(std::regex_match(r.err, line, stalled)) << r.err;
        std::istringstream lines(*b.log_bytes);
        std::string text;
        for (long n = std::stol(line[1]); n > 0 && std::getline(lines, text);) --n;
        EXPECT_NE(text.find("wcUUCP Starting"), std::string::npos) << text;
      }
      const std::string his = read_file(dir.file("conftaly.his"));
      ASSERT_EQ(his.size(), 4u);
      const std::uint32_t after = static_cast<unsigned char>(his[0]) | static_cast<unsigned char>(his[1]) << 8 |
                                  static_cast<unsigned char>(his[2]) << 16 |
                                  static_cast<std::uint32_t>(static_cast<unsigned char>(his[3])) << 24;
      switch (r.status) {
        case 0:
          ++seen[0];
          EXPECT_GT(after, before);
          EXPECT_EQ(r.out.rfind("                     CONFTALY Version 1.20\n\n", 0), 0u);
          EXPECT_TRUE(std::regex_match(r.out.substr(std::min(r.out.size(), r.out.rfind("   No."))), table));
          break;
        case 2: {
          ++seen[1];
          EXPECT_EQ(after, before);
          const std::string tail = "Couldn't process the log file\n";
          ASSERT_GE(r.out.size(), tail.size());
          EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
          break;
        }
        case 11:
          ++seen[2];
          EXPECT_EQ(after, before);
          EXPECT_EQ(r.out, banner("Wed Jun 01 00:00:00 1994"));
          break;
        default: ADD_FAILURE() << "exit status " << r.status << ", history " << after;
      }
    }
  }
  // The seeds are chosen so that the logs reach each of the three ends.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

}  // namespace
