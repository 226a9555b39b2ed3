// talychart end to end: its command line, a ledger that is missing,
// unreadable, empty, no ledger or damaged, the page on standard output and
// in a file that is written beside and renamed, the ledger that conftaly -t
// wrote drawn, the page checked by an HTML validator, and rendered by a
// real browser, headless Chromium, whose screenshot must not be blank and
// whose layout, measured by a script in a page of the test's own that
// frames it, must put the series, axis labels, legends and rows where the
// data put them.  A validator or browser that is missing skips its test
// with a note.
#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board.h"

namespace {

using test_support::read_file;
using test_support::scratch_dir;
using out_mode = test_support::run_spec::out_mode;

const std::string head = "from,to,number,conference,exported,imported\r\n";

std::string row(const std::string& from, const std::string& to, const std::string& rest) {
  return from + "," + to + "," + rest + "\r\n";
}

const std::string t13 = "1996-03-13T00:00:00+00:00";
const std::string t14 = "1996-03-14T22:15:00+00:00";
const std::string t15 = "1996-03-15T22:10:00+00:00";
const std::string t16 = "1996-03-16T22:15:00+00:00";
const std::string t18 = "1996-03-18T22:10:00+00:00";

// Reports ending on 14, 15 and 18 March; the last begins on 16 March, where
// a report that counted nothing ended; none ends on 17 March, a gap.
const std::string gapped = head + row(t13, t14, "3,Ham Radio,12,7") + row(t13, t14, "12,\"Books, Reviews\",0,5") +
                           row(t14, t15, "3,Ham Radio,4,0") + row(t16, t18, "3,Ham Radio,4,2") +
                           row(t16, t18, "1,E-Mail,1,0");

test_support::run_spec chart_job(const scratch_dir& dir, std::vector<std::string> args) {
  test_support::run_spec job;
  job.program = test_support::build_path("talychart");
  job.args = std::move(args);
  job.cwd = dir.path();
  job.timeout_ms = 5000;
  return job;
}

test_support::run_result run_chart(const scratch_dir& dir, std::vector<std::string> args) {
  return test_support::run(chart_job(dir, std::move(args)));
}

std::string told(const std::string& text) { return "talychart: " + text + "\n"; }

const std::string see_help = told("see talychart --help");

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// --- The command line -------------------------------------------------------

TEST(TalychartCommandLine, HelpNamesEveryOption) {
  scratch_dir dir;
  const std::string help = run_chart(dir, {"--help"}).out;
  for (const char* name : {"\n  -o PAGE ", "\n  -b UNIT ", "\n  -- ", "\n  --help ", "\n  --version "}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(help.ends_with("\nSee " + e2e::manual_name("talychart") + ".\n")) << help;
}

TEST(TalychartCommandLine, HelpVersionAndWhatIsNotUnderstood) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // the start of standard output
    std::string err;
  } cases[] = {
      {{"--help"},
       0,
       "Usage: talychart [LEDGER] [-o PAGE] [-b day|week|month]\n"
       "       talychart --bulletin [LEDGER] [-o FILE] [-b day|week|month] [-n N] [-c]\n\nDraws the ledger",
       ""},
      {{"-h"}, 0, "Usage: talychart [LEDGER]", ""},
      {{"-?"}, 0, "Usage: talychart [LEDGER]", ""},
      {{"/?"}, 0, "Usage: talychart [LEDGER]", ""},
      {{"conftaly.csv", "-b", "week", "--help"}, 0, "Usage: talychart [LEDGER]", ""},
      {{"--version"}, 0, "talychart 1.20\n", ""},
      // What comes before a help argument is read first.
      {{"-x", "--help"}, 1, "", told("unknown option -x") + see_help},
      {{"-o"}, 1, "", told("-o needs the name of the page's file") + see_help},
      {{"-o", ""}, 1, "", told("-o needs the name of the page's file") + see_help},
      {{"-o", "a.html", "-ob.html"}, 1, "", told("-o is given twice") + see_help},
      {{"-b"}, 1, "", told("-b needs day, week or month") + see_help},
      {{"-byear"}, 1, "", told("-b takes day, week or month, not \"year\"") + see_help},
      {{"-b", "day", "-b", "week"}, 1, "", told("-b is given twice") + see_help},
      {{"a.csv", "b.csv"}, 1, "", told("more than one ledger is given: a.csv and b.csv") + see_help},
      {{"-c"}, 1, "", told("-n and -c are for the bulletin (--bulletin)") + see_help},
      {{"-n", "5"}, 1, "", told("-n and -c are for the bulletin (--bulletin)") + see_help},
      {{"--bulletin", "-n0"}, 1, "", told("-n takes a number of conferences from 1 to 999") + see_help},
      {{"--bulletin", "-n", "1000"}, 1, "", told("-n takes a number of conferences from 1 to 999") + see_help},
      {{"--bulletin", "-n", "5", "-n5"}, 1, "", told("-n is given twice") + see_help},
      {{"-o", "conftaly.csv"},
       1,
       "",
       told("the page conftaly.csv would take the place of the ledger conftaly.csv") + see_help},
      {{"-o", "./conftaly.csv"},
       1,
       "",
       told("the page ./conftaly.csv would take the place of the ledger conftaly.csv") + see_help},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    test_support::write_file(dir.file("conftaly.csv"), gapped);
    const test_support::run_result r = run_chart(dir, c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
    // Nothing was drawn, and the ledger is as it was.
    EXPECT_EQ(count(r.out, "<html"), 0u);
    EXPECT_EQ(read_file(dir.file("conftaly.csv")), gapped);
  }
}

// --- A ledger that gives no chart ------------------------------------------

struct trouble_case {
  trouble_case(std::string n, std::function<void(const scratch_dir&)> p, std::vector<std::string> a, std::string e,
               std::optional<std::string> f = std::nullopt)
      : name(std::move(n)), prepare(std::move(p)), args(std::move(a)), err(std::move(e)), fault(std::move(f)) {}

