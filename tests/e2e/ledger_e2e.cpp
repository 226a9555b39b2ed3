// The ledger conftaly.csv (option -t): what each delivered report counted,
// appended as one write once the report is out, never twice for a period,
// never torn, and never in place of a file that is not a ledger.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace {

using testsupport::le32;
using testsupport::readfile;
using testsupport::scratchdir;

const std::string ledgerhead = "from,to,number,conference,exported,imported\r\n";
const std::string eastern = "EST5EDT,M4.1.0,M10.5.0";

// A board whose names need quoting and come in the board's code page:
// "Books, \"Rare\"" and "Über" in CP437 (0x9A is "Ü").
e2e::board namedboard(const std::string& log) {
  e2e::board b;
  b.groups = {{"rec.books", 3}, {"de.talk", 12}, {"alt.quiet", 15}};
  b.confs = {{1, "E-Mail"},
             {3, "Books, \"Rare\""},
             {12,
              "\x9A"
              "ber"},
             {15, "Quiet"}};
  b.log = log;
  return b;
}

const std::string night1 =
    e2e::exportrun("10:15 pm 03/14/96", {{3, 5}, {12, 2}}) + e2e::importrun("11:00 pm 03/14/96", {{"Books", 7}});
const std::string night2 = e2e::importrun("01:30 am 07/04/96", {{"E-Mail", 4}});

std::string row(const std::string& from, const std::string& to, const std::string& rest) {
  return from + "," + to + "," + rest + "\r\n";
}

// Night 1 covers everything from the history's 0 (19:00 EST on the last
// day of 1969) up to 23:00 EST on 14 March, night 2 the
// summer run at 01:30 EDT on 4 July; names quoted and in UTF-8.
const std::string firstrows =
    row("1969-12-31T19:00:00-05:00", "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") +
    row("1969-12-31T19:00:00-05:00", "1996-03-14T23:00:00-05:00",
        "12,\xC3\x9C"
        "ber,2,0");
const std::string secondrows = row("1996-03-14T23:00:00-05:00", "1996-07-04T01:30:00-04:00", "1,E-Mail,0,4");

testsupport::runspec reportjob(const scratchdir& dir, std::vector<std::string> args) {
  testsupport::runspec job;
  job.program = testsupport::buildpath("conftaly");
  job.args = std::move(args);
  job.cwd = dir.path();
  job.env = {{"TZ", eastern}};
  return job;
}

TEST(LedgerE2e, EachNightsReportIsAppended) {
  scratchdir dir;
  scratchdir plain;  // the same nights without -t
  e2e::writeboard(dir, namedboard(night1));
  e2e::writeboard(plain, namedboard(night1));
  const testsupport::runresult first = testsupport::run(reportjob(dir, {"-e1", "-t"}));
  const testsupport::runresult firstplain = testsupport::run(reportjob(plain, {"-e1"}));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  // The report is the same with -t and without, and only -t keeps a ledger.
  EXPECT_EQ(e2e::maskreportdate(first.out), e2e::maskreportdate(firstplain.out));
  EXPECT_FALSE(testsupport::exists(plain.file("conftaly.csv")));
  EXPECT_EQ(readfile(dir.file("conftaly.csv")), ledgerhead + firstrows);

  // Nothing new: nothing added.
  const testsupport::runresult again = testsupport::run(reportjob(dir, {"/t", "-e1"}));
  EXPECT_EQ(again.status, 11);
  EXPECT_EQ(readfile(dir.file("conftaly.csv")), ledgerhead + firstrows);

  testsupport::writefile(dir.file("board/WCUUCP.LOG"), testsupport::crlf(night1 + night2));
  const testsupport::runresult second = testsupport::run(reportjob(dir, {"-t", "-e1"}));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(readfile(dir.file("conftaly.csv")), ledgerhead + firstrows + secondrows);
}

// A run stopped after its rows went in and before its history did: the
// next run covers the same runs and more, from the same start, and its
// rows take the place of those.
TEST(LedgerE2e, RowsOfARunStoppedBeforeItsHistoryAreReplaced) {
  scratchdir dir;
  e2e::board b = namedboard(night1);
  const std::uint32_t newyear = 820472400;  // 1996-01-01 00:00 EST
  b.history = le32(newyear);
  e2e::writeboard(dir, b);
  testsupport::runspec killed = reportjob(dir, {"-e1", "-t"});
  testsupport::injectfault(killed, "rename:conftaly.his:1:KILL");
  E2E_SKIP_UNLESS_RUNNABLE(killed);
  const testsupport::runresult first = testsupport::run(killed);
  ASSERT_NE(first.signal, 0);
  ASSERT_EQ(readfile(dir.file("conftaly.his")), le32(newyear));
  const std::string since = "1996-01-01T00:00:00-05:00";
  ASSERT_EQ(readfile(dir.file("conftaly.csv")),
            ledgerhead + row(since, "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") +
                row(since, "1996-03-14T23:00:00-05:00",
                    "12,\xC3\x9C"
                    "ber,2,0"));

  testsupport::writefile(dir.file("board/WCUUCP.LOG"), testsupport::crlf(night1 + night2));
  const testsupport::runresult next = testsupport::run(reportjob(dir, {"-e1", "-t"}));
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "conftaly: conftaly.csv: the rows of a report whose history was never stored are replaced\n");
  const std::string to = "1996-07-04T01:30:00-04:00";
  EXPECT_EQ(readfile(dir.file("conftaly.csv")), ledgerhead + row(since, to, "3,\"Books, \"\"Rare\"\"\",5,7") +
                                                    row(since, to,
                                                        "12,\xC3\x9C"
                                                        "ber,2,0") +
                                                    row(since, to, "1,E-Mail,0,4"));
}

