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

using test_support::le32;
using test_support::read_file;
using test_support::scratch_dir;

const std::string ledger_head = "from,to,number,conference,exported,imported\r\n";
const std::string eastern = "EST5EDT,M4.1.0,M10.5.0";

// A board whose names need quoting and come in the board's code page:
// "Books, \"Rare\"" and "Über" in CP437 (0x9A is "Ü").
e2e::board named_board(const std::string& log) {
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
    e2e::export_run("10:15 pm 03/14/96", {{3, 5}, {12, 2}}) + e2e::import_run("11:00 pm 03/14/96", {{"Books", 7}});
const std::string night2 = e2e::import_run("01:30 am 07/04/96", {{"E-Mail", 4}});

std::string row(const std::string& from, const std::string& to, const std::string& rest) {
  return from + "," + to + "," + rest + "\r\n";
}

// Night 1 covers everything from the history's 0 (19:00 EST on the last
// day of 1969) up to 23:00 EST on 14 March, night 2 the
// summer run at 01:30 EDT on 4 July; names quoted and in UTF-8.
const std::string first_rows =
    row("1969-12-31T19:00:00-05:00", "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") +
    row("1969-12-31T19:00:00-05:00", "1996-03-14T23:00:00-05:00",
        "12,\xC3\x9C"
        "ber,2,0");
const std::string second_rows = row("1996-03-14T23:00:00-05:00", "1996-07-04T01:30:00-04:00", "1,E-Mail,0,4");

test_support::run_spec report_job(const scratch_dir& dir, std::vector<std::string> args) {
  test_support::run_spec job;
  job.program = test_support::build_path("conftaly");
  job.args = std::move(args);
  job.cwd = dir.path();
  job.env = {{"TZ", eastern}};
  return job;
}

TEST(LedgerE2e, EachNightsReportIsAppended) {
  scratch_dir dir;
  scratch_dir plain;  // the same nights without -t
  e2e::write_board(dir, named_board(night1));
  e2e::write_board(plain, named_board(night1));
  const test_support::run_result first = test_support::run(report_job(dir, {"-e1", "-t"}));
  const test_support::run_result first_plain = test_support::run(report_job(plain, {"-e1"}));
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  // The report is the same with -t and without, and only -t keeps a ledger.
  EXPECT_EQ(e2e::mask_report_date(first.out), e2e::mask_report_date(first_plain.out));
  EXPECT_FALSE(test_support::exists(plain.file("conftaly.csv")));
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + first_rows);

  // Nothing new: nothing added.
  const test_support::run_result again = test_support::run(report_job(dir, {"/t", "-e1"}));
  EXPECT_EQ(again.status, 11);
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + first_rows);

  test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(night1 + night2));
  const test_support::run_result second = test_support::run(report_job(dir, {"-t", "-e1"}));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + first_rows + second_rows);
}

// A run stopped after its rows went in and before its history did: the
// next run covers the same runs and more, from the same start, and its
// rows take the place of those.
TEST(LedgerE2e, RowsOfARunStoppedBeforeItsHistoryAreReplaced) {
  scratch_dir dir;
  e2e::board b = named_board(night1);
  const std::uint32_t new_year = 820472400;  // 1996-01-01 00:00 EST
  b.history = le32(new_year);
  e2e::write_board(dir, b);
  test_support::run_spec killed = report_job(dir, {"-e1", "-t"});
  test_support::inject_fault(killed, "rename:conftaly.his:1:KILL");
  E2E_SKIP_UNLESS_RUNNABLE(killed);
  const test_support::run_result first = test_support::run(killed);
  ASSERT_NE(first.signal, 0);
  ASSERT_EQ(read_file(dir.file("conftaly.his")), le32(new_year));
  const std::string since = "1996-01-01T00:00:00-05:00";
  ASSERT_EQ(read_file(dir.file("conftaly.csv")),
            ledger_head + row(since, "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") +
                row(since, "1996-03-14T23:00:00-05:00",
                    "12,\xC3\x9C"
                    "ber,2,0"));

  test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(night1 + night2));
  const test_support::run_result next = test_support::run(report_job(dir, {"-e1", "-t"}));
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "conftaly: conftaly.csv: the rows of a report whose history was never stored are replaced\n");
  const std::string to = "1996-07-04T01:30:00-04:00";
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + row(since, to, "3,\"Books, \"\"Rare\"\"\",5,7") +
                                                     row(since, to,
                                                         "12,\xC3\x9C"
                                                         "ber,2,0") +
                                                     row(since, to, "1,E-Mail,0,4"));
}

// What stands in the ledger before a run, and what the run leaves there.
struct ledger_case {
  ledger_case(std::string n, std::optional<std::string> b, std::optional<std::uint32_t> h, int st, std::string e,
              std::optional<std::string> a)
      : name(std::move(n)), before(std::move(b)), history(h), status(st), err(std::move(e)), after(std::move(a)) {}

