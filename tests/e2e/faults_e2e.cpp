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

using testsupport::crlf;
using testsupport::le32;
using testsupport::readfile;
using testsupport::scratchdir;
using outmode = testsupport::runspec::outmode;

// --- The board and what it reports -----------------------------------------

using namespace e2e::ham;
using e2e::askbbs;
using e2e::askgateway;

const std::string logfailed = "Couldn't process the log file\n";
const std::string reportfailed = "Couldn't write the report\n";
const std::string outputfailed = "Couldn't write the output\n";  // talydate's

// A symbolic link and a file mode that takes all access away are POSIX's:
// on Windows a case that needs one skips with a note.
void mustsymlink(const std::string& target, const std::string& path) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs a symbolic link to " << target << " (" << path << ")";
#else
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
#endif
}

void mustchmod(const std::string& path, mode_t mode) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs POSIX file mode " << mode << " (" << path << ")";
#else
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
#endif
}

bool isdirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

std::string linktarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// --- One table of runs ------------------------------------------------------

using preparer = std::function<void(const scratchdir&)>;

struct faultcase {
  faultcase(std::string n, preparer p) : name(std::move(n)), prepare(std::move(p)) {}

  std::string name;
  preparer prepare;  // lays out the scratch directory
  std::string program = "conftaly";
  std::vector<std::string> args = {"-e1"};
  std::optional<std::string> input;
  outmode stdoutmode = outmode::capture;
  bool unprivileged = false;  // the fault needs file permissions that bind
  std::optional<std::uint64_t> filesizelimit;
  // A call failed by the fault injector, "CALL:NAME:NTH:ERRNO"; none: no
  // injector.
  std::optional<std::string> fault;
  int runs = 1;  // repeated runs must each give the same outcome

  int status = 0;
  std::string out;  // report date masked; empty when stdout is not captured
  std::string err;
  // conftaly.his afterwards; none: there is none.  Not looked at when
  // `checkhistory` is off (a directory, a link to /dev/full).
  std::optional<std::string> history;
  bool checkhistory = true;
  std::optional<std::string> cfg;                // conftaly.cfg afterwards
  std::function<void(const scratchdir&)> check;  // anything else
};

void PrintTo(const faultcase& c, std::ostream* os) { *os << c.name; }

preparer boardwith(e2e::board b, preparer then = {}) {
  return [b, then](const scratchdir& dir) {
    e2e::writeboard(dir, b);
    if (then) then(dir);
  };
}

class FaultRun : public testing::TestWithParam<faultcase> {};

