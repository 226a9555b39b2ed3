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

using testsupport::crlf;
using testsupport::le32;
using testsupport::readfile;
using testsupport::scratchdir;

using namespace e2e::ham;

std::string notregular(const std::string& path, const std::string& program = "conftaly") {
  return cause(path, "not a regular file", program);
}

// --- Files that are no regular files ------------------------------------------

struct oddcase {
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

std::vector<oddcase> oddcases() {
  const std::string log = "board/WCUUCP.LOG";
  const std::string newsgrps = "board/newsgrps.dat";
  const std::string confdesc = "board/confdesc.dat";
  const std::string logload = "Couldn't load the log file\n";
  std::vector<oddcase> cases;
  const auto add = [&cases](std::string name, std::string file, std::string device, int status, std::string out,
                            std::string err, std::uint32_t history, std::optional<std::string> cfg) -> oddcase& {
    oddcase c;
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
  add("LogFifo", log, "", 10, logload, notregular(log), t20, hamcfg);
  // A device that never ends, and one that is always at its end.
  add("LogLinkToDevZero", log, "/dev/zero", 10, logload, notregular(log), t20, hamcfg);
  add("LogLinkToDevNull", log, "/dev/null", 10, logload, notregular(log), t20, hamcfg);
  // No newsgroup records: the e-mail entry alone.
  add("NewsgrpsFifo", newsgrps, "", 0,
      header(d1) +
          "Couldn't locate conference 3\nCouldn't locate conference 12\nCouldn't locate conference Ham Radio\n" +
          tablehead + row(1, "E-Mail", 0, 0),
      notregular(newsgrps), t2, crlf("1\n1\nE-Mail\nE-Mail\n"));
  // No conference names: Ham Radio is not found for the import.
  add("ConfdescFifo", confdesc, "", 0,
      header(d1) + "Couldn't locate conference Ham Radio\n" + tablehead + row(1, "", 0, 0) + row(12, "alt.test", 2, 0) +
          row(3, "rec.radio.amateur", 5, 0),
      notregular(confdesc), t2, crlf("3\n3\nrec.radio.amateur\n\n12\nalt.test\n\n1\n\n\n"));
  // Read as 0 and not stored: every run is reported, and the cause of both
  // is told once.
  add("HistoryFifo", "conftaly.his", "", 0, hamreport(histfailed), notregular("conftaly.his"), 0, hamcfg);
  add("ListFileFifo", "conftaly.cfg", "", 1, "Couldn't write the configuration file\n" + loadfailed,
      notregular("conftaly.cfg"), t20, std::nullopt);
  add("DirfileFifo", "conftaly.dir", "", 16, noconfig, notregular("conftaly.dir"), t20, std::nullopt);
  // A lock file that locks nothing: the run goes on alone, and says nothing.
  add("LockFileFifo", "conftaly.lck", "", 0, hamreport(), "", t2, hamcfg);
  {
    oddcase& c =
        add("SetupDirfileFifo", "conftaly.dir", "", 17, e2e::askbbs + "\n" + e2e::askgateway + "\n" + e2e::notwritten,
            notregular("conftaly.dir"), t20, std::nullopt);
    c.args = {"-p"};
    c.input = "board\nboard\n";
  }
  {
    oddcase& c =
        add("TalydateHistoryFifo", "conftaly.his", "", 8, "Stored time is: Thu Jan 01 00:00:00 1970\n" + histfailed,
            notregular("conftaly.his", "talydate"), 0, std::nullopt);
    c.program = "talydate";
    c.args = {"01-15-05"};
  }
  return cases;
}

class OddFile : public testing::TestWithParam<oddcase> {};

void PrintTo(const oddcase& c, std::ostream* os) { *os << c.name; }

TEST_P(OddFile, RefusedWithoutWaiting) {
  const oddcase& c = GetParam();
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: needs " << (c.device.empty() ? "a FIFO" : c.device) << " (" << c.file
               << ")";
#else
  scratchdir dir;
  e2e::writeboard(dir, hamboard());
  const std::string path = dir.file(c.file);
  std::filesystem::remove(path);
  if (c.device.empty()) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
  } else {
    ASSERT_EQ(::symlink(c.device.c_str(), path.c_str()), 0) << path;
  }
  testsupport::runspec job;
  job.program = testsupport::buildpath(c.program.c_str());
  job.args = c.args;
  job.cwd = dir.path();
  job.input = c.input;
  job.timeoutms = 5000;
  const testsupport::runresult r = testsupport::run(job);
  ASSERT_FALSE(r.timedout) << "the run waited on " << c.file;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(e2e::maskreportdate(r.out), c.out);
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
    EXPECT_EQ(readfile(dir.file("conftaly.his")), le32(c.history));
  }
  if (c.file != "conftaly.cfg") {
    if (c.cfg) {
      EXPECT_EQ(readfile(dir.file("conftaly.cfg")), *c.cfg);
    } else {
      EXPECT_FALSE(testsupport::exists(dir.file("conftaly.cfg")));
    }
  }
  if (c.file == "conftaly.dir") {
    EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir.new")));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Inputs, OddFile, testing::ValuesIn(oddcases()),
                         [](const testing::TestParamInfo<oddcase>& info) { return info.param.name; });

// --- A scan stopped by a start line it cannot read ------------------------------

std::string stalledat(int line) {
  return "conftaly: board/WCUUCP.LOG: line " + std::to_string(line) +
         ": start line whose time stamp cannot be read; no later gateway run is reported\n";
}

// The report of the export run at s1 alone.
const std::string firstrunonly =
    header(d1) + tablehead + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) + row(3, "rec.radio.amateur", 5, 0);

// The start line on line 6 was cut inside its time stamp and the next run's
// start line joined to it; its stamp reads "01:15 amwcUUCP", then no month.
// LF alone ends a line as CR LF does, a long line is one line however many
// pieces it is read in, and CR alone ends none.
TEST(StalledScan, SaysWhereOnEveryRun) {
  e2e::board b = hamboard();
  b.logbytes = crlf("wcUUCP Starting Export " + s1 + "\n") + "Exported: 5 messages for conference (3)\n" +
               crlf("!!! End Of File\n" + std::string(200, '-') + "\nPolled\rdone\n") +
               crlf(
                   "wcUUCP Starting Export 01:15 amwcUUCP Starting Export 01:16 am 03/18/96\n"
                   "Exported: 4 messages for conference (3)\n!!! End Of File\n" +
                   e2e::importrun("11:00 pm 03/19/96", {{"Ham Radio", 7}}));
  scratchdir dir;
  e2e::writeboard(dir, b);
  struct night {
    int status;
    std::string out;
  };
  for (const night& n : {night{0, firstrunonly}, night{11, banner(d1)}}) {
    SCOPED_TRACE("exit status " + std::to_string(n.status));
    const testsupport::runresult r = e2e::runconftaly(dir, {"-e1"});
    ASSERT_FALSE(r.timedout);
    EXPECT_EQ(r.status, n.status);
    EXPECT_EQ(e2e::maskreportdate(r.out), n.out);
    EXPECT_EQ(r.err, stalledat(6));
    EXPECT_EQ(readfile(dir.file("conftaly.his")), le32(t1));
  }
}

// With no start line after it, a start line that cannot be read hides no
// run: nothing is said.
TEST(StalledScan, LastStartLineIsNotTold) {
  scratchdir dir;
  e2e::writeboard(dir, hamboard(e2e::exportrun(s1, {{3, 5}}) +
                                "wcUUCP Starting Export 01:1\nExported: 4 messages for conference (3)\n"
                                "!!! End Of File\nGateway closed\n"));
  const testsupport::runresult r = e2e::runconftaly(dir, {"-e1"});
  ASSERT_FALSE(r.timedout);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::maskreportdate(r.out), firstrunonly);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readfile(dir.file("conftaly.his")), le32(t1));
}

// --- Counts at the ends of 64 bits ----------------------------------------------

// A sum that no longer fits stays at the highest count; a count that does
// not fit 64 bits at all credits nothing, wrapped or cut.
TEST(CountLimits, SaturateAndCreditNothingBeyond) {
  const long long max = 9223372036854775807;
  scratchdir dir;
  e2e::writeboard(dir, hamboard("wcUUCP Starting Export " + s1 +
                                "\n"
                                "Exported: 9223372036854775807 messages for conference (3)\n"
                                "Exported: 9223372036854775807 messages for conference (3)\n"
                                "Exported: 9223372036854775808 messages for conference (3)\n"
                                "Exported: 9223372036854775808 messages for conference (12)\n"
                                "Exported: 18446744073709551617 messages for conference (12)\n"
                                "!!! End Of File\n" +
                                e2e::importrun(s2, {{"Ham Radio", max}, {"Ham Radio", max}})));
  const testsupport::runresult r = e2e::runconftaly(dir, {"-e1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::maskreportdate(r.out), header(d1) + tablehead + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 0, 0) +
                                            row(3, "rec.radio.amateur", max, max));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readfile(dir.file("conftaly.his")), le32(t2));
}

}  // namespace
