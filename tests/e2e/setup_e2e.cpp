// The setup dialogue of conftaly -p and the directory file it writes and a
// report run reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board.h"

namespace {

using testsupport::crlf;
using testsupport::readfile;
using testsupport::writefile;

using e2e::askbbs;
using e2e::askgateway;
using e2e::complete;
using e2e::notwritten;

const std::string notfound = "\n   The specified directory does not exist. Please try again.\n\n";
const std::string inputended = "\nInput ended before the configuration was complete.\n";
const std::string oldconfig = crlf("old-bbs\nold-gateway\nthird line\n");

// A board of conference 15, alt.test, and the e-mail conference, after one
// export run of 4 messages for 15 at 10:15 pm 03/14/94: its report (the
// date masked) and its list file.
const std::string altreport = e2e::reportof({"      1 E-Mail                                      0      0\n",
                                             "     15 alt.test                                    4      0\n"});
const std::string altlist = "2\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n";

// The warnings for an accepted board directory and gateway directory, as
// typed, that hold none of the files a report run reads from them.
std::string boardwarning(const std::string& bbs) { return "conftaly: " + bbs + ": holds no confdesc.dat\n"; }
// Message 15 names on standard error the path that was tried.
std::string notthere(const std::string& path) { return "conftaly: " + path + ": No such file or directory\n"; }
std::string gatewaywarnings(const std::string& gw) {
  return "conftaly: " + gw + ": holds no newsgrps.dat\nconftaly: " + gw + ": holds no WCUUCP.LOG\n";
}
// The folders of answersdir() are empty.
const std::string emptyanswers = boardwarning("bbs") + gatewaywarnings("gw");

testsupport::runspec setupjob(const testsupport::scratchdir& dir, const std::string& input, bool unprivileged = false,
                              std::optional<std::uint64_t> filesizelimit = std::nullopt) {
  testsupport::runspec job = e2e::setupjob(dir, input);
  job.unprivileged = unprivileged;
  job.filesizelimit = filesizelimit;
  return job;
}

testsupport::runresult setup(const testsupport::scratchdir& dir, const std::string& input, bool unprivileged = false) {
  return testsupport::run(setupjob(dir, input, unprivileged));
}

// The names in a directory, sorted, but for the lock file that runs take
// turns by.
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) {
    if (e.path().filename() != "conftaly.lck") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> answersentries = {"bbs", "conftaly.dir", "gw", "notes.txt"};

// A scratch directory holding the folders "bbs" and "gw" and the plain file
// "notes.txt".
testsupport::scratchdir answersdir() {
  testsupport::scratchdir dir;
  testsupport::makedir(dir.file("bbs"));
  testsupport::makedir(dir.file("gw"));
  writefile(dir.file("notes.txt"), "plain file\n");
  return dir;
}

TEST(SetupE2e, RejectedNamesAreAskedForAgain) {
  auto dir = answersdir();
  // A missing name, an empty answer and a CR LF answer.
  const auto result = setup(dir, "nosuch\n\nbbs\r\ngateway\ngw\n");
  EXPECT_EQ(result.out, askbbs + "\n" + notfound + askbbs + "\n" + notfound + askbbs + "\n" + askgateway + "\n" +
                            notfound + askgateway + "\n" + complete);
  EXPECT_EQ(result.err, notthere("nosuch") + "conftaly: an empty answer names no directory\n" + boardwarning("bbs") +
                            notthere("gateway") + gatewaywarnings("gw"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readfile(dir.file("conftaly.dir")), "bbs\r\ngw\r\n");
}

TEST(SetupE2e, AcceptedNamesAreWrittenAsTyped) {
  struct namecase {
    const char* what;
    std::string input;
    std::string dirfile;
    std::string err;  // the warnings name the directories as typed
  };
  const std::vector<namecase> cases = {
      {"an existing file is replaced whole", "bbs\ngw\n", "bbs\r\ngw\r\n", emptyanswers},
      {"a plain file passes the test", "notes.txt\n./gw/\n", "notes.txt\r\n./gw/\r\n",
       boardwarning("notes.txt") + gatewaywarnings("./gw/")},
      {"DOS separators", ".\\bbs\ngw\\..\\gw\n", ".\\bbs\r\ngw\\..\\gw\r\n",
       boardwarning(".\\bbs") + gatewaywarnings("gw\\..\\gw")},
      {"a name longer than the old fields", "bbs/../bbs/../bbs/../bbs/../bbs/../bbs\ngw\n",
       "bbs/../bbs/../bbs/../bbs/../bbs/../bbs\r\ngw\r\n",
       boardwarning("bbs/../bbs/../bbs/../bbs/../bbs/../bbs") + gatewaywarnings("gw")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dir = answersdir();
    writefile(dir.file("conftaly.dir"), oldconfig);
    const auto result = setup(dir, c.input);
    EXPECT_EQ(result.out, askbbs + "\n" + askgateway + "\n" + complete);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readfile(dir.file("conftaly.dir")), c.dirfile);
    EXPECT_EQ(entries(dir.path()), answersentries);
  }
}

// A zero byte ends a typed name: the name before it is the one tested and
// written.  Beside "bbs" and "gw" lie "bb" and "gwjunk", which a name read
// past its zero byte, or with the zero byte left out, would give.
TEST(SetupE2e, ZeroByteEndsATypedName) {
  using namespace std::string_literals;
  auto dir = answersdir();
  testsupport::makedir(dir.file("bb"));
  testsupport::makedir(dir.file("gwjunk"));
  // "b" and "g" do not exist; "bb" and "gw" do.
  const auto result = setup(dir, "b\0b\nbb\0s\r\ng\0w\ngw\0junk\n"s);
  EXPECT_EQ(result.out,
            askbbs + "\n" + notfound + askbbs + "\n" + askgateway + "\n" + notfound + askgateway + "\n" + complete);
  EXPECT_EQ(result.err, notthere("b") + boardwarning("bb") + notthere("g") + gatewaywarnings("gw"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readfile(dir.file("conftaly.dir")), "bb\r\ngw\r\n");
}

TEST(SetupE2e, InputEndingEarlyKeepsTheDirectoryFile) {
  // Input that ends is no failure with a cause: the warnings alone.
  struct endcase {
    std::string input;
    std::string out;
    std::string err;
  };
  const std::vector<endcase> cases = {
      {"", askbbs + inputended, ""},
      {"nosuch\n", askbbs + "\n" + notfound + askbbs + inputended, notthere("nosuch")},
      {"bbs\n", askbbs + "\n" + askgateway + inputended, boardwarning("bbs")},
      {"bbs\nnosuch\n", askbbs + "\n" + askgateway + "\n" + notfound + askgateway + inputended,
       boardwarning("bbs") + notthere("nosuch")},
      // Windows would drop the blank and the dot and find "bbs": the name
      // is taken as typed on both systems.
      {"bbs \n", askbbs + "\n" + notfound + askbbs + inputended, notthere("bbs ")},
      {"bbs.\n", askbbs + "\n" + notfound + askbbs + inputended, notthere("bbs.")},
      // A drive letter on this system is part of a name, tried as it stands.
      {"C:\\WILDCAT\n", askbbs + "\n" + notfound + askbbs + inputended, notthere("C:/WILDCAT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for (bool withold : {true, false}) {
      auto dir = answersdir();
      if (withold) writefile(dir.file("conftaly.dir"), oldconfig);
      const auto result = setup(dir, c.input);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 18);
      if (withold) {
        EXPECT_EQ(readfile(dir.file("conftaly.dir")), oldconfig);
      } else {
        EXPECT_FALSE(testsupport::exists(dir.file("conftaly.dir")));
      }
    }
  }
}

TEST(SetupE2e, DiskFullKeepsTheDirectoryFile) {
  auto dir = answersdir();
  writefile(dir.file("conftaly.dir"), oldconfig);
  // The new file's 9 bytes do not fit under a 4-byte limit.
  const testsupport::runspec job = setupjob(dir, "bbs\ngw\n", false, 4);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const auto result = testsupport::run(job);
  EXPECT_EQ(result.out, askbbs + "\n" + askgateway + "\n" + notwritten);
  EXPECT_EQ(result.err, emptyanswers + "conftaly: conftaly.dir.new: File too large\n");
  EXPECT_EQ(result.status, 17);
  EXPECT_EQ(readfile(dir.file("conftaly.dir")), oldconfig);
  EXPECT_EQ(entries(dir.path()), answersentries);
}

TEST(SetupE2e, ReadOnlyDirectoryKeepsTheDirectoryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: the read-only attribute of a folder lets files be made in it";
#else
  if (!testsupport::permissionsbind()) {
    GTEST_SKIP() << "file permissions do not bind here, so a read-only directory cannot be made";
  }
  auto dir = answersdir();
  writefile(dir.file("conftaly.dir"), oldconfig);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const auto result = setup(dir, "bbs\ngw\n", true);
  // Writable again, so that the scratch directory can be removed.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(result.out, askbbs + "\n" + askgateway + "\n" + notwritten);
  EXPECT_EQ(result.err, emptyanswers + "conftaly: conftaly.dir.new: Permission denied\n");
  EXPECT_EQ(result.status, 17);
  EXPECT_EQ(readfile(dir.file("conftaly.dir")), oldconfig);
  EXPECT_EQ(entries(dir.path()), answersentries);
#endif
}

// The warnings find the files as a report run does, case-blind, and never
// change the dialogue or its status.
TEST(SetupE2e, WarnsOfFilesAReportRunWouldNotFind) {
  struct warncase {
    std::string input;
    std::string err;
  };
  const std::vector<warncase> cases = {
      {"full\nfull\n", ""},
      {"full/\n.\\full\n", ""},
      {"part\npart\n", boardwarning("part") + "conftaly: part: holds no WCUUCP.LOG\n"},
      {"empty\nfull\n", boardwarning("empty")},
      {"full\nempty\n", gatewaywarnings("empty")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testsupport::scratchdir dir;
    for (const char* folder : {"full", "part", "empty"}) testsupport::makedir(dir.file(folder));
    writefile(dir.file("full/CONFDESC.DAT"), "");
    writefile(dir.file("full/Newsgrps.Dat"), "");
    writefile(dir.file("full/wcuucp.log"), "");
    writefile(dir.file("part/newsgrps.dat"), "");
    const auto result = setup(dir, c.input);
    EXPECT_EQ(result.out, askbbs + "\n" + askgateway + "\n" + complete);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

// How a report run takes the directory file, seen in what it reads: the
// board's confdesc.dat lies in "bbs", newsgrps.dat and the log in "gw".
TEST(SetupE2e, DirectoryFileLines) {
  const std::string bothread = crlf("2\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n");
  const std::string banner =
      "\n\n    CONFTALY Version 1.20\n\n"
      "No new events were found since last execution\n"
      "Last captured event was Thu Jan 01 00:00:00 1970\n";
  const std::string nolog = "Couldn't load the log file\n";
  struct linecase {
    const char* what;
    const char* dirfilename;
    std::string dirfile;
    std::string cfg;
    std::string out;
    int status;
    std::string err;  // a missing log is told; missing .dat files are not
  };
  const std::string nologinbbs = "conftaly: bbs/WCUUCP.LOG: No such file or directory\n";
  const std::string nologinroot = "conftaly: /WCUUCP.LOG: No such file or directory\n";
  const std::vector<linecase> cases = {
      {"CR LF", "conftaly.dir", "bbs\r\ngw\r\n", bothread, banner, 11, ""},
      {"LF", "conftaly.dir", "bbs\ngw\n", bothread, banner, 11, ""},
      {"no line end on line 2", "conftaly.dir", "bbs\r\ngw", bothread, banner, 11, ""},
      {"lines after the second", "conftaly.dir", "bbs\r\ngw\r\nelsewhere\r\n", bothread, banner, 11, ""},
      {"upper-case file name", "CONFTALY.DIR", "bbs\r\ngw\r\n", bothread, banner, 11, ""},
      {"lines swapped", "conftaly.dir", "gw\r\nbbs\r\n", crlf("1\n1\n\n\n"), nolog, 10, nologinbbs},
      // Empty names: every path lies in the root directory.
      {"empty file", "conftaly.dir", "", crlf("1\n1\n\n\n"), nolog, 10, nologinroot},
      {"one line", "conftaly.dir", "bbs\r\n", crlf("1\n1\nE-Mail\nE-Mail\n"), nolog, 10, nologinroot},
  };
  for (const char* rootfile : {"/WCUUCP.LOG", "/wcuucp.log", "/newsgrps.dat", "/confdesc.dat"}) {
    if (testsupport::exists(rootfile)) GTEST_SKIP() << rootfile << " exists, so empty directory names find it";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::scratchdir dir;
    testsupport::makedir(dir.file("bbs"));
    testsupport::makedir(dir.file("gw"));
    writefile(dir.file("bbs/confdesc.dat"), testsupport::confdescfile({{1, "E-Mail"}, {15, "Testing"}}));
    writefile(dir.file("gw/newsgrps.dat"), testsupport::newsgrprecord("alt.test", 15));
    writefile(dir.file("gw/WCUUCP.LOG"), crlf("no gateway run\n"));
    writefile(dir.file(c.dirfilename), c.dirfile);
    const auto result = e2e::runconftaly(dir, {"-e1"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(readfile(dir.file("conftaly.cfg")), c.cfg);
    EXPECT_EQ(readfile(dir.file(c.dirfilename)), c.dirfile);
  }
}

// A zero byte in a line of the directory file ends the name there: the
// report run reads the board from "bb" and the gateway from "gw", not from
// "bbs" and "gwjunk", which hold other conference names and counts.
TEST(SetupE2e, ZeroByteEndsADirectoryFileName) {
  using namespace std::string_literals;
  struct zerocase {
    const char* what;
    std::string dirfile;
  };
  const std::vector<zerocase> cases = {
      {"CR LF", "bb\0s\r\ngw\0junk\r\n"s},
      {"LF, no line end on line 2", "bb\0s\ngw\0junk"s},
      {"the zero byte before the line end", "bb\0\r\ngw\0\0\r\n"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::scratchdir dir;
    for (const char* folder : {"bb", "bbs", "gw", "gwjunk"}) testsupport::makedir(dir.file(folder));
    writefile(dir.file("bb/confdesc.dat"), testsupport::confdescfile({{1, "E-Mail"}, {15, "Testing"}}));
    writefile(dir.file("bbs/confdesc.dat"), testsupport::confdescfile({{1, "Wrong Mail"}, {15, "Wrong Board"}}));
    writefile(dir.file("gw/newsgrps.dat"), testsupport::newsgrprecord("alt.test", 15));
    writefile(dir.file("gw/WCUUCP.LOG"), crlf(e2e::exportrun("10:15 pm 03/14/94", {{15, 4}})));
    writefile(dir.file("gwjunk/newsgrps.dat"), testsupport::newsgrprecord("alt.wrong", 15));
    writefile(dir.file("gwjunk/WCUUCP.LOG"), crlf(e2e::exportrun("10:15 pm 03/14/94", {{15, 9}})));
    writefile(dir.file("conftaly.dir"), c.dirfile);
    const auto result = e2e::runconftaly(dir, {"-e1"});
    EXPECT_EQ(e2e::maskreportdate(result.out), altreport);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readfile(dir.file("conftaly.cfg")), crlf(altlist));
    EXPECT_EQ(readfile(dir.file("conftaly.dir")), c.dirfile);
  }
}

// A board copied over from DOS: its file names in capitals, the log in lower
// case, all found case-blind; so are conftaly's own files, which are written
// under the names they already have.
TEST(SetupE2e, BoardFilesAreFoundCaseBlind) {
  testsupport::scratchdir dir;
  writefile(dir.file("CONFTALY.CFG"), "old list\r\n");
  writefile(dir.file("Conftaly.His"), testsupport::le32(763616000));  // 03/14/94 03:33:20 UTC
  testsupport::makedir(dir.file("board"));
  writefile(dir.file("board/CONFDESC.DAT"), testsupport::confdescfile({{1, "E-Mail"}, {15, "Testing"}}));
  writefile(dir.file("board/NEWSGRPS.DAT"), testsupport::newsgrprecord("alt.test", 15));
  writefile(dir.file("board/wcuucp.log"), crlf(e2e::exportrun("10:15 pm 03/14/94", {{15, 4}})));
  writefile(dir.file("CONFTALY.DIR"), e2e::boarddirfile());
  const auto result = e2e::runconftaly(dir, {"-e1"});
  EXPECT_EQ(e2e::maskreportdate(result.out), altreport);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readfile(dir.file("CONFTALY.CFG")), crlf(altlist));
  EXPECT_EQ(readfile(dir.file("Conftaly.His")), testsupport::le32(763683300));  // 03/14/94 22:15 UTC
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CONFTALY.CFG", "CONFTALY.DIR", "Conftaly.His", "board"}));
}

}  // namespace