  std::string name;
  std::optional<std::string> before;     // conftaly.csv before; none: there is none
  std::optional<std::uint32_t> history;  // the history's value; none: no history file
  int status = 0;
  std::string err;
  std::optional<std::string> after;  // none: there is none
  std::optional<std::string> fault;  // a call the fault injector fails
  std::optional<std::uint64_t> file_size_limit;
  test_support::run_spec::out_mode stdout_mode = test_support::run_spec::out_mode::capture;
};

void PrintTo(const ledger_case& c, std::ostream* os) { *os << c.name; }

class LedgerCase : public testing::TestWithParam<ledger_case> {};

TEST_P(LedgerCase, Outcome) {
  const ledger_case& c = GetParam();
  scratch_dir dir;
  e2e::board b = named_board(night1);
  if (c.history) b.history = le32(*c.history);
  e2e::write_board(dir, b);
  if (c.before) test_support::write_file(dir.file("conftaly.csv"), *c.before);
  test_support::run_spec job = report_job(dir, {"-e1", "-t"});
  job.file_size_limit = c.file_size_limit;
  job.stdout_mode = c.stdout_mode;
  if (c.fault) test_support::inject_fault(job, *c.fault);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  const std::string csv = dir.file("conftaly.csv");
  if (c.after) {
    ASSERT_TRUE(test_support::exists(csv));
    EXPECT_EQ(read_file(csv), *c.after);
  } else {
    EXPECT_FALSE(test_support::exists(csv));
  }
}

std::vector<ledger_case> ledger_cases() {
  const std::string torn = ledger_head + second_rows.substr(0, 20);
  const std::string not_ledger = "number,name\r\n3,x\r\n";
  // A report that begins 1 January 1996, and a ledger that ends later.
  const std::uint32_t new_year = 820472400;  // 1996-01-01 00:00 EST
  const std::string later = ledger_head + row("1996-03-01T00:00:00-05:00", "1996-03-20T00:00:00-05:00", "1,E-Mail,1,1");
  const std::string since = "1996-01-01T00:00:00-05:00";
  const std::string rows =
      row(since, "1996-03-14T23:00:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,7") + row(since, "1996-03-14T23:00:00-05:00",
                                                                                     "12,\xC3\x9C"
                                                                                     "ber,2,0");
  const std::string earlier =
      ledger_head + row("1995-12-01T00:00:00-05:00", "1996-01-01T00:00:00-05:00", "1,E-Mail,1,1");
  std::vector<ledger_case> cases{
      {"AfterAnEarlierPeriod", earlier, new_year, 0, "", earlier + rows},
      // A crash or a full disk in the middle of an append: cut, then appended.
      {"TornLastLineIsCut", ledger_head + second_rows.substr(0, 20), new_year, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 20 bytes of it are taken away\n", ledger_head + rows},
      {"TornHeaderStartsAnew", ledger_head.substr(0, 9), new_year, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 9 bytes of it are taken away\n", ledger_head + rows},
      // The history was set back: those runs may be in the ledger already.
      {"SetBackAddsNothing", later, new_year, 0,
       "conftaly: conftaly.csv: this report begins at 1996-01-01T00:00:00-05:00, before the ledger's last period "
       "ends at 1996-03-20T00:00:00-05:00; its rows are not added (move the ledger away to start a new one)\n",
       later},
      // Not a ledger: never written, and the status says so; the report stands.
      {"NotALedgerIsLeftAlone", not_ledger, new_year, 21,
       "Couldn't add the report to the ledger conftaly.csv\n"
       "conftaly: conftaly.csv: not a ledger of this form: its first line is not its header\n",
       not_ledger},
  };
  {
    // A full disk in the middle of the append: nothing of it stays.
    ledger_case c{"DiskFullTakesNothing",
                  earlier,
                  new_year,
                  21,
                  "Couldn't add the report to the ledger conftaly.csv\nconftaly: conftaly.csv: File too large\n",
                  earlier};
    c.file_size_limit = earlier.size() + 10;
    cases.push_back(c);
  }
  {
    // The history cannot follow the ledger: its rows are taken back.
    ledger_case c{"HistoryNotStoredTakesTheRowsBack",
                  earlier,
                  new_year,
                  20,
                  "Couldn't store the history file after the report\nconftaly: conftaly.his: Input/output error\n",
                  earlier};
    c.fault = "rename:conftaly.his:1:EIO";
    cases.push_back(c);
  }
  {
    // A history that cannot be made ready is never stored: no rows either.
    ledger_case c{"HistoryNotPreparedAddsNothing",
                  earlier,
                  new_year,
                  0,
                  "conftaly: conftaly.his.new: No space left on device\n",
                  earlier};
    c.fault = "write:conftaly.his:1:ENOSPC";
    cases.push_back(c);
  }
  {
    ledger_case c{"ReportNotDeliveredAddsNothing", std::nullopt, new_year, 14,
                  "Couldn't write the report\n",   std::nullopt};
    c.stdout_mode = test_support::run_spec::out_mode::dev_full;
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerCase, testing::ValuesIn(ledger_cases()),
                         [](const testing::TestParamInfo<ledger_case>& info) { return info.param.name; });

}  // namespace