// What stands in the ledger before a run, and what the run leaves there.
struct ledgercase {
  ledgercase(std::string n, std::optional<std::string> b, std::optional<std::uint32_t> h, int st, std::string e,
             std::optional<std::string> a)
      : name(std::move(n)), before(std::move(b)), history(h), status(st), err(std::move(e)), after(std::move(a)) {}

  std::string name;
  std::optional<std::string> before;     // conftaly.csv before; none: there is none
  std::optional<std::uint32_t> history;  // the history's value; none: no history file
  int status = 0;
  std::string err;
  std::optional<std::string> after;  // none: there is none
  std::optional<std::string> fault;  // a call the fault injector fails
  std::optional<std::uint64_t> filesizelimit;
  testsupport::runspec::outmode stdoutmode = testsupport::runspec::outmode::capture;
};

void PrintTo(const ledgercase& c, std::ostream* os) { *os << c.name; }

class LedgerCase : public testing::TestWithParam<ledgercase> {};

TEST_P(LedgerCase, Outcome) {
  const ledgercase& c = GetParam();
  scratchdir dir;
  e2e::board b = namedboard(night1);
  if (c.history) b.history = le32(*c.history);
  e2e::writeboard(dir, b);
  if (c.before) testsupport::writefile(dir.file("conftaly.csv"), *c.before);
  testsupport::runspec job = reportjob(dir, {"-e1", "-t"});
  job.filesizelimit = c.filesizelimit;
  job.stdoutmode = c.stdoutmode;
  if (c.fault) testsupport::injectfault(job, *c.fault);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const testsupport::runresult r = testsupport::run(job);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  const std::string csv = dir.file("conftaly.csv");
  if (c.after) {
    ASSERT_TRUE(testsupport::exists(csv));
    EXPECT_EQ(readfile(csv), *c.after);
  } else {
    EXPECT_FALSE(testsupport::exists(csv));
  }
}

std::vector<ledgercase> ledgercases() {
  const std::string torn = ledgerhead + secondrows.substr(0, 20);
  const std::string notledger = "number,name\r\n3,x\r\n";
  // A report that begins 1 January 1996, and a ledger that ends later.
  const std::uint32_t newyear = 820472400;  // 1996-01-01 00:00 EST
  const std::string later = ledgerhead + row("1996-03-01T00:00:00-05:00", "1996-03-20T00:00:00-05:00", "1,E-Mail,1,1");
  const std::string since = "1996-01-01T00:00:00-05:00";
  const std::string rows =
      row(since, "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") + row(since, "1996-03-14T23:00:00-05:00",
                                                                                     "12,\xC3\x9C"
                                                                                     "ber,2,0");
  const std::string earlier =
      ledgerhead + row("1995-12-01T00:00:00-05:00", "1996-01-01T00:00:00-05:00", "1,E-Mail,1,1");
  std::vector<ledgercase> cases{
      {"AfterAnEarlierPeriod", earlier, newyear, 0, "", earlier + rows},
      // A crash or a full disk in the middle of an append: cut, then appended.
      {"TornLastLineIsCut", ledgerhead + secondrows.substr(0, 20), newyear, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 20 bytes of it are taken away\n", ledgerhead + rows},
      {"TornHeaderStartsAnew", ledgerhead.substr(0, 9), newyear, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 9 bytes of it are taken away\n", ledgerhead + rows},
      // The history was set back: those runs may be in the ledger already.
      {"SetBackAddsNothing", later, newyear, 0,
       "conftaly: conftaly.csv: this report begins at 1996-01-01T00:00:00-05:00, before the ledger's last period "
       "ends at 1996-03-20T00:00:00-05:00; its rows are not added (move the ledger away to start a new one)\n",
       later},
      // Not a ledger: never written, and the status says so; the report stands.
      {"NotALedgerIsLeftAlone", notledger, newyear, 21,
       "Couldn't add the report to the ledger conftaly.csv\n"
       "conftaly: conftaly.csv: not a ledger of this form: its first line is not its header\n",
       notledger},
  };
  {
    // A full disk in the middle of the append: nothing of it stays.
    ledgercase c{"DiskFullTakesNothing",
                 earlier,
                 newyear,
                 21,
                 "Couldn't add the report to the ledger conftaly.csv\nconftaly: conftaly.csv: File too large\n",
                 earlier};
    c.filesizelimit = earlier.size() + 10;
    cases.push_back(c);
  }
  {
    // The history cannot follow the ledger: its rows are taken back.
    ledgercase c{"HistoryNotStoredTakesTheRowsBack",
                 earlier,
                 newyear,
                 20,
                 "Couldn't store the history file after the report\nconftaly: conftaly.his: Input/output error\n",
                 earlier};
    c.fault = "rename:conftaly.his:1:EIO";
    cases.push_back(c);
  }
  {
    // A history that cannot be made ready is never stored: no rows either.
    ledgercase c{"HistoryNotPreparedAddsNothing",
                 earlier,
                 newyear,
                 0,
                 "conftaly: conftaly.his.new: No space left on device\n",
                 earlier};
    c.fault = "write:conftaly.his:1:ENOSPC";
    cases.push_back(c);
  }
  {
    ledgercase c{"ReportNotDeliveredAddsNothing", std::nullopt, newyear, 14,
                 "Couldn't write the report\n",   std::nullopt};
    c.stdoutmode = testsupport::runspec::outmode::devfull;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerCase, testing::ValuesIn(ledgercases()),
                         [](const testing::TestParamInfo<ledgercase>& info) { return info.param.name; });

}  // namespace
