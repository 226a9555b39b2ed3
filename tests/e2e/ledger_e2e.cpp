// The ledger conftaly.csv (option -t): what each delivered report counted,
// appended as one write once the report is out, never twice for a period,
// never torn, and never in place of a file that is not a ledger.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace {

using test_support::le32;
using test_support::read_file;
using test_support::scratch_dir;

const std::string ledger_head = "from,to,number,conference,exported,imported,export_runs,import_runs\r\n";
const std::string report_head = "from,to,number,conference,exported,imported\r\n";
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
// A day's own row: its runs of each kind.
std::string day_row(const std::string& from, const std::string& to, int exports, int imports) {
  return row(from, to, ",,,," + std::to_string(exports) + "," + std::to_string(imports));
}

const std::string night1_end = "1996-03-14T23:00:00-05:00";
const std::string night2_end = "1996-07-04T01:30:00-04:00";
// Night 1 from a history of 0 (nothing before it) or from `since`: both of
// its runs on 14 March, names quoted and in UTF-8.
std::string night1_rows(const std::string& since = "") {
  return row(since, night1_end, "3,\"Books, \"\"Rare\"\"\",5,7,,") +
         row(since, night1_end,
             "12,\xC3\x9C"
             "ber,2,0,,") +
         day_row(since, night1_end, 1, 1);
}
const std::string night2_rows = row(night1_end, night2_end, "1,E-Mail,0,4,,") + day_row(night1_end, night2_end, 0, 1);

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
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + night1_rows());

  // Nothing new: nothing added.
  const test_support::run_result again = test_support::run(report_job(dir, {"/t", "-e1"}));
  EXPECT_EQ(again.status, 11);
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + night1_rows());

  test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(night1 + night2));
  const test_support::run_result second = test_support::run(report_job(dir, {"-t", "-e1"}));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + night1_rows() + night2_rows);
}

// A week without reports: each day's runs on their own day, whatever night
// the report runs; a day whose runs carried nothing has its own row only,
// a day without runs none (the period of the next day's rows spans it).
TEST(LedgerE2e, AWeekWithoutReportsGoesToItsDays) {
  scratch_dir dir;
  const std::string log = e2e::export_run("11:50 pm 03/10/96", {{3, 1}}) +
                          e2e::import_run("12:10 am 03/11/96", {{"Books", 2}, {"Quiet", 0}}) +
                          e2e::export_run("09:00 pm 03/11/96", {}) + e2e::export_run("09:00 pm 03/14/96", {{12, 4}});
  e2e::write_board(dir, named_board(log));
  const test_support::run_result r = test_support::run(report_job(dir, {"-e1", "-t"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string d10 = "1996-03-10T23:50:00-05:00";
  const std::string d11 = "1996-03-11T21:00:00-05:00";
  const std::string d14 = "1996-03-14T21:00:00-05:00";
  EXPECT_EQ(read_file(dir.file("conftaly.csv")),
            ledger_head + row("", d10, "3,\"Books, \"\"Rare\"\"\",1,0,,") + day_row("", d10, 1, 0) +
                row(d10, d11, "3,\"Books, \"\"Rare\"\"\",0,2,,") + day_row(d10, d11, 1, 1) +
                row(d11, d14,
                    "12,\xC3\x9C"
                    "ber,4,0,,") +
                day_row(d11, d14, 1, 0));
}

// A run killed after its rows went in and before its history did: the next
// run reports the same gateway runs again, and the ledger takes only the
// runs after its own last one.
TEST(LedgerE2e, RunKilledAfterItsRowsAddsNothingTwice) {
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
  ASSERT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + night1_rows(since));

  test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(night1 + night2));
  const test_support::run_result next = test_support::run(report_job(dir, {"-e1", "-t"}));
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err,
            "conftaly: conftaly.csv: this report begins at 1996-01-01T00:00:00-05:00, before the ledger's last gateway "
            "run at 1996-03-14T23:00:00-05:00; only the runs after that are added\n");
  EXPECT_EQ(read_file(dir.file("conftaly.csv")), ledger_head + night1_rows(since) + night2_rows);
}

// --- Random logs reported on random nights ------------------------------------

// What one day of a log carried, counted as the log was made.
struct day_count {
  int export_runs = 0;
  int import_runs = 0;
  std::map<int, std::pair<long long, long long>> conferences;  // number: exported, imported
  bool operator==(const day_count&) const = default;
};
using day_counts = std::map<std::string, day_count>;  // by local date "YYYY-MM-DD"