  std::string name;
  std::function<void(const scratch_dir&)> prepare;
  std::vector<std::string> args;  // before "-o page.html"
  std::string err;
  std::optional<std::string> fault;
};

void PrintTo(const trouble_case& c, std::ostream* os) { *os << c.name; }

class TalychartTrouble : public testing::TestWithParam<trouble_case> {};

TEST_P(TalychartTrouble, NoPageAndStatus2) {
  const trouble_case& c = GetParam();
  scratch_dir dir;
  if (c.prepare) c.prepare(dir);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-o", "page.html"});
  test_support::run_spec job = chart_job(dir, args);
  if (c.fault) test_support::inject_fault(job, *c.fault);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  EXPECT_FALSE(test_support::exists(dir.file("page.html")));
  EXPECT_FALSE(test_support::exists(dir.file("page.html.new")));
}

std::function<void(const scratch_dir&)> ledger_of(const std::string& bytes, const std::string& name = "conftaly.csv") {
  return [bytes, name](const scratch_dir& dir) { test_support::write_file(dir.file(name), bytes); };
}

std::vector<trouble_case> trouble_cases() {
  std::string big = head;
  // More than one block of the reader's, so that a read fails mid-ledger.
  while (big.size() < 1536 * 1024) big += row(t13, t14, "3,Ham Radio,12,7");
  std::vector<trouble_case> cases = {
      {"MissingHere",
       {},
       {},
       told("conftaly.csv: No such file or directory") +
           told("no ledger here: conftaly -t keeps one in the directory it runs in")},
      {"MissingAsNamed", {}, {"old.csv"}, told("old.csv: No such file or directory")},
      {"ADirectory",
       [](const scratch_dir& dir) { test_support::make_dir(dir.file("conftaly.csv")); },
       {},
       told("conftaly.csv: Is a directory")},
      {"Empty", ledger_of(""), {}, told("conftaly.csv: the ledger is empty: nothing to draw")},
      {"NotALedger",
       ledger_of("number,name\r\n3,Ham\r\n", "other.csv"),
       {"other.csv"},
       told("other.csv: not a ledger of conftaly: its first line is not "
            "from,to,number,conference,exported,imported,export_runs,import_runs")},
      {"HeaderOnly", ledger_of(head), {}, told("conftaly.csv: the ledger holds no rows: nothing to draw")},
      {"TornFirstAppend",
       ledger_of(head.substr(0, 9)),
       {},
       told("conftaly.csv: the ledger holds no rows: nothing to draw")},
      {"NoWholeRow",
       ledger_of(head + "3,Ham\r\n" + row(t14, t13, "3,Ham,1,1") + "x"),
       {},
       told("conftaly.csv: line 2: 2 fields, not 6 or 8; skipped") +
           told("conftaly.csv: line 3: its period ends before it begins; skipped") +
           told("conftaly.csv: line 4: cut short: it has no line end; skipped") +
           told("conftaly.csv: no row of the ledger is whole: nothing to draw")},
  };
  cases.emplace_back("ReadFailsMidway", ledger_of(big), std::vector<std::string>{},
                     told("conftaly.csv: Input/output error") +
                         told("conftaly.csv: the ledger could not be read to its end; no page is made"),
                     "read:conftaly.csv:2:EIO");
  cases.emplace_back("OpenRefused", ledger_of(gapped), std::vector<std::string>{},
                     told("conftaly.csv: Permission denied"), "open:conftaly.csv:1:EACCES");
#ifndef _WIN32
  // A FIFO would wait for a writer: refused before a byte is read.
  cases.emplace_back(
      "AFifo", [](const scratch_dir& dir) { ASSERT_EQ(::mkfifo(dir.file("conftaly.csv").c_str(), 0666), 0); },
      std::vector<std::string>{}, told("conftaly.csv: not a regular file"));
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ledger, TalychartTrouble, testing::ValuesIn(trouble_cases()),
                         [](const testing::TestParamInfo<trouble_case>& info) { return info.param.name; });

TEST(TalychartLedger, DamagedRowsAreToldWithTheirLineAndTheRestIsDrawn) {
  scratch_dir dir;
  const std::string ledger = head + row(t13, t14, "3,Ham Radio,12,7") + "garbage\r\n" +
                             row(t13, t14, "12,\"Books, Reviews\",0,5") + row(t14, t15, "40000,Too High,1,1") +
                             row(t14, t15, "3,Ham Radio,4,0");
  test_support::write_file(dir.file("conftaly.csv"), ledger);
  const test_support::run_result r = run_chart(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, told("conftaly.csv: line 3: 1 field, not 6 or 8; skipped") +
                       told("conftaly.csv: line 5: the conference number is not 0 to 32767; skipped"));
  EXPECT_EQ(count(r.out, "<tr data-number="), 2u);
  EXPECT_NE(r.out.find("<tr data-number=\"3\"><td class=\"num\">3</td><td>Ham Radio</td><td class=\"num\">16</td>"
                       "<td class=\"num\">7</td>"),
            std::string::npos);
  EXPECT_NE(r.out.find("<p id=\"damaged\">2 damaged lines of the ledger are left out.</p>"), std::string::npos);

  // Beyond the hundredth, damaged lines are counted, not told one by one.
  std::string worse = head + row(t13, t14, "3,Ham Radio,12,7");
  for (int i = 0; i < 103; ++i) worse += "bad\r\n";
  test_support::write_file(dir.file("conftaly.csv"), worse);
  const test_support::run_result many = run_chart(dir, {});
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(count(many.err, "; skipped\n"), 100u);
  EXPECT_TRUE(many.err.ends_with(told("conftaly.csv: line 102: 1 field, not 6 or 8; skipped") +
                                 told("conftaly.csv: 3 more damaged lines skipped")))
      << many.err;
}

// --- The page -------------------------------------------------------------

TEST(TalychartPage, StandardOutputOrAFileReplacedWhole) {
  scratch_dir dir;
  test_support::write_file(dir.file("traffic.csv"), gapped);
  const test_support::run_result out = run_chart(dir, {"traffic.csv"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(out.out.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n")) << out.out.substr(0, 200);
  EXPECT_TRUE(out.out.ends_with("</html>\n"));
  EXPECT_NE(out.out.find("<p id=\"summary\">From the ledger <code>traffic.csv</code>: 3 reports, 3 conferences, "
                         "21 messages exported and 14 imported, per day. 1 day has no report and is drawn as a gap."),
            std::string::npos);
  // Self-contained: nothing fetched, no script.
  EXPECT_EQ(count(out.out, "<script"), 0u);
  EXPECT_EQ(count(out.out, "http:") + count(out.out, "https:") + count(out.out, "url("), 0u);

  // The same page in a file, an old one replaced, nothing left beside it.
  test_support::write_file(dir.file("page.html"), "old page");
  const test_support::run_result file = run_chart(dir, {"-opage.html", "traffic.csv"});
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err, "");
  EXPECT_EQ(read_file(dir.file("page.html")), out.out);
  EXPECT_FALSE(test_support::exists(dir.file("page.html.new")));

  // -b sets the unit the span would choose.
  const test_support::run_result weeks = run_chart(dir, {"traffic.csv", "-b", "week"});
  EXPECT_EQ(weeks.status, 0);
  EXPECT_NE(weeks.out.find("per week."), std::string::npos);
  EXPECT_NE(weeks.out.find(">1996-03-18</text>"), std::string::npos);
  EXPECT_EQ(weeks.out.find(">1996-03-15</text>"), std::string::npos);
}

TEST(TalychartPage, APageThatCannotBeWrittenGivesStatus3) {
  scratch_dir dir;
  test_support::write_file(dir.file("conftaly.csv"), gapped);
  const test_support::run_result r = run_chart(dir, {"-o", "missing/page.html"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, told("missing/page.html.new: No such file or directory") +
                       told("the page missing/page.html could not be written"));
  test_support::make_dir(dir.file("page.html"));
  const test_support::run_result d = run_chart(dir, {"-o", "page.html"});
  EXPECT_EQ(d.status, 3);
  EXPECT_EQ(d.err, told("page.html: Is a directory") + told("the page page.html could not be written"));
}

#ifndef _WIN32
// A page that is a link to a file elsewhere: refused, and neither the
// link nor its target is touched.
TEST(TalychartPage, APageThatIsALinkIsRefused) {
  scratch_dir dir;
  scratch_dir elsewhere;
  test_support::write_file(dir.file("conftaly.csv"), gapped);
  test_support::write_file(elsewhere.file("target.html"), "not ours");
  std::filesystem::create_symlink(elsewhere.file("target.html"), dir.file("page.html"));
  const test_support::run_result r = run_chart(dir, {"-o", "page.html"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, told("the page page.html is a symbolic link: it is not written through it"));
  EXPECT_EQ(read_file(elsewhere.file("target.html")), "not ours");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("page.html")));
  EXPECT_FALSE(test_support::exists(dir.file("page.html.new")));
}
#endif

// The rename fails: the old page stays whole, the new one goes.
TEST(TalychartPage, AFailedRenameLeavesTheOldPageWhole) {
  scratch_dir dir;
  test_support::write_file(dir.file("conftaly.csv"), gapped);
  test_support::write_file(dir.file("page.html"), "old page");
  test_support::run_spec job = chart_job(dir, {"-o", "page.html"});
  test_support::inject_fault(job, "rename:page.html:1:EIO");
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, told("page.html: Input/output error") + told("the page page.html could not be written"));
  EXPECT_EQ(read_file(dir.file("page.html")), "old page");
  EXPECT_FALSE(test_support::exists(dir.file("page.html.new")));
}

TEST(TalychartPage, StandardOutputThatCannotBeWrittenGivesStatus3) {
  scratch_dir dir;
  test_support::write_file(dir.file("conftaly.csv"), gapped);
  test_support::run_spec job = chart_job(dir, {});
  job.stdout_mode = out_mode::dev_full;
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, told("standard output could not be written"));
}

// What conftaly -t wrote, over two nights in US Eastern time: names that
// need quoting and a name from the board's code page.
TEST(TalychartPage, DrawsTheLedgerThatConftalyWrote) {
  scratch_dir dir;
  e2e::board b;
  b.groups = {{"rec.books", 3}, {"de.talk", 12}};
  b.confs = {{1, "E-Mail"},
             {3, "Books, \"Rare\" <new>"},
             {12,
              "\x9A"
              "ber"}};
  b.log =
      e2e::export_run("10:15 pm 03/14/96", {{3, 5}, {12, 2}}) + e2e::import_run("11:00 pm 03/14/96", {{"Books", 7}});
  b.history = test_support::le32(826261200);  // 1996-03-08 00:00 EST
  e2e::write_board(dir, b);
  const std::string eastern = "EST5EDT,M4.1.0,M10.5.0";
  ASSERT_EQ(e2e::run_conftaly(dir, {"-e1", "-t"}, eastern).status, 0);
  test_support::write_file(dir.file("board/WCUUCP.LOG"),
                           test_support::crlf(b.log + e2e::import_run("01:30 am 03/16/96", {{"E-Mail", 4}})));
  ASSERT_EQ(e2e::run_conftaly(dir, {"-e1", "-t"}, eastern).status, 0);

  const test_support::run_result r = run_chart(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string page = r.out;
  // From the day the history named, the first report's start.
  EXPECT_NE(page.find("<title>Gateway traffic 1996-03-08 to 1996-03-16</title>"), std::string::npos);
  EXPECT_NE(page.find("<tr data-number=\"1\"><td class=\"num\">1</td><td>E-Mail</td><td class=\"num\">0</td>"
                      "<td class=\"num\">4</td><td>1996-03-16</td><td>1996-03-16</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr data-number=\"3\"><td class=\"num\">3</td><td>Books, &quot;Rare&quot; &lt;new&gt;</td>"
                      "<td class=\"num\">5</td><td class=\"num\">7</td><td>1996-03-14</td><td>1996-03-14</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>\xC3\x9C"
                      "ber</td><td class=\"num\">2</td>"),
            std::string::npos);
  // 8 to 13 March and 15 March: covered, and the gateway did not run.
  EXPECT_NE(page.find("<rect class=\"silent\" data-from=\"1996-03-08\" data-to=\"1996-03-13\""), std::string::npos);
  EXPECT_NE(page.find("<rect class=\"silent\" data-from=\"1996-03-15\" data-to=\"1996-03-15\""), std::string::npos);
  EXPECT_EQ(page.find("<rect class=\"gap\""), std::string::npos);
}

// The bulletin of what conftaly -t wrote, to a file in the board's codes:
// the day against the one before, the busiest first.
TEST(TalychartBulletin, OfTheLedgerThatConftalyWrote) {
  scratch_dir dir;
  e2e::board b;
  b.groups = {{"rec.books", 3}, {"de.talk", 12}};
  b.confs = {{1, "E-Mail"},
             {3, "Books"},
             {12,
              "\x9A"
              "ber"}};
  b.log = e2e::export_run("10:15 pm 03/14/96", {{3, 5}, {12, 2}}) + e2e::import_run("01:30 am 03/15/96", {{"\x9A"
                                                                                                           "ber",
                                                                                                           9}});
  b.history = test_support::le32(826261200);  // 1996-03-08 00:00 EST
  e2e::write_board(dir, b);
  ASSERT_EQ(e2e::run_conftaly(dir, {"-e1", "-t"}, "EST5EDT,M4.1.0,M10.5.0").status, 0);
  const test_support::run_result r = run_chart(dir, {"--bulletin", "-bday", "-c", "-n", "1", "-o", "bulletin.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("bulletin.txt")),
            "@02@                  Gateway traffic bulletin\n"
            "\n"
            "@05@  This day: 1996-03-15\n"
            "@05@  The day before: 1996-03-14\n"
            "\n"
            "@02@                                          Now Before  Change\n"
            "@03@  Messages exported                         0      7   -100%\n"
            "@03@  Messages imported                         9      0     new\n"
            "@03@  Gateway runs                              1      1      0%\n"
            "\n"
            "@02@   No. Busiest conferences            Export Import  Change\n"
            "@05@  ----- ------------------------------ ------ ------ -------\n"
            "@07@     12 @03@\x9A"
            "ber                           @05@     0 @03@     9 @03@  +350%\n");
}

// --- Outside tools: the validator and the browser ---------------------------

// An outside program: where the environment variable `setting` points, else
// `name` on PATH; none when there is none.  Windows' test runs have neither.
std::optional<std::string> find_tool(const char* name, const char* setting) {
#ifdef _WIN32
  (void)name;
  (void)setting;
  return std::nullopt;
#else
  if (const char* given = std::getenv(setting); given != nullptr && *given != '\0') {
    if (::access(given, X_OK) == 0) return std::string(given);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view folder = dirs.substr(0, colon);
    if (!folder.empty()) {
      const std::string candidate = std::string(folder) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
#endif
}

// A ledger with what a page must survive: names with markup, quotes, the
// board's code page, control bytes and bytes that are no UTF-8; negative
// and zero counts; a gap; and enough conferences for a full top ten.
std::string awkward_ledger() {
  std::string ledger = head + row(t13, t14, "3,\"<b>Ham & \"\"Radio\"\"</b>\",12,7") +
                       row(t13, t14, "12,\"Books, \xE2\x94\x82 \xC3\x9C\",0,5") +
                       row(t13, t14, "13,\"ctl \x01\x1B\x7F bad \xFF\xC3\",3,0") +
                       row(t13, t14, "14,\"two\r\nlines\",-2,1") + row(t14, t15, "15,Zero,0,0");
  for (int n = 20; n < 40; ++n)
    ledger += row(t16, t18, std::to_string(n) + ",Conference " + std::to_string(n) + ",1,2");
  return ledger;
}

// In `dir`, the ledger that conftaly -t wrote over two weeks of a gateway
// that ran every day at 22:00 with 30 messages, the nightly job stopped for
// a week after the 3rd, and the gateway silent on the 9th and 10th.
void write_missed_week(const scratch_dir& dir) {
  std::string log;
  for (int day = 1; day <= 14; ++day) {
    if (day == 9 || day == 10) continue;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "10:00 pm 03/%02d/96", day);
    log += e2e::export_run(stamp, {{3, 30}});
  }
  e2e::board b;
  b.groups = {{"rec.radio", 3}};
  b.confs = {{1, "E-Mail"}, {3, "Ham Radio"}};
  // The first night's log ends before the 4th's start line.
  b.log = log.substr(0, log.find("03/04/96"));
  b.log = b.log.substr(0, b.log.rfind("wcUUCP"));
  e2e::write_board(dir, b);
  ASSERT_EQ(e2e::run_conftaly(dir, {"-e1", "-t"}, "UTC0").status, 0);
  test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(log));
  ASSERT_EQ(e2e::run_conftaly(dir, {"-e1", "-t"}, "UTC0").status, 0);
}

TEST(TalychartTools, ThePageIsValidHtml) {
  const std::optional<std::string> tidy = find_tool("tidy", "CONFTALY_TIDY");
  if (!tidy) GTEST_SKIP() << "NOTE: not run on this system: needs tidy (Debian package tidy) on PATH or CONFTALY_TIDY";
  scratch_dir dir;
  // Ten years of monthly reports: per month, ten labels a year apart.
  std::string decade = head;
  for (int year = 1996; year < 2006; ++year) {
    for (int month = 1; month <= 12; ++month) {
      char to[32];
      std::snprintf(to, sizeof to, "%04d-%02d-28T22:15:00-05:00", year, month);
      decade +=
          row("1996-01-01T00:00:00-05:00", to,
              std::to_string(month) + ",Conference " + std::to_string(month) + ",1," + std::to_string(year - 1990));
    }
  }
  test_support::write_file(dir.file("awkward.csv"), awkward_ledger());
  test_support::write_file(dir.file("long.csv"), decade);
  write_missed_week(dir);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"awkward.csv", "-o", "awkward.html"},
        std::vector<std::string>{"awkward.csv", "-b", "month", "-o", "month.html"},
        std::vector<std::string>{"long.csv", "-o", "long.html"},
        std::vector<std::string>{"conftaly.csv", "-o", "days.html"},
        std::vector<std::string>{"conftaly.csv", "-b", "week", "-o", "weeks.html"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const test_support::run_result made = run_chart(dir, args);
    ASSERT_EQ(made.status, 0) << made.err;
    test_support::run_spec check;
    check.program = *tidy;
    check.args = {"-errors", "-q", "-utf8", dir.file(args.back())};
    check.timeout_ms = 20000;
    const test_support::run_result r = test_support::run(check);
    // Warnings count as much as errors: the page has neither.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  const std::string awkward = read_file(dir.file("awkward.html"));
  EXPECT_NE(awkward.find("<td>&lt;b&gt;Ham &amp; &quot;Radio&quot;&lt;/b&gt;</td>"), std::string::npos);
  EXPECT_NE(awkward.find("<td>ctl \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD bad \xEF\xBF\xBD\xEF\xBF\xBD</td>"),
            std::string::npos);
  // Ten dates under the board's chart, the first and the last under each
  // of the ten busiest.
  const std::string decade_page = read_file(dir.file("long.html"));
  EXPECT_EQ(count(decade_page, "<text class=\"xlabel\" text-anchor=\"middle\""), 10u);
  EXPECT_EQ(count(decade_page, "<text class=\"xlabel\""), 30u);
  // The missed week is no spike: every day with runs has its own 30, the
  // two silent days are marked, and no day is a gap.
  const std::string days_page = read_file(dir.file("days.html"));
  EXPECT_EQ(count(days_page, ": 30 exported, 0 imported, 1 gateway run</title>"), 12u);
  EXPECT_EQ(count(days_page, "<title>1996-03-09: 0 exported, 0 imported, no gateway run</title>"), 1u);
  EXPECT_NE(days_page.find("<rect class=\"silent\" data-from=\"1996-03-09\" data-to=\"1996-03-10\""),
            std::string::npos);
  EXPECT_EQ(days_page.find("<rect class=\"gap\""), std::string::npos);
}

// Runs headless Chromium on the file `page` of the scratch directory with
// `mode` ("--screenshot=..." or "--dump-dom"), with a profile of its own
// there and none of its calls home.  A page of the directory may frame
// another of it and read its document, and the virtual time lets a
// script finish before the dump.
test_support::run_result run_browser(const std::string& chromium, const scratch_dir& dir, const std::string& mode,
                                     const std::string& profile, const std::string& page) {
  test_support::run_spec job;
  job.program = chromium;
  job.args = {"--headless",
              "--disable-gpu",
              "--disable-quic",
              "--no-first-run",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--allow-file-access-from-files",
              "--virtual-time-budget=5000",
              "--user-data-dir=" + dir.file(profile),
              "--window-size=1200,2000",
              mode};
#ifndef _WIN32
  // Chromium's sandbox will not start as root; users' runs keep it.
  if (::geteuid() == 0) job.args.push_back("--no-sandbox");
#endif
  job.args.push_back("file://" + dir.file(page));
  job.env = {{"HOME", dir.path()}};
  job.timeout_ms = 60000;
  return test_support::run(job);
}

// The test's own page, never talychart's: it frames page.html 720 pixels
// wide, narrower than the charts, and once that is loaded writes into
// <pre id="measured"> the boxes the browser laid out, one a line as
// "kind key x y width height" in CSS pixels of the frame, then for each
// probe "hit N" and what is painted within two pixels of it, then "done".
// A probe is a chart's id and a point as fractions of its plot area, from
// the left and from the bottom, as the browser placed its axes.
const char* const measurer = R"js(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Measuring page.html</title></head>
<body style="margin:0">
<iframe id="page" src="page.html" style="width:720px;height:1800px;border:0"></iframe>
<pre id="measured"></pre>
<script>
const probes = [@PROBES@];
const out = [];
const put = (kind, key, e) => {
  const r = e.getBoundingClientRect();
  out.push([kind, key, r.x, r.y, r.width, r.height].join(' '));
};
const named = (e) =>
  e ? e.tagName.toLowerCase() + ':' + (e.getAttribute('data-series') || e.getAttribute('class') || '') : 'none';
window.addEventListener('load', () => {
  try {
    const doc = document.getElementById('page').contentDocument;
    if (!doc || !doc.querySelector('svg.chart')) throw new Error('page.html is not there to read');
    const charts = [...doc.querySelectorAll('svg.chart')].map((svg) => [svg.id, svg]);
    for (const figure of doc.querySelectorAll('#busiest figure')) {
      charts.push([figure.dataset.series, figure.querySelector('svg.small')]);
      put('caption', figure.dataset.series, figure.querySelector('figcaption'));
    }
    for (const [id, svg] of charts) {
      put('chart', id, svg);
      svg.querySelectorAll('line.axis').forEach((e, i) => put('axis', id + ':' + i, e));
      for (const e of svg.querySelectorAll('text.ylabel')) put('ylabel', id + ':' + e.textContent, e);
      for (const e of svg.querySelectorAll('text.xlabel')) put('xlabel', id + ':' + e.textContent, e);
      for (const e of svg.querySelectorAll('rect.gap')) put('gap', id + ':' + e.dataset.from, e);
      for (const e of svg.querySelectorAll('polyline')) put('line', id + ':' + e.dataset.series, e);
      // Each point with its title (or its group's), which tells its date
      // and value.
      const seen = {};
      for (const e of svg.querySelectorAll('circle')) {
        const n = seen[e.dataset.series] = (seen[e.dataset.series] || 0) + 1;
        put('dot', id + ':' + e.dataset.series + ':' + n, e);
        const title = e.querySelector('title') || (e.parentNode.tagName === 'g' && e.parentNode.querySelector('title'));
        out.push('title ' + id + ':' + e.dataset.series + ':' + n + ' ' +
                 (title ? title.textContent.replace(/ /g, '_') : 'none'));
      }
    }
    for (const list of doc.querySelectorAll('.legend')) {
      for (const e of list.children) put('legend', list.id + ':' + (e.dataset.series || 'gap'), e);
    }
    for (const e of doc.querySelectorAll('#conferences tr')) {
      put('row', e.dataset.number || e.parentNode.tagName.toLowerCase(), e);
      if (!e.dataset.number) continue;
      put('spark', e.dataset.number, e.querySelector('svg.spark'));
      Array.from(e.cells).forEach((cell, i) => put('cell', e.dataset.number + ':' + i, cell));
    }
    probes.forEach(([id, across, up], n) => {
      const chart = charts.find(([key]) => key === id)[1];
      const axes = chart.querySelectorAll('line.axis');
      const v = axes[0].getBoundingClientRect();
      const h = axes[1].getBoundingClientRect();
      const x = v.left + (h.right - v.left) * across;
      const y = v.bottom - (v.bottom - v.top) * up;
      const hits = new Set();
      for (let dx = -2; dx <= 2; ++dx) {
        for (let dy = -2; dy <= 2; ++dy) hits.add(named(doc.elementFromPoint(x + dx, y + dy)));
      }
      out.push('hit ' + n + ' ' + [...hits].sort().join(','));
    });
    out.push('done');
  } catch (e) {
    out.push('error ' + e);
  }
  document.getElementById('measured').textContent = out.join('\n');
});
</script>
</body>
</html>
)js";

// A box the browser laid out, in CSS pixels.
struct box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  double mid_x() const { return x + w / 2; }
  double mid_y() const { return y + h / 2; }
};

// What the measuring page wrote.
struct layout {
  std::string text;                  // all of it, for the failures' messages
  std::map<std::string, box> boxes;  // by "kind key"
  std::vector<std::set<std::string>> hits;
  std::map<std::string, std::string> titles;  // a point's title, its blanks as "_"
  std::string trouble;                        // the script's error, or lines that were not understood
  bool done = false;

