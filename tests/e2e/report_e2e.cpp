// The report conftaly prints for a board whose log exports and imports
// messages: header, table head and rows in every order, plain and coloured.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "board.h"

namespace {

using testsupport::readfile;

// Three conferences: 12 rec.kites (Aerial Toys), 7 comp.lang.forth (Forth
// Programming) and the e-mail conference 2 (Electronic Mail).  The log
// exports 3 from 12 and 5 from 2, and imports 17 into Aerial Toys over two
// runs; the first new run starts on 12 March 1996 at 02:15.
e2e::board exampleboard() {
  e2e::board b;
  b.groups = {{"rec.kites", 12}, {"comp.lang.forth", 7}};
  b.confs = {{2, "Electronic Mail"}, {7, "Forth Programming"}, {12, "Aerial Toys"}};
  b.log = "Gateway log of the board\n" + e2e::exportrun("02:15 am 03/12/96", {{12, 3}, {2, 5}}) +
          e2e::importrun("11:00 am 03/12/96", {{"Aerial Toys", 10}}) +
          e2e::importrun("03:40 pm 03/13/96", {{"Aerial Toys", 7}});
  return b;
}
constexpr std::uint32_t lastrun = 826731600;  // 03/13/96 15:40 UTC

const std::string plainheader =
    "                     CONFTALY Version 1.20\n"
    "\n"
    "              Report date: mm/dd/yy at hh:mm \n"
    "\n"
    "  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n"
    "\n"
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n";
const std::string colourheader =
    "@02@                     CONFTALY Version 1.20\n"
    "\n"
    "@02@              Report date: mm/dd/yy at hh:mm \n"
    "\n"
    "@05@  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n"
    "\n"
    "@02@   No.                Conference                Export Import\n"
    "@05@  ----- --------------------------------------- ------ ------\n";

const std::string mailrow = "      2 Electronic Mail                             5      0\n";
const std::string forthrow = "      7 comp.lang.forth                             0      0\n";
const std::string kitesrow = "     12 rec.kites                                   3     17\n";
const std::string forthlocal = "      7 Forth Programming                           0      0\n";
const std::string kiteslocal = "     12 Aerial Toys                                 3     17\n";
const std::string colourrows =
    "@07@      2 @03@Electronic Mail                        @03@     5 @05@     0\n"
    "@07@      7 @03@comp.lang.forth                        @03@     0 @05@     0\n"
    "@07@     12 @03@rec.kites                              @03@     3 @03@    17\n";

TEST(ReportE2e, ExampleInEveryForm) {
  struct formcase {
    std::vector<std::string> args;
    std::string report;
  };
  const std::string alphabetical = plainheader + mailrow + forthrow + kitesrow;
  const std::string byactivity = plainheader + kitesrow + mailrow + forthrow;
  const std::string local = plainheader + mailrow + forthlocal + kiteslocal;
  const std::vector<formcase> cases = {
      {{"-e2"}, alphabetical},
      {{"-e2", "-sa"}, alphabetical},
      {{"-e2", "-sn"}, alphabetical},
      {{"-e2", "-sv"}, byactivity},
      {{"-e2", "-l"}, local},
      {{"-e2", "-c"}, colourheader + colourrows},
      // The latest letter of -sa, -sn and -sv wins; any other letter is no
      // error and changes nothing.
      {{"-sv", "-sa", "-e2"}, byactivity},
      {{"-sa", "-sv", "-e2"}, byactivity},
      {{"-e2", "-sx"}, alphabetical},
      {{"-e2", "-s"}, alphabetical},
      {{"-e2", "-sab"}, alphabetical},
      {{"-e2", "-lx"}, local},
      {{"-cxyz", "-e2"}, colourheader + colourrows},
      {{"-l", "-sv", "-e2"}, plainheader + kiteslocal + mailrow + forthlocal},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    testsupport::scratchdir dir;
    e2e::writeboard(dir, exampleboard());
    const auto result = e2e::runconftaly(dir, c.args);
    EXPECT_EQ(e2e::maskreportdate(result.out), c.report);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readfile(dir.file("conftaly.his")), testsupport::le32(lastrun));
  }
}

// The report date and time are the clock's when the run was made.
TEST(ReportE2e, ReportDateIsTheClock) {
  const auto clock = [] {
    const std::tm utc = e2e::utcfields(std::time(nullptr));
    char text[64];
    std::strftime(text, sizeof text, "%m/%d/%y at %H:%M", &utc);
    return std::string(text);
  };
  testsupport::scratchdir dir;
  e2e::writeboard(dir, exampleboard());
  const std::string before = clock();
  const auto result = e2e::runconftaly(dir, {"-e2"});
  const std::string after = clock();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.out, m, std::regex("Report date: (.*) \n")));
  EXPECT_TRUE(m[1] == before || m[1] == after) << m[1] << " is neither " << before << " nor " << after;
}

// Counts wider than six columns push the rest of their row to the right.
TEST(ReportE2e, WideCounts) {
  testsupport::scratchdir dir;
  e2e::board b = exampleboard();
  b.groups.push_back({"rec.wide", 13});
  b.confs.push_back({13, "Wide"});
  b.log += e2e::exportrun("04:00 pm 03/13/96", {{12, 999997}, {13, 1000000}}) +
           e2e::importrun("05:00 pm 03/13/96", {{"Forth", 1000000}, {"Wide", 1000000}});
  e2e::writeboard(dir, b);
  const auto result = e2e::runconftaly(dir, {"-e2"});
  EXPECT_EQ(e2e::maskreportdate(result.out), plainheader + mailrow +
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
  struct ordercase {
    const char* option;
    std::string rows;
  };
  const std::vector<ordercase> cases = {
      {"-sa", mail + zeta + os + misc},
      {"-sn", mail + misc + os + zeta},
      {"-sv", os + mail + zeta + misc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    testsupport::scratchdir dir;
    e2e::board b;
    b.groups = {{"alt.zeta", 30}, {"comp.os.misc", 10}, {"comp.os", 20}};
    b.confs = {{5, "Mail"}, {10, "OS Misc"}, {20, "OS"}, {30, "Zeta"}};
    b.log =
        e2e::exportrun("10:00 am 03/14/96", {{30, 1}, {20, 5}}) + e2e::importrun("11:00 am 03/14/96", {{"Mail", 2}});
    e2e::writeboard(dir, b);
    const auto result = e2e::runconftaly(dir, {"-e5", c.option});
    EXPECT_EQ(e2e::maskreportdate(result.out), header + c.rows);
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