// A log of `days` days from 28 March 1996, across the spring's change to
// daylight time: up to four runs a day, none in the small hours where a
// local time may not exist or come twice; each night's report sees the
// log up to that night.
struct random_log {
  std::vector<std::string> by_day;  // the log's text of each day
  day_counts counts;
};

random_log make_log(std::mt19937& rng, int days) {
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::pair<int, std::string>> conferences{{1, "E-Mail"}, {3, "Books"}, {12, "Talk"}, {15, "Quiet"}};
  random_log log;
  constexpr int days_in_march = 31;
  for (int d = 0; d < days; ++d) {
    const int month = 28 + d <= days_in_march ? 3 : 4;
    const int mday = month == 3 ? 28 + d : 28 + d - days_in_march;
    char date[16];
    std::snprintf(date, sizeof date, "1996-%02d-%02d", month, mday);
    std::string text;
    // Distinct minutes between 05:00 and 23:59, in order.
    std::vector<int> minutes;
    for (int runs = pick(5); runs > 0; --runs) minutes.push_back(5 * 60 + pick(19 * 60));
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    for (const int minute : minutes) {
      const int hour = minute / 60;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%02d:%02d %s %02d/%02d/96", hour % 12 == 0 ? 12 : hour % 12, minute % 60,
                    hour < 12 ? "am" : "pm", month, mday);
      day_count& day = log.counts[date];
      if (pick(2) == 0) {
        std::vector<std::pair<long long, long long>> lines;
        for (int n = pick(4); n > 0; --n) {
          const auto& [number, name] = conferences[static_cast<std::size_t>(pick(4))];
          const long long count = pick(30);
          lines.emplace_back(number, count);
          day.conferences[number].first += count;
        }
        text += e2e::export_run(stamp, lines);
        ++day.export_runs;
      } else {
        std::vector<std::pair<std::string, long long>> lines;
        for (int n = pick(4); n > 0; --n) {
          const auto& [number, name] = conferences[static_cast<std::size_t>(pick(4))];
          const long long count = pick(30);
          lines.emplace_back(name, count);
          day.conferences[number].second += count;
        }
        text += e2e::import_run(stamp, lines);
        ++day.import_runs;
      }
    }
    log.by_day.push_back(text);
  }
  // What counted nothing is no row.
  for (auto& [date, day] : log.counts)
    std::erase_if(day.conferences, [](const auto& c) { return c.second.first == 0 && c.second.second == 0; });
  return log;
}

// The ledger's rows summed by the day of their `to`; its names are plain.
day_counts ledger_counts(const std::string& ledger) {
  day_counts counts;
  std::istringstream lines(ledger);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (line.ends_with('\r')) line.pop_back();
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (line.ends_with(',')) fields.emplace_back();
    if (fields.size() != 8) {
      ADD_FAILURE() << "not a row of a day: " << line;
      continue;
    }
    day_count& day = counts[fields[1].substr(0, 10)];
    if (fields[2].empty()) {
      day.export_runs += std::stoi(fields[6]);
      day.import_runs += std::stoi(fields[7]);
    } else {
      std::pair<long long, long long>& c = day.conferences[std::stoi(fields[2])];
      c.first += std::stoll(fields[4]);
      c.second += std::stoll(fields[5]);
    }
  }
  for (auto& [date, day] : counts)
    std::erase_if(day.conferences, [](const auto& c) { return c.second.first == 0 && c.second.second == 0; });
  return counts;
}