  box at(const std::string& key) const {
    const auto found = boxes.find(key);
    if (found != boxes.end()) return found->second;
    ADD_FAILURE() << "not measured: " << key << "\n" << text;
    return {};
  }
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& [key, b] : boxes) n += key.starts_with(prefix) ? 1 : 0;
    return n;
  }
};

layout read_layout(const std::string& dom) {
  layout m;
  const std::string open = "<pre id=\"measured\">";
  const std::size_t from = dom.find(open);
  const std::size_t to = from == std::string::npos ? from : dom.find("</pre>", from);
  if (to == std::string::npos) {
    m.trouble = "no <pre id=\"measured\"> in the dump";
    return m;
  }
  m.text = dom.substr(from + open.size(), to - from - open.size());
  std::istringstream lines(m.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string kind;
    std::string key;
    in >> kind >> key;
    box b;
    if (kind == "done") {
      m.done = true;
    } else if (kind == "title") {
      std::string title;
      in >> title;
      m.titles[key] = title;
    } else if (kind == "hit") {
      std::set<std::string> met;
      std::string names;
      in >> names;
      for (std::size_t at = 0; at <= names.size();) {
        const std::size_t comma = std::min(names.find(',', at), names.size());
        met.insert(names.substr(at, comma - at));
        at = comma + 1;
      }
      m.hits.push_back(met);
    } else if ((in >> b.x >> b.y >> b.w >> b.h) && m.boxes.emplace(kind + " " + key, b).second) {
      continue;
    } else {
      m.trouble += line + "\n";
    }
  }
  return m;
}