TEST_P(FaultRun, Outcome) {
  const faultcase& c = GetParam();
  if (c.unprivileged && !testsupport::permissionsbind()) {
    GTEST_SKIP() << "NOTE: " << c.name << " not run: file permissions do not bind here (root, and uid 65534 unusable)";
  }
  scratchdir dir;
  c.prepare(dir);
  if (IsSkipped()) return;
  if (c.program == "talydate") e2e::asconftalydir(dir);
  for (int i = 1; i <= c.runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    testsupport::runspec job;
    job.program = testsupport::buildpath(c.program.c_str());
    job.args = c.args;
    job.cwd = dir.path();
    job.input = c.input;
    job.stdoutmode = c.stdoutmode;
    job.unprivileged = c.unprivileged;
    job.filesizelimit = c.filesizelimit;
    if (c.fault) testsupport::injectfault(job, *c.fault);
    E2E_SKIP_UNLESS_RUNNABLE(job);
    const testsupport::runresult r = testsupport::run(job);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(e2e::maskreportdate(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    const std::string his = dir.file("conftaly.his");
    if (c.checkhistory && c.history) {
      ASSERT_TRUE(testsupport::exists(his));
      EXPECT_EQ(readfile(his), *c.history);
    } else if (c.checkhistory) {
      EXPECT_FALSE(testsupport::exists(his));
    }
    if (c.cfg) {
      EXPECT_EQ(readfile(dir.file("conftaly.cfg")), *c.cfg);
    }
    if (c.check) c.check(dir);
  }
}

std::string casename(const testing::TestParamInfo<faultcase>& info) { return info.param.name; }

// --- The history file -------------------------------------------------------

std::vector<faultcase> historycases() {
  std::vector<faultcase> cases;
  const auto readonly = [](std::uint32_t value) {
    e2e::board b = hamboard();
    b.history.reset();
    return boardwith(
        b, [value](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(value), 0444); });
  };
  {
    faultcase c{"ReadOnlyEveryRun", readonly(t20)};
    c.unprivileged = true;
    c.runs = 2;
    c.out = hamreport(histfailed);
    c.err = cause("conftaly.his", "Permission denied");
    c.history = le32(t20);
    cases.push_back(c);
  }
  {
    // The scan's own result stands: nothing new, so message 11 and status 11.
    faultcase c{"ReadOnlyNothingNew", readonly(t2)};
    c.unprivileged = true;
    c.runs = 2;
    c.status = 11;
    c.out = histfailed + banner(d2);
    c.err = cause("conftaly.his", "Permission denied");
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    // A history file that is no regular file is neither read (it could
    // block or never end) nor replaced: the link to /dev/full stays, and
    // its one cause is told once.
    faultcase c{"HistoryLinkToDevFull", boardwith(hamboard(), [](const scratchdir& dir) {
                  std::filesystem::remove(dir.file("conftaly.his"));
                  mustsymlink("/dev/full", dir.file("conftaly.his"));
                })};
    c.runs = 2;
    c.out = hamreport(histfailed);
    c.err = cause("conftaly.his", "not a regular file");
    c.checkhistory = false;
    c.check = [](const scratchdir& dir) { EXPECT_EQ(linktarget(dir.file("conftaly.his")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    faultcase c{"TalydateHistoryLinkToDevFull",
                [](const scratchdir& dir) { mustsymlink("/dev/full", dir.file("conftaly.his")); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + histfailed;
    c.err = cause("conftaly.his", "not a regular file", "talydate");
    c.checkhistory = false;
    c.check = [](const scratchdir& dir) { EXPECT_EQ(linktarget(dir.file("conftaly.his")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    // The new file's four bytes do not fit: nothing is put in place, and
    // there is still no history file.
    faultcase c{"TalydateDiskFullNewFile", [](const scratchdir&) {}};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.filesizelimit = 0;
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + histfailed;
    c.err = cause("conftaly.his.new", "File too large", "talydate");
    c.check = [](const scratchdir& dir) { EXPECT_FALSE(testsupport::exists(dir.file("conftaly.his.new"))); };
    cases.push_back(c);
  }
  {
    // Only two of the four bytes fit: the store is never torn, and the old
    // value stays whole and is the one shown.
    faultcase c{"TalydateDiskFullKeepsTheOldValue",
                [](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(t2)); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.filesizelimit = 2;
    c.status = 8;
    c.out = "Stored time is: " + d2 + "\n" + histfailed;
    c.err = cause("conftaly.his.new", "File too large", "talydate");
    c.history = le32(t2);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultHistory, FaultRun, testing::ValuesIn(historycases()), casename);

// --- conftaly.cfg on a full disk --------------------------------------------

std::vector<faultcase> diskfullcases() {
  std::vector<faultcase> cases;
  {
    // What is no regular file is not replaced.
    faultcase c{"ListFileLinkToDevFull", boardwith(hamboard(), [](const scratchdir& dir) {
                  mustsymlink("/dev/full", dir.file("conftaly.cfg"));
                })};
    c.status = 1;
    c.out = "Couldn't write the configuration file\n" + loadfailed;
    c.err = cause("conftaly.cfg", "not a regular file");
    c.history = le32(t20);
    c.check = [](const scratchdir& dir) { EXPECT_EQ(linktarget(dir.file("conftaly.cfg")), "/dev/full"); };
    cases.push_back(c);
  }
  {
    // The last byte is the one that does not fit: no list is put in place.
    faultcase c{"ListFileOneByteShort", boardwith(hamboard())};
    c.filesizelimit = hamcfg.size() - 1;
    c.status = 1;
    c.out = "Couldn't write the configuration file\n" + loadfailed;
    c.err = cause("conftaly.cfg.new", "File too large");
    c.history = le32(t20);
    c.check = [](const scratchdir& dir) {
      EXPECT_FALSE(testsupport::exists(dir.file("conftaly.cfg")));
      EXPECT_FALSE(testsupport::exists(dir.file("conftaly.cfg.new")));
    };
    cases.push_back(c);
  }
  {
    faultcase c{"ListFileJustFits", boardwith(hamboard())};
    c.filesizelimit = hamcfg.size();
    c.out = hamreport();
    c.history = le32(t2);
    c.cfg = hamcfg;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultDiskFull, FaultRun, testing::ValuesIn(diskfullcases()), casename);

// --- Standard input ending inside a line ------------------------------------

std::vector<faultcase> inputcases() {
  const auto twodirs = [](const scratchdir& dir) {
    testsupport::makedir(dir.file("bbs"));
    testsupport::makedir(dir.file("gw"));
  };
  // Both directories are empty: each accepted answer is warned of.
  const std::string emptydirs =
      "conftaly: bbs: holds no confdesc.dat\nconftaly: gw: holds no newsgrps.dat\nconftaly: gw: holds no WCUUCP.LOG\n";
  std::vector<faultcase> cases;
  {
    // The last answer without its line end still counts.
    faultcase c{"SetupLastLineWithoutLineEnd", twodirs};
    c.args = {"-p"};
    c.input = "bbs\ngw";
    c.out = askbbs + "\n" + askgateway + "\n     Configuration is complete!\n";
    c.err = emptydirs;
    c.check = [](const scratchdir& dir) { EXPECT_EQ(readfile(dir.file("conftaly.dir")), "bbs\r\ngw\r\n"); };
    cases.push_back(c);
  }
  {
    // Ctrl-Z ends console input as it ends a text file.
    faultcase c{"SetupCtrlZEndsInput", twodirs};
    c.args = {"-p"};
    c.input = "bbs\n\x1Agw\n";
    c.status = 18;
    c.out = askbbs + "\n" + askgateway + "\nInput ended before the configuration was complete.\n";
    // Ctrl-Z is the input's end, not a failure: the warning alone.
    c.err = "conftaly: bbs: holds no confdesc.dat\n";
    c.check = [](const scratchdir& dir) { EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir"))); };
    cases.push_back(c);
  }
  {
    faultcase c{"TalydateAnswerWithoutLineEnd", [](const scratchdir&) {}};
    c.program = "talydate";
    c.args = {};
    c.input = "01-15-05";
    c.out = "Input start date (mm-dd-yy): Stored time is: Sat Jan 15 00:00:00 2005\n";
    c.history = le32(1105747200);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultInput, FaultRun, testing::ValuesIn(inputcases()), casename);

// --- Standard output that cannot be written ---------------------------------

// Each run to /dev/full and to a closed pipe: message 14 on stderr, status
// 14, and the history file as it was before the run.
std::vector<faultcase> outputcases() {
  std::vector<faultcase> rows;
  const auto runsboard = [](std::optional<std::uint32_t> history) {
    e2e::board b = hamboard();
    b.history = history ? std::optional<std::string>(le32(*history)) : std::nullopt;
    return b;
  };
  {
    faultcase c{"Usage", [](const scratchdir&) {}};
    c.args = {};
    rows.push_back(c);
  }
  {
    faultcase c{"Message9", boardwith(runsboard(t20))};
    c.args = {"-e0"};
    c.history = le32(t20);
    c.err = "conftaly: -e0: the e-mail conference must be a number other than 0 (see conftaly --help)\n";
    rows.push_back(c);
  }
  {
    faultcase c{"Message16", [](const scratchdir&) {}};
    c.err = cause("conftaly.dir", "No such file or directory");
    rows.push_back(c);
  }
  {
    e2e::board b = runsboard(t20);
    b.groups.push_back({"alt.negative", -2});
    faultcase c{"Message1", boardwith(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    e2e::board b = runsboard(t20);
    b.withlog = false;
    faultcase c{"Message10", boardwith(b)};
    c.history = le32(t20);
    c.err = cause("board/WCUUCP.LOG", "No such file or directory");
    rows.push_back(c);
  }
  {
    e2e::board b = runsboard(t20);
    b.log = "wcUUCP Starting Export " + s1 + "\nExported: 5 messages for conference (3)\n";
    faultcase c{"Message2", boardwith(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    faultcase c{"Message11", boardwith(runsboard(t2))};
    c.history = le32(t2);
    rows.push_back(c);
  }
  {
    // More than the 64 KiB output buffer: the write fails while the table is
    // printed, not only at the end.
    e2e::board b = runsboard(t20);
    for (int i = 0; i < 1500; ++i) b.groups.push_back({"alt.group" + std::to_string(i), 12});
    faultcase c{"ReportBiggerThanBuffer", boardwith(b)};
    c.history = le32(t20);
    rows.push_back(c);
  }
  {
    faultcase c{"ReportNoHistoryBefore", boardwith(runsboard(std::nullopt))};
    c.checkhistory = false;
    c.check = [](const scratchdir& dir) {
      const std::string his = dir.file("conftaly.his");
      // No file or 0: either way the next run reports these runs again.
      if (testsupport::exists(his)) {
        EXPECT_EQ(readfile(his), le32(0));
      }
    };
    rows.push_back(c);
  }
  {
    e2e::board b = runsboard(std::nullopt);
    faultcase c{"ReportReadOnlyHistory", boardwith(b, [](const scratchdir& dir) {
                  testsupport::writefile(dir.file("conftaly.his"), le32(t20), 0444);
                })};
    c.unprivileged = true;
    c.history = le32(t20);
    c.err = cause("conftaly.his", "Permission denied");
    rows.push_back(c);
  }
  {
    faultcase c{"Setup", [](const scratchdir& dir) { testsupport::makedir(dir.file("bbs")); }};
    c.args = {"-p"};
    c.input = "bbs\nbbs\n";
    c.err =
        "conftaly: bbs: holds no confdesc.dat\nconftaly: bbs: holds no newsgrps.dat\nconftaly: bbs: holds no "
        "WCUUCP.LOG\n";
    // The answers were complete, so the directory file is written.
    c.check = [](const scratchdir& dir) { EXPECT_EQ(readfile(dir.file("conftaly.dir")), "bbs\r\nbbs\r\n"); };
    rows.push_back(c);
  }
  std::vector<faultcase> cases;
  for (faultcase& c : rows) {
    for (const outmode m : {outmode::devfull, outmode::closedpipe}) {
      faultcase d = c;
      d.name += m == outmode::devfull ? "_DevFull" : "_ClosedPipe";
      d.stdoutmode = m;
      d.status = 14;
      // Causes are told as they come; the report's failure shows at the end.
      d.err = c.err + reportfailed;
      cases.push_back(d);
    }
  }
  // talydate stores first and writes the line after.
  for (const outmode m : {outmode::devfull, outmode::closedpipe}) {
    const std::string suffix = m == outmode::devfull ? "_DevFull" : "_ClosedPipe";
    faultcase c{"TalydateStored" + suffix, [](const scratchdir&) {}};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.stdoutmode = m;
    c.status = 14;
    c.err = outputfailed;
    c.history = le32(1105747200);
    cases.push_back(c);
    faultcase p = c;
    p.name = "TalydatePrompt" + suffix;
    p.args = {};
    p.input = "01-15-05\n";
    cases.push_back(p);
    faultcase r = c;
    r.name = "TalydateRejected" + suffix;
    r.args = {"7/4/96"};
    r.prepare = [](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(t2)); };
    r.history = le32(t2);
    r.err = "talydate: see talydate --help\n" + outputfailed;
    cases.push_back(r);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultOutput, FaultRun, testing::ValuesIn(outputcases()), casename);

// --- The outside files: unreadable, a directory, empty, cut ------------------

enum class damage { unreadable, directory, empty, cut };

// `file` (relative to the scratch directory) damaged as given; `cut` gives
// the bytes of a cut file.
preparer damaged(const std::string& file, damage how, std::string cut = "") {
  return boardwith(hamboard(), [file, how, cut](const scratchdir& dir) {
    const std::string path = dir.file(file);
    switch (how) {
      case damage::unreadable: mustchmod(path, 0); break;
      case damage::directory:
        std::filesystem::remove(path);
        testsupport::makedir(path);
        break;
      case damage::empty: testsupport::writefile(path, ""); break;
      case damage::cut: testsupport::writefile(path, cut); break;
    }
  });
}

std::vector<faultcase> filecases() {
  const std::string confdesc = "board/confdesc.dat";
  const std::string newsgrps = "board/newsgrps.dat";
  const std::string log = "board/WCUUCP.LOG";
  // No conference names: Ham Radio is not found for the import.
  const std::string namesless = header(d1) + "Couldn't locate conference Ham Radio\n" + tablehead + row(1, "", 0, 0) +
                                row(12, "alt.test", 2, 0) + row(3, "rec.radio.amateur", 5, 0);
  const std::string namelesscfg = crlf("3\n3\nrec.radio.amateur\n\n12\nalt.test\n\n1\n\n\n");
  // No newsgroups: the e-mail entry alone.
  const std::string groupless = header(d1) +
                                "Couldn't locate conference 3\nCouldn't locate conference 12\n"
                                "Couldn't locate conference Ham Radio\n" +
                                tablehead + row(1, "E-Mail", 0, 0);
  const std::string grouplesscfg = crlf("1\n1\nE-Mail\nE-Mail\n");

  std::vector<faultcase> cases;
  const auto add = [&cases](std::string name, preparer prepare, int status, std::string out, std::string err,
                            std::optional<std::string> history, std::optional<std::string> cfg = std::nullopt,
                            bool unprivileged = false) {
    faultcase c{std::move(name), std::move(prepare)};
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
    add("Confdesc" + kind, damaged(confdesc, how), 0, namesless, why(confdesc), le32(t2), namelesscfg, mode000);
    add("Newsgrps" + kind, damaged(newsgrps, how), 0, groupless, why(newsgrps), le32(t2), grouplesscfg, mode000);
    if (how == damage::empty) {
      add("LogEmpty", damaged(log, how), 11, banner(d20), "", le32(t20), hamcfg);
    } else {
      add("Log" + kind, damaged(log, how), 10, "Couldn't load the log file\n", why(log), le32(t20), hamcfg, mode000);
      add("Dirfile" + kind, damaged("conftaly.dir", how), 16, noconfig, why("conftaly.dir"), le32(t20), std::nullopt,
          mode000);
    }
  }
  {
    // Cut inside the name of conference 3: the bytes that are there.
    const std::string bytes = testsupport::confdescfile({{1, "E-Mail"}, {3, "Ham Radio"}, {12, "Testing"}});
    add("ConfdescCutInName", damaged(confdesc, damage::cut, bytes.substr(0, 3 * 600 + 4)), 0,
        header(d1) + "Couldn't locate conference Ham Radio\n" + tablehead + row(1, "E-Mail", 0, 0) +
            row(12, "alt.test", 2, 0) + row(3, "rec.radio.amateur", 5, 0),
        "", le32(t2), crlf("3\n3\nrec.radio.amateur\nHam\n12\nalt.test\n\n1\nE-Mail\nE-Mail\n"));
  }
  // An unreadable history file reads as 0 and cannot be stored: every run of
  // the log is reported again, with message 8, and the file keeps its bytes.
  // The read and the store fail alike: the cause is told once.
  add("HistoryUnreadable", damaged("conftaly.his", damage::unreadable), 0, hamreport(histfailed),
      cause("conftaly.his", "Permission denied"), le32(t20), hamcfg, true);
  add("HistoryEmpty", damaged("conftaly.his", damage::empty), 0, hamreport(), "", le32(t2), hamcfg);
  {
    faultcase c{"HistoryDirectory", damaged("conftaly.his", damage::directory)};
    c.out = hamreport(histfailed);
    c.err = cause("conftaly.his", "Is a directory");
    c.checkhistory = false;
    c.check = [](const scratchdir& dir) { EXPECT_TRUE(isdirectory(dir.file("conftaly.his"))); };
    cases.push_back(c);
  }
  for (const damage how : {damage::unreadable, damage::directory}) {
    const bool mode000 = how == damage::unreadable;
    faultcase c{std::string("Talydate") + (mode000 ? "HistoryUnreadable" : "HistoryDirectory"),
                damaged("conftaly.his", how)};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.unprivileged = mode000;
    c.status = 8;
    c.out = "Stored time is: Thu Jan 01 00:00:00 1970\n" + histfailed;
    // The store's cause alone; the line shows what the file holds, which
    // cannot be read.
    c.err = cause("conftaly.his", mode000 ? "Permission denied" : "Is a directory", "talydate");
    c.checkhistory = mode000;
    c.history = le32(t20);
    if (!mode000) c.check = [](const scratchdir& dir) { EXPECT_TRUE(isdirectory(dir.file("conftaly.his"))); };
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultFiles, FaultRun, testing::ValuesIn(filecases()), casename);

// --- Read and write errors, injected ----------------------------------------

std::vector<faultcase> injectedcases() {
  const std::string eio = "Input/output error";
  const std::string note99 = "Couldn't locate conference 99\n";
  const std::string notenowhere = "Couldn't locate conference Nowhere\n";
  std::vector<faultcase> cases;
  const auto add = [&cases](std::string name, preparer prepare, std::string fault, int status, std::string out,
                            std::string err, std::optional<std::string> history) -> faultcase& {
    faultcase c{std::move(name), std::move(prepare)};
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
  const std::string logcause = cause("board/WCUUCP.LOG", eio);
  add("LogFirstRead", boardwith(hamboard()), "pread:WCUUCP.LOG:1:EIO", 2, logfailed, logcause, le32(t20)).cfg = hamcfg;
  add("LogReadAtItsEnd", boardwith(hamboard()), "pread:WCUUCP.LOG:2:EIO", 2, header(d1) + logfailed, logcause,
      le32(t20));
  add("TwoBlockLogClean", boardwith(twoblockboard()), "", 0,
      header(d1) + note99 + notenowhere + tablehead + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) +
          row(3, "rec.radio.amateur", 5, 7),
      "", le32(t2));
  add("TwoBlockLogSecondRead", boardwith(twoblockboard()), "pread:WCUUCP.LOG:2:EIO", 2, header(d1) + note99 + logfailed,
      logcause, le32(t20));
  add("TwoBlockLogReadAtItsEnd", boardwith(twoblockboard()), "pread:WCUUCP.LOG:3:EIO", 2,
      header(d1) + note99 + notenowhere + logfailed, logcause, le32(t20));

  // The board's files: a read that fails loads no table, and the log is
  // never read.  The second pread of confdesc.dat is the one at its end.
  add("NewsgrpsRead", boardwith(hamboard()), "pread:newsgrps.dat:1:EIO", 1, loadfailed,
      cause("board/newsgrps.dat", eio), le32(t20));
  add("ConfdescRead", boardwith(hamboard()), "pread:confdesc.dat:1:EIO", 1, loadfailed,
      cause("board/confdesc.dat", eio), le32(t20));
  add("ConfdescReadAtItsEnd", boardwith(hamboard()), "pread:confdesc.dat:2:EIO", 1, loadfailed,
      cause("board/confdesc.dat", eio), le32(t20));
  add("ListFileRead", boardwith(hamboard()), "read:conftaly.cfg:1:EIO", 1,
      "Couldn't read back the configuration file\n" + loadfailed, cause("conftaly.cfg", eio), le32(t20))
      .cfg = hamcfg;
  add("DirfileRead", boardwith(hamboard()), "read:conftaly.dir:1:EIO", 16, noconfig, cause("conftaly.dir", eio),
      le32(t20))
      .check = [](const scratchdir& dir) { EXPECT_FALSE(testsupport::exists(dir.file("conftaly.cfg"))); };

  // The history file: one that cannot be read reads as 0, so the run before
  // the stored one is reported too; one that cannot be stored keeps its value.
  {
    e2e::board b = hamboard();
    b.history = le32(t1);
    add("HistoryRead", boardwith(b), "read:conftaly.his:1:EIO", 0, hamreport(), cause("conftaly.his", eio), le32(t2));
  }
  add("HistoryStore", boardwith(hamboard()), "write:conftaly.his:1:ENOSPC", 0, hamreport(histfailed),
      cause("conftaly.his.new", "No space left on device"), le32(t20));
  {
    faultcase& c = add(
        "TalydateReadBack", [](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(t2)); },
        "read:conftaly.his:1:EIO", 13, "Couldn't read back the history file\n", cause("conftaly.his", eio, "talydate"),
        le32(1105747200));
    c.program = "talydate";
    c.args = {"01-15-05"};
  }

  // The dialogue: the directory file keeps its bytes whichever call fails,
  // and the scratch file goes.  The board's folder holds every file, so
  // that no warning comes before the cause.
  const std::string olddirs = crlf("old\nold\n");
  const preparer answers = boardwith(
      hamboard(), [olddirs](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.dir"), olddirs); });
  const auto keptdirs = [olddirs](const scratchdir& dir) {
    EXPECT_EQ(readfile(dir.file("conftaly.dir")), olddirs);
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir.new")));
  };
  {
    faultcase& c = add("SetupInputRead", answers, "read:<stdin>:1:EIO", 18,
                       askbbs + "\nInput ended before the configuration was complete.\n",
                       "conftaly: standard input: Input/output error\n", le32(t20));
    c.check = keptdirs;
  }
  struct dirfault {
    const char* name;
    const char* fault;
    std::string err;
  };
  for (const dirfault& f : std::vector<dirfault>{
           // The first open asks whether the old file may be written at all.
           {"SetupOldFileNotWritable", "open:conftaly.dir:1:EACCES", cause("conftaly.dir", "Permission denied")},
           {"SetupCreate", "open:conftaly.dir:2:EACCES", cause("conftaly.dir.new", "Permission denied")},
           {"SetupWrite", "write:conftaly.dir:1:ENOSPC", cause("conftaly.dir.new", "No space left on device")},
           {"SetupFsync", "fsync:conftaly.dir:1:EIO", cause("conftaly.dir.new", eio)},
           {"SetupClose", "close:conftaly.dir:2:EIO", cause("conftaly.dir.new", eio)},
           {"SetupRename", "rename:conftaly.dir:1:EIO", cause("conftaly.dir", eio)},
       }) {
    faultcase& c = add(f.name, answers, f.fault, 17,
                       askbbs + "\n" + askgateway + "\n\nCONFTALY.DIR could not be written.\n", f.err, le32(t20));
    c.check = keptdirs;
  }
  for (faultcase& c : cases) {
    if (c.name.starts_with("Setup")) {
      c.args = {"-p"};
      c.input = "board\nboard\n";
    }
  }
  // An answer that a failing read cut short is no answer, though the
  // folder it would name is there.
  {
    faultcase& c = add("DialogueAnswerCutByRead",
                       boardwith(hamboard(),
                                 [olddirs](const scratchdir& dir) {
                                   testsupport::writefile(dir.file("conftaly.dir"), olddirs);
                                   testsupport::makedir(dir.file("boa"));
                                 }),
                       "read:<stdin>:2:EIO", 18,
                       askbbs + "\n" + askgateway + "\nInput ended before the configuration was complete.\n",
                       "conftaly: standard input: Input/output error\n", le32(t20));
    c.args = {"-p"};
    c.input = "board\nboa";
    c.check = keptdirs;
  }
  // So is a date at TALYDATE's prompt: nothing is stored.
  {
    faultcase& c = add(
        "TalydatePromptCutByRead",
        [](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(t2)); }, "read:<stdin>:2:EIO",
        1, "Input start date (mm-dd-yy): The start date must be given as mm-dd-yy\n",
        "talydate: standard input: Input/output error\ntalydate: see talydate --help\n", le32(t2));
    c.program = "talydate";
    c.args = {};
    c.input = "01-15-0";
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultInjected, FaultRun, testing::ValuesIn(injectedcases()), casename);

// --- Every call of a clean run failed in turn -------------------------------

// A clean run, and the files whose calls are failed one at a time: every
// call of each kind that the run makes on them, as the injector counts them
// in a run that fails nothing.  Each failed run must end by itself with one
// of the program's statuses, tell the cause of any outcome that differs from
// the clean run, and leave the files as `check` says.
struct sweepcase {
  sweepcase(std::string n, preparer p) : name(std::move(n)), prepare(std::move(p)) {}

  std::string name;
  preparer prepare;
  std::string program = "conftaly";
  std::vector<std::string> args = {"-e1"};
  std::optional<std::string> input;
  std::vector<std::string> files;
  std::vector<int> statuses;
  std::function<void(const scratchdir&, int status)> check;
};

void PrintTo(const sweepcase& c, std::ostream* os) { *os << c.name; }

std::vector<sweepcase> sweepcases() {
  std::vector<sweepcase> cases;
  {
    // The two-block log, so that the read-ahead thread's reads fail too.
    sweepcase c{"Report", boardwith(twoblockboard())};
    c.files = {"conftaly.lck", "conftaly.dir", "confdesc.dat", "newsgrps.dat",
               "conftaly.cfg", "WCUUCP.LOG",   "conftaly.his"};
    c.statuses = {0, 1, 2, 10, 16, 20};
    // Only a run that wrote its report may store the gateway runs it took.
    c.check = [](const scratchdir& dir, int status) {
      const std::string his = readfile(dir.file("conftaly.his"));
      if (status == 0) {
        EXPECT_TRUE(his == le32(t20) || his == le32(t2));
      } else {
        EXPECT_EQ(his, le32(t20));
      }
      EXPECT_EQ(readfile(dir.file("conftaly.dir")), e2e::boarddirfile());
    };
    cases.push_back(c);
  }
  {
    const std::string olddirs = crlf("old\nold\n");
    sweepcase c{"Setup", boardwith(hamboard(), [olddirs](const scratchdir& dir) {
                  testsupport::writefile(dir.file("conftaly.dir"), olddirs);
                })};
    c.args = {"-p"};
    c.input = "board\nboard\n";
    c.files = {"<stdin>", "conftaly.dir"};
    c.statuses = {0, 17, 18};
    c.check = [olddirs](const scratchdir& dir, int status) {
      EXPECT_EQ(readfile(dir.file("conftaly.dir")), status == 0 ? e2e::boarddirfile() : olddirs);
      EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir.new")));
    };
    cases.push_back(c);
  }
  {
    sweepcase c{"Talydate", [](const scratchdir& dir) { testsupport::writefile(dir.file("conftaly.his"), le32(t2)); }};
    c.program = "talydate";
    c.args = {"01-15-05"};
    c.files = {"conftaly.his"};
    c.statuses = {0, 8, 13};
    // A store whose close failed may have reached the file all the same.
    c.check = [](const scratchdir& dir, int status) {
      const std::string his = readfile(dir.file("conftaly.his"));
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

class FaultSweep : public testing::TestWithParam<sweepcase> {};

TEST_P(FaultSweep, EveryCallFailedInTurn) {
  const sweepcase& c = GetParam();
  testsupport::runspec injected;
  testsupport::injectfault(injected, "open:conftaly.his:0:EIO");
  E2E_SKIP_UNLESS_RUNNABLE(injected);
  // Message 20 goes to standard error, where the report already stands whole.
  static const std::regex causeline(
      "(conftaly|talydate): [^\n]+: Input/output error\n|Couldn't store the history file after the report\n");
  scratchdir notes;  // outside the run's directory, so the run never sees it
  const std::string countsfile = notes.file("counts");
  struct sweeprun {
    testsupport::runresult result;
    std::map<std::string, long> calls;  // the injector's counts
  };
  // A run in a directory of its own, with `fault` planned unless empty.
  const auto runwith = [&c, &countsfile](const std::string& fault) {
    scratchdir dir;
    c.prepare(dir);
    if (c.program == "talydate") e2e::asconftalydir(dir);
    testsupport::runspec job;
    job.program = testsupport::buildpath(c.program.c_str());
    job.args = c.args;
    job.cwd = dir.path();
    job.input = c.input;
    std::filesystem::remove(countsfile);
    if (!fault.empty()) testsupport::injectfault(job, fault, countsfile);
    sweeprun r;
    r.result = testsupport::run(job);
    if (testsupport::exists(countsfile)) {
      std::istringstream lines(readfile(countsfile));
      std::string call;
      for (long n = 0; lines >> call >> n;) r.calls[call] = n;
    }
    c.check(dir, r.result.status);
    return r;
  };
  const sweeprun clean = runwith("");
  ASSERT_EQ(clean.result.status, 0);
  ASSERT_EQ(clean.result.err, "");
  const std::string cleanout = e2e::maskreportdate(clean.result.out);

  int failedcalls = 0;
  for (const std::string& file : c.files) {
    SCOPED_TRACE(file);
    // The injector in place but failing nothing: the clean run, its calls
    // on the file counted.
    const sweeprun counted = runwith("open:" + file + ":0:EIO");
    ASSERT_EQ(counted.result.status, 0);
    EXPECT_EQ(e2e::maskreportdate(counted.result.out), cleanout);
    EXPECT_EQ(counted.result.err, "");
    ASSERT_FALSE(counted.calls.empty()) << "the injector wrote no counts";
    for (const auto& [call, count] : counted.calls) {
      for (long nth = 1; nth <= count && !HasFailure(); ++nth) {
        const std::string fault = call + ":" + file + ":" + std::to_string(nth) + ":EIO";
        SCOPED_TRACE(fault);
        const sweeprun r = runwith(fault);
        ASSERT_FALSE(r.result.timedout);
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
          EXPECT_TRUE(std::regex_match(err.substr(at, end - at), causeline)) << err.substr(at, end - at);
          at = end;
        }
        if (r.result.status != clean.result.status || e2e::maskreportdate(r.result.out) != cleanout) {
          EXPECT_NE(err, "") << "an outcome changed by a failure that is not told";
        }
        ++failedcalls;
      }
    }
  }
  EXPECT_GT(failedcalls, 0);
}

INSTANTIATE_TEST_SUITE_P(FaultSweep, FaultSweep, testing::ValuesIn(sweepcases()),
                         [](const testing::TestParamInfo<sweepcase>& info) { return info.param.name; });

// --- Names with odd bytes ---------------------------------------------------

std::vector<faultcase> namecases() {
  const std::string long255cr = std::string(127, '\r') + std::string(1, '\n') + std::string(127, '\r');  // 255 bytes
  const std::string name38cr = std::string(38, 'c') + "\r";  // CR is the 39th byte
  const std::string name39cr = std::string(39, 'd') + "\r";  // CR is the 40th byte
  const std::string crlfname = "Mail\r\nBox";                // the e-mail conference
  e2e::board b;
  b.groups = {{"alt.cr\rmid", 2}, {"alt.ends\r", 3}, {"alt.ctrl\x1Az", 4},    {name38cr, 5},
              {name39cr, 6},      {long255cr, 7},    {"alt.high\xFF\x80", 8}, {std::string("\0lead", 5), 9}};
  b.confs = {{1, crlfname},      {2, "Ca\rR"},    {3, "Line\nFeed"},
             {4, "Ctrl\x1AZ\r"}, {5, name38cr},   {6, std::string(255, '\x1A')},
             {7, long255cr},     {8, "High\xFF"}, {9, std::string("\0", 1)}};
  b.log = e2e::exportrun(s1, {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {1, 9}}) +
          e2e::importrun(s2, {{"Ca\rR", 10}, {"Line?Feed", 20}, {"High\xFF", 30}});
  b.history.reset();
  // In the list file LF and Ctrl-Z are "?", CR stays, and a zero byte ends
  // the name; each entry keeps its three lines.
  const std::string qlong = std::string(127, '\r') + "?" + std::string(127, '\r');
  const std::string cfg = crlf(
      "9\n"
      "2\nalt.cr\rmid\nCa\rR\n"
      "3\nalt.ends\r\nLine?Feed\n"
      "4\nalt.ctrl?z\nCtrl?Z\r\n"
      "5\n" +
      name38cr + "\n" + name38cr + "\n" + "6\n" + name39cr + "\n" + std::string(255, '?') + "\n" + "7\n" + qlong +
      "\n" + qlong + "\n" +
      "8\nalt.high\xFF\x80\nHigh\xFF\n"
      "9\n\n\n"
      "1\nMail\r?Box\nMail\r?Box\n");
  const std::string since = header(d1);
  std::vector<faultcase> cases;
  {
    faultcase c{"ListFileAndReportByNumber", boardwith(b)};
    c.args = {"-e1", "-sn"};
    c.cfg = cfg;
    c.history = le32(t2);
    c.out = since + tablehead + row(1, "Mail\r?Box", 9, 0) + row(2, "alt.cr\rmid", 1, 10) +
            row(3, "alt.ends\r", 2, 20) + row(4, "alt.ctrl?z", 3, 0) + row(5, name38cr, 4, 0) + row(6, name39cr, 5, 0) +
            row(7, qlong, 6, 0) + row(8, "alt.high\xFF\x80", 7, 30) + row(9, "", 8, 0);
    cases.push_back(c);
  }
  {
    faultcase c{"ReportOfBoardNames", boardwith(b)};
    c.args = {"-e1", "-sn", "-l"};
    c.cfg = cfg;
    c.history = le32(t2);
    c.out = since + tablehead + row(1, "Mail\r?Box", 9, 0) + row(2, "Ca\rR", 1, 10) + row(3, "Line?Feed", 2, 20) +
            row(4, "Ctrl?Z\r", 3, 0) + row(5, name38cr, 4, 0) + row(6, std::string(255, '?'), 5, 0) +
            row(7, qlong, 6, 0) + row(8, "High\xFF", 7, 30) + row(9, "", 8, 0);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultNames, FaultRun, testing::ValuesIn(namecases()), casename);

// --- Sizes and shapes: the newsgroup file, the log --------------------------

// Every piece exactly 95 characters, blanks in front, and no line end.
std::string piece95(const std::string& text) { return std::string(95 - text.size(), ' ') + text; }

std::vector<faultcase> sizecases() {
  std::vector<faultcase> cases;
  {
    // 65,538 entries would be 2 in 16 bits.
    e2e::board b = hamboard();
    std::string records;
    records.reserve(65537 * 258);
    for (int i = 0; i < 65537; ++i) records += testsupport::newsgrprecord("alt.many", 3);
    b.newsgrpsbytes = records;
    faultcase c{"Newsgrps65537Records", boardwith(b)};
    c.status = 1;
    c.out = "Invalid conference count\n" + loadfailed;
    c.history = le32(t20);
    c.check = [](const scratchdir& dir) { EXPECT_EQ(readfile(dir.file("conftaly.cfg")).substr(0, 7), "65538\r\n"); };
    cases.push_back(c);
  }
  {
    e2e::board b = hamboard(
        "wcUUCP Starting Export " + s1 + "\nExported: 5 messages for conference (3)\n" + std::string(1 << 20, 'x') +
        "\nExported: 2 messages for conference (12)\n!!! End Of File\n" + e2e::importrun(s2, {{"Ham Radio", 7}}));
    faultcase c{"LogLineOf1MiB", boardwith(b)};
    c.out = hamreport();
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    e2e::board b = hamboard();
    b.logbytes = piece95("wcUUCP Starting Export " + s1) + piece95("Exported: 5 messages for conference (3)") +
                 piece95("Exported: 2 messages for conference (12)") + piece95("!!! End Of File") +
                 piece95("wcUUCP Starting Import " + s2) +
                 piece95("*** Imported 7 messages into conference: Ham Radio") + "Import Rate: 3 per minute";
    faultcase c{"LogWithoutLineEndsInPieces", boardwith(b)};
    c.out = hamreport();
    c.history = le32(t2);
    cases.push_back(c);
  }
  {
    // CR alone is no line end: the log is one line of pieces, the second of
    // which ends the export run; the import run's start line is inside it.
    e2e::board b = hamboard();
    b.logbytes = runslog;
    for (char& ch : *b.logbytes) {
      if (ch == '\n') ch = '\r';
    }
    faultcase c{"LogOfCrLineEnds", boardwith(b)};
    c.out =
        header(d1) + tablehead + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 0, 0);
    c.history = le32(t1);
    cases.push_back(c);
  }
  {
    e2e::board b = hamboard("wcUUCP Starting Export " + s1 + "\n");
    b.logbytes = crlf(b.log) + std::string(4 << 20, 'x');
    faultcase c{"LogEndsInLine4MiBLong", boardwith(b)};
    c.status = 2;
    c.out = header(d1) + "Couldn't process the log file\n";
    c.history = le32(t20);
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FaultSizes, FaultRun, testing::ValuesIn(sizecases()), casename);

// --- Random logs ------------------------------------------------------------

// mt19937's sequence is fixed by the standard; the distributions are not, so
// only its raw output is used.
class randomtext {
 public:
  explicit randomtext(std::uint32_t seed) : gen(seed) {}
  std::uint32_t below(std::uint32_t n) { return gen() % n; }
  char byte() {
    const char c = static_cast<char>(gen() & 0xFF);
    return c == '\x1A' ? 'Z' : c;  // Ctrl-Z would end the log at once
  }

 private:
  std::mt19937 gen;
};

// A few MB of bytes, no Ctrl-Z.
std::string randombytes(std::uint32_t seed, std::size_t size) {
  randomtext r(seed);
  std::string log(size, '\0');
  for (char& c : log) c = r.byte();
  return log;
}

// A few MB of log lines: start lines of every kind with stamps that mostly
// go forward, count lines with numbers and names known and unknown, closing
// lines, and noise in between, so that runs are taken, skipped, swallowed and
// left open.  `badstamps`: one start line in that many has a stamp that does
// not convert, and now and then a line ends in a lone CR, which joins it to
// the next: either can end the scan early.  0: neither.
std::string randomlines(std::uint32_t seed, std::size_t size, std::uint32_t badstamps) {
  static const char* const kinds[] = {"Export ", "Import ", "", "Import Export "};
  static const char* const names[] = {"Ham Radio", "Testing", "I-Testing", "E-Mail", "Ham", "Nowhere", ""};
  static const char* const noise[] = {"Exported: ", "*** Imported ", "conference: ", "(", "wcUUCP", ":", "/", "\t",
                                      "\r"};
  static const char* const ends[] = {"\r\n", "\n", "\r\n", " \r\n"};
  randomtext r(seed);
  std::int64_t clock = utc(1994, 5, 25, 0, 0);
  std::string log;
  log.reserve(size + 256);
  while (log.size() < size) {
    const std::uint32_t pick = r.below(16);
    if (pick < 2) {
      clock += r.below(16) == 0 ? -3 * 3600 : 60 * std::int64_t{r.below(180)};
      const std::tm tm = e2e::utcfields(static_cast<std::time_t>(clock));
      char stamp[64];
      const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
      std::snprintf(stamp, sizeof stamp, "%d:%02d %s %02d/%02d/%02d", hour12, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm",
                    tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
      log += "wcUUCP Starting ";
      log += kinds[r.below(4)];
      log += badstamps != 0 && r.below(badstamps) == 0 ? "at ten" : stamp;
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
    log += badstamps != 0 && r.below(4096) == 0 ? "\r" : ends[r.below(4)];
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
      scratchdir dir;
      e2e::board b = hamboard();
      const std::uint32_t before = utc(1994, 6, 1, 0, 0);
      b.history = le32(before);
      if (!lines) {
        b.logbytes = randombytes(seed, 3u << 20);
      } else {
        // Some logs with stamps that do not convert; every other one ends
        // inside a run that is later than all the others.
        b.logbytes = randomlines(seed, 3u << 20, seed > 4 ? 2000 : 0);
        if (seed % 2 == 0) *b.logbytes += "wcUUCP Starting Export 11:59 pm 12/31/99\r\nExported: 1 messages";
      }
      e2e::writeboard(dir, b);
      const testsupport::runresult r = e2e::runconftaly(dir, {"-e1"});
      ASSERT_FALSE(r.timedout);
      ASSERT_EQ(r.signal, 0);
      // Nothing on standard error but a start line that stopped the scan,
      // named by the number of a line that holds one.
      static const std::regex stalled(
          "conftaly: board/WCUUCP.LOG: line ([0-9]+): start line whose time stamp cannot be read; no later gateway "
          "run is reported\n");
      if (std::smatch line; !r.err.empty()) {
        ASSERT_TRUE(std::regex_match(r.err, line, stalled)) << r.err;
        std::istringstream lines(*b.logbytes);
        std::string text;
        for (long n = std::stol(line[1]); n > 0 && std::getline(lines, text);) --n;
        EXPECT_NE(text.find("wcUUCP Starting"), std::string::npos) << text;
      }
      const std::string his = readfile(dir.file("conftaly.his"));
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