// Nights at random, some skipped, some whose ledger or history fails or
// that are killed, some after the history was set back: after a last
// clean night the ledger holds every day of the log exactly once, as the
// log was made.
TEST(LedgerE2e, RandomNightsGiveTheLogsOwnDays) {
  constexpr int days = 24;
  const std::vector<std::string> mishaps{"",
                                         "",
                                         "",
                                         "pwrite:conftaly.csv:1:ENOSPC",
                                         "rename:conftaly.his:1:EIO",
                                         "rename:conftaly.his:1:KILL",
                                         "pwrite:conftaly.csv:1:KILL",
                                         "set back"};
  {
    test_support::run_spec probe;
    test_support::inject_fault(probe, "open:*:0:EIO");
    E2E_SKIP_UNLESS_RUNNABLE(probe);
  }
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const random_log log = make_log(rng, days);
    scratch_dir dir;
    e2e::board b;
    b.groups = {{"rec.books", 3}, {"de.talk", 12}, {"alt.quiet", 15}};
    b.confs = {{1, "E-Mail"}, {3, "Books"}, {12, "Talk"}, {15, "Quiet"}};
    e2e::write_board(dir, b);
    std::string text;
    for (int night = 0; night < days;) {
      night += 1 + static_cast<int>(rng() % 3);  // a night or two may be skipped
      text.clear();
      for (int d = 0; d < std::min(night, days); ++d) text += log.by_day[static_cast<std::size_t>(d)];
      test_support::write_file(dir.file("board/WCUUCP.LOG"), test_support::crlf(text));
      // A new ledger whose first rows fail holds nothing to go on from: it
      // begins with the next report, as a new one does.
      const std::string csv = dir.file("conftaly.csv");
      const bool holds_rows = test_support::exists(csv) && read_file(csv).size() > ledger_head.size();
      const std::string& mishap = holds_rows ? mishaps[rng() % mishaps.size()] : mishaps[0];
      if (mishap == "set back") {
        test_support::write_file(dir.file("conftaly.his"), le32(828075600));  // 1996-03-29 00:00 EST
      }
      test_support::run_spec job = report_job(dir, {"-e1", "-t"});
      if (!mishap.empty() && mishap != "set back") test_support::inject_fault(job, mishap);
      const test_support::run_result r = test_support::run(job);
      if (mishap.empty()) {
        EXPECT_TRUE(r.status == 0 || r.status == 11) << "night " << night << ": " << r.status << r.err;
      }
    }
    const test_support::run_result last = test_support::run(report_job(dir, {"-e1", "-t"}));
    EXPECT_TRUE(last.status == 0 || last.status == 11) << last.status << last.err;
    EXPECT_EQ(ledger_counts(read_file(dir.file("conftaly.csv"))), log.counts);
  }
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
  // The run's threads: from eight on, a new ledger's rows are made on
  // threads of their own.
  std::optional<std::string> threads;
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
  if (c.threads) job.env.emplace_back("CONFTALY_THREADS", *c.threads);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const test_support::run_result r = test_support::run(job);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // A new ledger is written beside it: nothing of that stays.
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.csv.new")));
  const std::string csv = dir.file("conftaly.csv");
  if (c.after) {
    ASSERT_TRUE(test_support::exists(csv));
    EXPECT_EQ(read_file(csv), *c.after);
  } else {
    EXPECT_FALSE(test_support::exists(csv));
  }
}