// A chart's plot area as the browser placed its axes, and where the value
// of a bin lies in it.
struct plot_area {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  double bins = 1;
  double high = 1;
  double x(double bin) const { return left + (right - left) * (bin + 0.5) / bins; }
  double y(double value) const { return bottom - (bottom - top) * value / high; }
};

TEST(TalychartTools, ChromiumDrawsTheDataWhereTheyBelong) {
  const std::optional<std::string> chromium = find_tool("chromium", "CONFTALY_CHROMIUM");
  if (!chromium) {
    GTEST_SKIP() << "NOTE: not run on this system: needs chromium (Debian package chromium) on PATH or "
                    "CONFTALY_CHROMIUM";
  }
  scratch_dir dir;
  test_support::write_file(dir.file("conftaly.csv"), gapped);
  const test_support::run_result made = run_chart(dir, {"-o", "page.html"});
  ASSERT_EQ(made.status, 0) << made.err;

  const test_support::run_result shot =
      run_browser(*chromium, dir, "--screenshot=" + dir.file("shot.png"), "profile1", "page.html");
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string png = read_file(dir.file("shot.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // IHDR: 1200 by 2000 pixels.
  EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\x04\xB0\0\0\x07\xD0", 12));
  // A blank page of this size compresses to about 11 KB; the charts, their
  // text and the table take several times that.
  EXPECT_GT(png.size(), 40000u);

  // Five days, 14 to 18 March, the 17th a gap.  The board: exported 12, 4,
  // 0, -, 5 and imported 12, 0, 0, -, 2, on 0 to 15; the busiest, each on
  // a small chart of its own, all on 0 to 20: 3 with 19, 4, 0, -, 6, 12
  // with 5, 0, 0, -, 0 and 1 with 0, 0, 0, -, 1.
  const std::vector<std::string> days = {"1996-03-14", "1996-03-15", "1996-03-16", "1996-03-17", "1996-03-18"};
  const std::vector<std::string> busiest = {"conference-3", "conference-12", "conference-1"};
  const auto high_of = [&](const std::string& id) { return id == "board" ? 15.0 : 20.0; };
  // The plot area where the browser placed the chart's axes.
  const auto plot_of = [&](const layout& m, const std::string& id) {
    const box up = m.at("axis " + id + ":0");
    const box across = m.at("axis " + id + ":1");
    return plot_area{up.x, across.right(), up.y, up.bottom(), static_cast<double>(days.size()), high_of(id)};
  };

  // What is painted at a bin (halves between two) and a value: `met`, and
  // not `not_met`; with `alone`, nothing else.
  const struct {
    std::string chart;
    double bin;
    double value;
    std::string met;
    std::string not_met;
    bool alone;
  } probes[] = {
      // Halfway from the 14th to the 15th, each line where its two values
      // put it, and nothing above them.
      {"board", 0.5, 8, "polyline:exported", "polyline:imported", false},
      {"board", 0.5, 6, "polyline:imported", "polyline:exported", false},
      {"board", 0.5, 12, "svg:chart", "", true},
      {"board", 3, 7.5, "rect:gap", "", true},
      {"board", 4, 5, "circle:exported", "circle:imported", false},
      {"board", 4, 2, "circle:imported", "circle:exported", false},
      {"conference-3", 0.5, 11.5, "polyline:conference-3", "", false},
      {"conference-12", 0.5, 2.5, "polyline:conference-12", "", false},
      {"conference-12", 0.5, 12.5, "svg:small", "", true},
      {"conference-1", 4, 1, "circle:conference-1", "", false},
  };
  std::string points;
  for (const auto& p : probes) {
    char point[96];
    std::snprintf(point, sizeof point, "%s['%s', %.6f, %.6f]", points.empty() ? "" : ", ", p.chart.c_str(),
                  (p.bin + 0.5) / static_cast<double>(days.size()), p.value / high_of(p.chart));
    points += point;
  }
  std::string wrapper = measurer;
  wrapper.replace(wrapper.find("@PROBES@"), 8, points);
  test_support::write_file(dir.file("measure.html"), wrapper);
  const test_support::run_result dom = run_browser(*chromium, dir, "--dump-dom", "profile2", "measure.html");
  ASSERT_EQ(dom.status, 0) << dom.err;
  const layout m = read_layout(dom.out);
  ASSERT_TRUE(m.done) << m.trouble << m.text;
  EXPECT_EQ(m.trouble, "");

  // Everything that shows text or paint has a box; a line of values that
  // are all alike is flat.
  for (const auto& [key, b] : m.boxes) {
    if (key.starts_with("axis ")) continue;
    EXPECT_GT(b.w, 0) << key;
    if (!key.starts_with("line ")) {
      EXPECT_GT(b.h, 0) << key;
    }
  }

  // The board's chart shrinks to the frame, keeping its shape; under it
  // the small charts of the busiest, all of one size, in rows, none over
  // another, each under its caption.
  const box board = m.at("chart board");
  EXPECT_LT(board.right(), 720);
  EXPECT_GT(board.w, 500);
  EXPECT_NEAR(board.h, board.w * 0.3, 1);
  const double scale = board.w / 1000;
  const box first_small = m.at("chart " + busiest[0]);
  EXPECT_GT(first_small.y, board.bottom());
  for (std::size_t i = 0; i < busiest.size(); ++i) {
    SCOPED_TRACE(busiest[i]);
    const box small = m.at("chart " + busiest[i]);
    EXPECT_NEAR(small.w, first_small.w, 0.5);
    EXPECT_NEAR(small.h, first_small.h, 0.5);
    EXPECT_GT(small.w, 150);
    EXPECT_LT(small.right(), 720);
    const box caption = m.at("caption " + busiest[i]);
    EXPECT_LE(caption.bottom(), small.y + 0.5);
    EXPECT_GT(caption.bottom(), small.y - 10);
    if (i == 0) continue;
    const box before = m.at("chart " + busiest[i - 1]);
    const bool same_row = std::abs(small.y - before.y) < 0.5 && small.x >= before.right();
    EXPECT_TRUE(same_row || small.y >= before.bottom()) << busiest[i] << " after " << busiest[i - 1];
  }

  constexpr double px = 1;  // the leeway of a box's edge, in pixels
  std::vector<std::string> ids = {"board"};
  ids.insert(ids.end(), busiest.begin(), busiest.end());
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const box chart = m.at("chart " + id);
    const box across = m.at("axis " + id + ":1");
    const plot_area p = plot_of(m, id);
    EXPECT_NEAR(across.x, p.left, px);
    EXPECT_NEAR(across.y, p.bottom, px);
    EXPECT_GT(p.left, chart.x);
    EXPECT_LT(p.right, chart.right());
    EXPECT_GT(p.top, chart.y - px);
    EXPECT_LT(p.bottom, chart.bottom());
    EXPECT_GT(p.right - p.left, 0.75 * chart.w);
    EXPECT_GT(p.bottom - p.top, 0.7 * chart.h);

    // The board's values 0 to the highest in fives, the small charts' one
    // scale by its ends, left of the axis, each by its height.
    const double high = high_of(id);
    const int step = id == "board" ? 5 : static_cast<int>(high);
    EXPECT_EQ(m.count("ylabel " + id + ":"), static_cast<std::size_t>(high / step) + 1);
    for (int value = 0; value <= high; value += step) {
      const box label = m.at("ylabel " + id + ":" + std::to_string(value));
      EXPECT_NEAR(label.mid_y(), p.y(value), 3) << value;
      EXPECT_LE(label.right(), p.left) << value;
      EXPECT_GT(label.right(), p.left - 10) << value;
    }
    if (id == "board") {
      // Every date under its bin, left to right, none over another.
      EXPECT_EQ(m.count("xlabel " + id + ":"), days.size());
      for (std::size_t i = 0; i < days.size(); ++i) {
        const box label = m.at("xlabel " + id + ":" + days[i]);
        EXPECT_NEAR(label.mid_x(), p.x(static_cast<double>(i)), px) << days[i];
        EXPECT_GE(label.y, p.bottom) << days[i];
        EXPECT_LT(label.bottom(), chart.bottom()) << days[i];
        if (i > 0) {
          EXPECT_LT(m.at("xlabel " + id + ":" + days[i - 1]).right(), label.x) << days[i];
        }
      }
    } else {
      // The first and the last date at the ends of the axis.
      EXPECT_EQ(m.count("xlabel " + id + ":"), 2u);
      const box first = m.at("xlabel " + id + ":" + days.front());
      const box last = m.at("xlabel " + id + ":" + days.back());
      EXPECT_NEAR(first.x, p.left, px);
      EXPECT_NEAR(last.right(), p.right, px);
      EXPECT_LT(first.right(), last.x);
      EXPECT_GE(first.y, p.bottom);
    }
    // The 17th's slot, the plot's whole height.
    const box gap = m.at("gap " + id + ":1996-03-17");
    EXPECT_NEAR(gap.x, p.x(2.5), px);
    EXPECT_NEAR(gap.right(), p.x(3.5), px);
    EXPECT_NEAR(gap.y, p.top, px);
    EXPECT_NEAR(gap.bottom(), p.bottom, px);
  }

  // Each line from the 14th to the 16th, from its highest value to its
  // lowest, and a point on each day with a value, the 18th's alone, each
  // with its date and value in its title.
  const struct {
    std::string chart;
    std::string series;
    double high;  // on the 14th to the 16th
    double low;
    double last;  // on the 18th
    std::string last_title;
  } lines[] = {
      {"board", "exported", 12, 0, 5, "1996-03-18:_5_exported,_2_imported"},
      {"board", "imported", 12, 0, 2, "1996-03-18:_5_exported,_2_imported"},
      {"conference-3", "conference-3", 19, 0, 6, "1996-03-18:_6_messages_of_3_Ham_Radio"},
      {"conference-12", "conference-12", 5, 0, 0, "1996-03-18:_0_messages_of_12_Books,_Reviews"},
      {"conference-1", "conference-1", 0, 0, 1, "1996-03-18:_1_messages_of_1_E-Mail"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.chart + " " + l.series);
    const plot_area p = plot_of(m, l.chart);
    const box line = m.at("line " + l.chart + ":" + l.series);
    EXPECT_NEAR(line.x, p.x(0), px);
    EXPECT_NEAR(line.right(), p.x(2), px);
    EXPECT_NEAR(line.y, p.y(l.high), px);
    EXPECT_NEAR(line.bottom(), p.y(l.low), px);
    EXPECT_EQ(m.count("dot " + l.chart + ":" + l.series + ":"), 4u);
    const std::string last = l.chart + ":" + l.series + ":4";
    const box dot = m.at("dot " + last);
    EXPECT_NEAR(dot.mid_x(), p.x(4), px);
    EXPECT_NEAR(dot.mid_y(), p.y(l.last), px);
    EXPECT_NEAR(dot.w, (l.chart == "board" ? 5 * scale : 3), 0.5);
    EXPECT_EQ(m.titles.count(last) ? m.titles.at(last) : "", l.last_title);
  }
  ASSERT_EQ(m.hits.size(), std::size(probes));
  for (std::size_t n = 0; n < std::size(probes); ++n) {
    const auto& probe = probes[n];
    const std::set<std::string>& met = m.hits[n];
    SCOPED_TRACE(probe.chart + " at bin " + std::to_string(probe.bin) + ", value " + std::to_string(probe.value) +
                 ": " + testing::PrintToString(met));
    EXPECT_TRUE(met.contains(probe.met));
    if (!probe.not_met.empty()) {
      EXPECT_FALSE(met.contains(probe.not_met));
    }
    if (probe.alone) {
      EXPECT_EQ(met.size(), 1u);
    }
  }

  // The legend under its chart, its entries in reading order.
  const auto reading_order = [&](const std::string& list, const std::vector<std::string>& keys, double below,
                                 double above) {
    SCOPED_TRACE(list);
    EXPECT_EQ(m.count("legend " + list + ":"), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const box entry = m.at("legend " + list + ":" + keys[i]);
      EXPECT_GE(entry.y, below) << keys[i];
      EXPECT_LE(entry.bottom(), above) << keys[i];
      if (i == 0) continue;
      const box before = m.at("legend " + list + ":" + keys[i - 1]);
      const bool same_line = entry.y < before.bottom() && entry.bottom() > before.y && entry.x >= before.right();
      EXPECT_TRUE(same_line || entry.y >= before.bottom()) << keys[i] << " after " << keys[i - 1];
    }
  };
  const box table_head = m.at("row thead");
  reading_order("boardlegend", {"exported", "imported", "gap"}, board.bottom(), first_small.y);
  EXPECT_LT(m.at("chart " + busiest.back()).bottom(), table_head.y);

  // The table's rows by number, one on the other with no room between,
  // each with its seven cells side by side in the same columns, the last
  // holding the trend line.
  EXPECT_EQ(m.count("row "), 5u);
  EXPECT_EQ(m.count("spark "), 3u);
  EXPECT_EQ(m.count("cell "), 3u * 7);
  const std::vector<std::string> rows = {"thead", "1", "3", "12", "tfoot"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const box r = m.at("row " + rows[i]);
    EXPECT_GT(r.h, 10) << rows[i];
    EXPECT_NEAR(r.x, table_head.x, px) << rows[i];
    EXPECT_NEAR(r.w, table_head.w, px) << rows[i];
    if (i > 0) {
      EXPECT_NEAR(r.y, m.at("row " + rows[i - 1]).bottom(), px) << rows[i];
    }
    if (i == 0 || i + 1 == rows.size()) continue;
    for (int column = 0; column < 7; ++column) {
      const std::string cell = rows[i] + ":" + std::to_string(column);
      const box b = m.at("cell " + cell);
      EXPECT_NEAR(b.y, r.y, px) << cell;
      EXPECT_NEAR(b.bottom(), r.bottom(), px) << cell;
      EXPECT_NEAR(b.x, m.at("cell 1:" + std::to_string(column)).x, px) << cell;
      if (column > 0) {
        EXPECT_GE(b.x, m.at("cell " + rows[i] + ":" + std::to_string(column - 1)).right() - px) << cell;
      }
    }
    const box spark = m.at("spark " + rows[i]);
    const box last = m.at("cell " + rows[i] + ":6");
    EXPECT_GE(spark.x, last.x) << rows[i];
    EXPECT_LE(spark.right(), last.right()) << rows[i];
    EXPECT_NEAR(spark.w, 120, 0.5) << rows[i];
    EXPECT_NEAR(spark.h, 20, 0.5) << rows[i];
    EXPECT_GE(spark.y, r.y) << rows[i];
    EXPECT_LE(spark.bottom(), r.bottom()) << rows[i];
  }
}

// The ledger of a missed week, as the browser lays it out: each day's
// point at its own 30, the silent days' at 0, none higher: no spike.
TEST(TalychartTools, ChromiumDrawsAMissedWeekWithoutASpike) {
  const std::optional<std::string> chromium = find_tool("chromium", "CONFTALY_CHROMIUM");
  if (!chromium) {
    GTEST_SKIP() << "NOTE: not run on this system: needs chromium (Debian package chromium) on PATH or "
                    "CONFTALY_CHROMIUM";
  }
  scratch_dir dir;
  write_missed_week(dir);
  const test_support::run_result made = run_chart(dir, {"-o", "page.html"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string wrapper = measurer;
  wrapper.replace(wrapper.find("@PROBES@"), 8, "");
  test_support::write_file(dir.file("measure.html"), wrapper);
  const test_support::run_result dom = run_browser(*chromium, dir, "--dump-dom", "profile", "measure.html");
  ASSERT_EQ(dom.status, 0) << dom.err;
  const layout m = read_layout(dom.out);
  ASSERT_TRUE(m.done) << m.trouble << m.text;
  // 14 days, the 9th and 10th silent; the board's axis from 0 to 30.
  ASSERT_EQ(m.count("dot board:exported:"), 14u);
  const box up = m.at("axis board:0");
  for (int day = 1; day <= 14; ++day) {
    const std::string key = "board:exported:" + std::to_string(day);
    const double value = day == 9 || day == 10 ? 0 : 30;
    EXPECT_NEAR(m.at("dot " + key).mid_y(), up.bottom() - up.h * value / 30, 1) << key;
  }
  EXPECT_EQ(m.count("gap board:"), 0u);
}

}  // namespace