std::vector<ledger_case> ledger_cases() {
  const std::string not_ledger = "number,name\r\n3,x\r\n";
  // A report that begins 1 January 1996.
  const std::uint32_t new_year = 820472400;  // 1996-01-01 00:00 EST
  const std::string since = "1996-01-01T00:00:00-05:00";
  // A ledger of 1.20 that ends before, and one of days that ends later.
  const std::string earlier = report_head + "1995-12-01T00:00:00-05:00,1996-01-01T00:00:00-05:00,1,E-Mail,1,1\r\n";
  const std::string later = ledger_head + day_row(since, "1996-03-20T00:00:00-05:00", 1, 0);
  // It holds night 1's export run at 22:15 already.
  const std::string half = ledger_head + row(since, "1996-03-14T22:15:00-05:00", "3,\"Books, \"\"Rare\"\"\",5,0,,") +
                           row(since, "1996-03-14T22:15:00-05:00",
                               "12,\xC3\x9C"
                               "ber,2,0,,") +
                           day_row(since, "1996-03-14T22:15:00-05:00", 1, 0);
  const std::string import_only = row("1996-03-14T22:15:00-05:00", night1_end, "3,\"Books, \"\"Rare\"\"\",0,7,,") +
                                  day_row("1996-03-14T22:15:00-05:00", night1_end, 0, 1);
  const std::string first_row = night1_rows(since).substr(0, night1_rows(since).find('\n') + 1);
  const std::string no_ledger_note =
      "Couldn't add the report to the ledger conftaly.csv\n"
      "conftaly: conftaly.csv: not a ledger of this form: its first line is not its header\n";
  std::vector<ledger_case> cases{
      {"AfterAnEarlierReport", earlier, new_year, 0, "", earlier + night1_rows(since)},
      // The first use: every day since the start talydate set.
      {"FirstUseFillsSinceTheStart", std::nullopt, 826860600 /* 1996-03-14 22:30 EST */, 0, "",
       ledger_head + row("1996-03-14T22:30:00-05:00", night1_end, "3,\"Books, \"\"Rare\"\"\",0,7,,") +
           day_row("1996-03-14T22:30:00-05:00", night1_end, 0, 1)},
      // A crash or a full disk in the middle of an append: cut, then appended.
      {"TornLastLineIsCut", ledger_head + night2_rows.substr(0, 20), new_year, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 20 bytes of it are taken away\n",
       ledger_head + night1_rows(since)},
      {"TornHeaderStartsAnew", ledger_head.substr(0, 9), new_year, 0,
       "conftaly: conftaly.csv: its last line was cut short; the 9 bytes of it are taken away\n",
       ledger_head + night1_rows(since)},
      // A day's rows without its own row: the write was cut short there.
      {"DayCutShortIsTakenAway", ledger_head + first_row, new_year, 0,
       "conftaly: conftaly.csv: the rows of a day cut short, " + std::to_string(first_row.size()) +
           " bytes without the day's own row, are taken away\n",
       ledger_head + night1_rows(since)},
      // The history was set back: those runs are in the ledger already.
      {"SetBackAddsNothing", later, new_year, 0,
       "conftaly: conftaly.csv: this report begins at 1996-01-01T00:00:00-05:00, before the ledger's last gateway run "
       "at 1996-03-20T00:00:00-05:00; only the runs after that are added\n",
       later},
      // A history of 0 (lost, or never written): the report shows all the
      // log, the ledger takes only what it lacks.
      {"HistoryOfZeroAddsOnlyWhatIsNew", half, 0, 0,
       "conftaly: conftaly.csv: this report begins at 1969-12-31T19:00:00-05:00, before the ledger's last gateway run "
       "at 1996-03-14T22:15:00-05:00; only the runs after that are added\n",
       half + import_only},
      // The history went on without the ledger (an append that failed):
      // the missing runs are added with the next run, one with nothing new.
      {"HistoryAheadHeals", half, 826866000 /* 1996-03-15 00:00 EST */, 11,
       "conftaly: conftaly.csv: its last gateway run at 1996-03-14T22:15:00-05:00 is before this report begins at "
       "1996-03-15T00:00:00-05:00; the runs missing in between are added too\n",
       half + import_only},
      // Not a ledger: never written, not even cut, and the status says so;
      // the report stands.
      {"NotALedgerIsLeftAlone", not_ledger, new_year, 21, no_ledger_note, not_ledger},
      {"NotALedgerWithATornEndIsLeftAlone", not_ledger + "4,y", new_year, 21, no_ledger_note, not_ledger + "4,y"},
      {"LastRowWithoutAPeriodIsLeftAlone", ledger_head + "x,y,,,,,1,1\r\n", new_year, 21,
       "Couldn't add the report to the ledger conftaly.csv\n"
       "conftaly: conftaly.csv: not a ledger of this form: its last row has no period\n",
       ledger_head + "x,y,,,,,1,1\r\n"},
  };
  {
    // Saved by a spreadsheet: a byte-order mark and LF line ends, kept.
    std::string lf_rows = night1_rows(since);
    for (std::size_t at = lf_rows.find("\r\n"); at != std::string::npos; at = lf_rows.find("\r\n", at))
      lf_rows.erase(at, 1);
    const std::string lf_earlier = "\xEF\xBB\xBF" + report_head.substr(0, report_head.size() - 2) +
                                   "\n1995-12-01T00:00:00-05:00,1996-01-01T00:00:00-05:00,1,E-Mail,1,1\n";
    cases.push_back({"ByteOrderMarkAndLfKept", lf_earlier, new_year, 0, "", lf_earlier + lf_rows});
  }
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
  // Each call on the ledger failing: it is as it was, the report stands.
  const std::string failed = "Couldn't add the report to the ledger conftaly.csv\nconftaly: conftaly.csv: ";
  const std::vector<std::pair<std::string, std::string>> failing_calls{
      {"open:conftaly.csv:1:EACCES", "Permission denied"},
      {"pread:conftaly.csv:1:EIO", "Input/output error"},  // the header
      {"pread:conftaly.csv:3:EIO", "Input/output error"},  // the end
      {"pwrite:conftaly.csv:1:ENOSPC", "No space left on device"},
      {"fsync:conftaly.csv:1:EIO", "Input/output error"},
  };
  {
    // Rows that cannot be taken back stay, the history where it was: the
    // next run adds nothing twice.
    ledger_case c{"RowsThatCannotBeTakenBackStay",
                  earlier,
                  new_year,
                  20,
                  "Couldn't store the history file after the report\nconftaly: conftaly.his: Input/output error\n"
                  "conftaly: conftaly.csv: Input/output error\n",
                  earlier + night1_rows(since)};
    c.fault = "rename:conftaly.his:1:EIO,truncate:conftaly.csv:1:EIO";
    cases.push_back(c);
  }
  {
    // A torn line that cannot be cut: nothing is added after it.
    const std::string torn = ledger_head + night2_rows.substr(0, 20);
    ledger_case c{"TornLineThatCannotBeCut",
                  torn,
                  new_year,
                  21,
                  "Couldn't add the report to the ledger conftaly.csv\n"
                  "conftaly: conftaly.csv: its last line was cut short; the 20 bytes of it are taken away\n"
                  "conftaly: conftaly.csv: Input/output error\n",
                  torn};
    c.fault = "truncate:conftaly.csv:1:EIO";
    cases.push_back(c);
  }
  {
    ledger_case c{"FailedAppendThatCannotBeCutBack",
                  earlier,
                  new_year,
                  21,
                  "Couldn't add the report to the ledger conftaly.csv\n"
                  "conftaly: conftaly.csv: the part of the rows that was written stays\n"
                  "conftaly: conftaly.csv: No space left on device\n",
                  earlier};
    c.fault = "pwrite:conftaly.csv:1:ENOSPC,truncate:conftaly.csv:1:EIO";
    cases.push_back(c);
  }
  for (const auto& [fault, why] : failing_calls) {
    std::string name = fault.substr(0, fault.find(':')) + fault.substr(fault.find(':', fault.find(':') + 1) + 1, 1);
    ledger_case c{"Failing_" + name, earlier, new_year, 21, failed + why + "\n", earlier};
    c.fault = fault;
    cases.push_back(c);
  }
  // A new ledger, made beside and put in place after the report, its rows
  // made by the run's own thread or by threads of their own.
  const std::string made = ledger_head + night1_rows(since);
  const std::string not_made = "Couldn't add the report to the ledger conftaly.csv\nconftaly: conftaly.csv";
  for (const std::string threads : {"1", "8"}) {
    const auto new_case = [&](std::string name, std::optional<std::string> before, int status, std::string err,
                              std::optional<std::string> after, std::optional<std::string> fault) {
      ledger_case c{name + "_" + threads + "Threads", std::move(before), new_year, status, std::move(err),
                    std::move(after)};
      c.fault = std::move(fault);
      c.threads = threads;
      cases.push_back(c);
    };
    new_case("NewLedger", std::nullopt, 0, "", made, std::nullopt);
    new_case("EmptyLedgerFilled", "", 0, "", made, std::nullopt);
    // A directory that takes no new file there: the rows wait for the report.
    new_case("NewLedgerNotBeside", std::nullopt, 0, "", made, "open:conftaly.csv.new:1:EACCES");
    // Its header is written first, its rows after.
    new_case("NewLedgerNotWritten", std::nullopt, 21, not_made + ".new: No space left on device\n", std::nullopt,
             "write:conftaly.csv.new:2:ENOSPC");
    new_case("NewLedgerNotSynced", std::nullopt, 21, not_made + ".new: Input/output error\n", std::nullopt,
             "fsync:conftaly.csv.new:1:EIO");
    new_case("NewLedgerNotPutInPlace", std::nullopt, 21, not_made + ": Input/output error\n", std::nullopt,
             "rename:conftaly.csv.new:1:EIO");
    // The history cannot follow: the new ledger is emptied again.
    new_case("NewLedgerTakenBack", std::nullopt, 20,
             "Couldn't store the history file after the report\nconftaly: conftaly.his: Input/output error\n", "",
             "rename:conftaly.his:1:EIO");
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ledger, LedgerCase, testing::ValuesIn(ledger_cases()),
                         [](const testing::TestParamInfo<ledger_case>& info) { return info.param.name; });

}  // namespace
