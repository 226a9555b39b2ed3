// talychart: the reader of the ledger conftaly.csv, the series drawn from
// it (bins, gaps, the busiest ten, the sparklines) and the page's pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/ledgerread.h"
#include "chart/page.h"
#include "chart/series.h"
#include "platform/textrules.h"

// How a failed comparison shows a damaged line.
namespace chart {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in namespace
// chart, where damage is declared, and not among the tests below.
void PrintTo(const damage& d, std::ostream* os) { *os << "line " << d.line << ": " << d.why; }
}  // namespace chart

namespace {

using chart::binning;
using chart::ledger_parser;

// The six-column header. The parser compares names exactly, so the same words with capitals are
// refused in TheFirstLineIsTheHeader.
const std::string head = "from,to,number,conference,exported,imported\r\n";

// `rest` is the last four fields, already joined and quoted as the ledger wants them: nothing is
// escaped here, which lets the tests pass broken quoting through.
std::string row(std::string_view from, std::string_view to, std::string_view rest) {
  return std::string(from) + "," + std::string(to) + "," + std::string(rest) + "\r\n";
}

// The ledger fed in blocks of `block` bytes.
ledger_parser parse(std::string_view bytes, std::size_t block = std::string_view::npos) {
  // `block` must not be 0, or the loop would never use up the input. With the default npos, min()
  // picks the whole of what is left, so everything goes in with one feed; empty input is never fed
  // at all.
  ledger_parser parser;
  while (!bytes.empty()) {
    const std::size_t n = std::min(block, bytes.size());
    parser.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  // A last line without its end, or a quote still open, can be judged only once the input is known
  // to be over, so results are read after finish().
  parser.finish();
  return parser;
}

// A row with its report index replaced by the period itself, so that one comparison checks both
// the row and the report it was put under. Times are kept as wall clock seconds, so the zone
// offsets take no part in it.
struct row_seen {
  std::int64_t from_local;
  std::int64_t to_local;
  int number;
  std::string name;
  std::int64_t exported;
  std::int64_t imported;
  bool operator==(const row_seen&) const = default;
};

// Without a printer in the namespace of row_seen, GoogleTest would show a mismatch as raw bytes.
void PrintTo(const row_seen& r, std::ostream* os) {
  *os << "{" << r.from_local << "," << r.to_local << "," << r.number << ",\"" << r.name << "\"," << r.exported << ","
      << r.imported << "}";
}

// The rows read, each with its period and its conference's name.
std::vector<row_seen> rows_of(const ledger_parser& parser) {
  // A row holds an index into `reports` and a conference number that looks up `names`. The at()
  // calls make a wrong index throw and fail the test instead of reading past the end. The name is
  // kept per conference, not per row, so rows of one conference show the same name here.
  std::vector<row_seen> out;
  const chart::ledger_data& data = parser.data();
  for (const chart::ledger_row& r : data.rows) {
    const chart::period& p = data.reports.at(r.report);
    out.push_back({p.from.local, p.to.local, r.number, data.names.at(r.number), r.exported, r.imported});
  }
  return out;
}

// Seconds in a day. Two places below use the name `day` for something else and hide this constant
// there: a period, and the day of a month.
constexpr std::int64_t day = 86400;
// 1996-03-13 00:00 as seconds of its own wall clock.
constexpr std::int64_t mar13 = 9568 * day;

// Two periods that touch: the first runs from p1_from to p1_to, the second from p1_to to p2_to.
// The -05:00 of p2_to checks that the local time stays 22:10 on 15 March and is not shifted to
// UTC.
const std::string p1_from = "1996-03-13T00:00:00+00:00";
const std::string p1_to = "1996-03-14T22:15:00+00:00";
const std::string p2_to = "1996-03-15T22:10:00-05:00";

// --- Times --------------------------------------------------------------

TEST(LedgerStamp, DayNumbersAsDates) {
  // Day 0 is 1 January 1970, so -1 must step back over the year's start to 31 December 1969.
  EXPECT_EQ(chart::iso_date(9568), "1996-03-13");
  EXPECT_EQ(chart::iso_date(-1), "1969-12-31");
}

// --- Rows -----------------------------------------------------------------

// Quoting, several reports, LF alone, the counts' limits, a quoted line
// end, and damaged lines among them.
const std::string mixed = head + row(p1_from, p1_to, "3,Ham Radio,12,7") +
                          row(p1_from, p1_to, "12,\"Books, Reviews\",0,5") +
                          row(p1_from, p1_to, "7,\"The \"\"Swap\"\" Shop\",1,1") + "broken\r\n" +
                          row(p1_to, p2_to, "9,\"Two\r\nlines\",1,0") + row(p1_to, p2_to, "3,Ham Radio,4,0") +
                          "1996-03-15T22:10:00-05:00,1996-03-16T22:10:00-05:00,5,,-3,9223372036854775807\n" +
                          row(p1_to, p2_to, "3,\"Ham\"x,1,1") + row(p1_to, p2_to, "0,\"\",-9223372036854775808,0");

// What `mixed` must give, in the ledger's order and without its two damaged lines. Any change to
// `mixed` has to be followed here and in mixed_damage.
std::vector<row_seen> mixed_rows() {
  // 14 March 22:15 and 15 March 22:10, counted from midnight of 13 March. The row ended by LF
  // alone closes a day after the second of them, hence `to2 + day`.
  const std::int64_t to1 = mar13 + day + 22 * 3600 + 15 * 60;
  const std::int64_t to2 = mar13 + 2 * day + 22 * 3600 + 10 * 60;
  return {
      {mar13, to1, 3, "Ham Radio", 12, 7},
      {mar13, to1, 12, "Books, Reviews", 0, 5},
      {mar13, to1, 7, "The \"Swap\" Shop", 1, 1},
      {to1, to2, 9, "Two\r\nlines", 1, 0},
      {to1, to2, 3, "Ham Radio", 4, 0},
      {to2, to2 + day, 5, "", -3, std::numeric_limits<std::int64_t>::max()},
      {to1, to2, 0, "", std::numeric_limits<std::int64_t>::min(), 0},
  };
}

const std::vector<chart::damage> mixed_damage = {{5, "1 field, not 6 or 8"},
                                                 {10, "text after the closing quote of field 4"}};

// Reads `mixed` in one block and checks all that the parser tells: header, rows, damage, reports
// and names.
TEST(LedgerParser, ReadsRowsQuotedNamesAndReports) {
  const ledger_parser parser = parse(mixed);
  EXPECT_TRUE(parser.header_seen());
  EXPECT_FALSE(parser.not_a_ledger());
  EXPECT_EQ(rows_of(parser), mixed_rows());
  EXPECT_EQ(parser.damaged(), mixed_damage);
  EXPECT_EQ(parser.damaged_count(), 2u);
  // One report per run of rows with the same period: the last row's period
  // is the second one again after the third.
  ASSERT_EQ(parser.data().reports.size(), 4u);
  // The runs are three rows of the first period, two of the second, one of the third, then the
  // second again, which opens a new report with index 3. Equal periods that are not neighbours are
  // therefore not merged.
  EXPECT_EQ(parser.data().rows.back().report, 3u);
  // Conference 0 has a row whose name is empty, while conference 1 has no row at all. `named`
  // keeps the two apart, which the name alone could not.
  EXPECT_TRUE(parser.data().named[0]);
  EXPECT_FALSE(parser.data().named[1]);
}

// A ledger of days: a conference's row and the day's own, every field of
// them quoted as a spreadsheet may save them.
TEST(LedgerParser, ReadsTheRowsOfADayQuotedAsASpreadsheetSavesThem) {
  // With eight columns a day has two kinds of row: a conference's, with the run columns empty, and
  // the day's own, with number, name and counts empty. An empty `from` marks the first day of the
  // ledger.
  const ledger_parser parser = parse(
      "from,to,number,conference,exported,imported,export_runs,import_runs\r\n"
      "\"\",\"1996-03-14T22:15:00+00:00\",\"3\",\"Ham\",\"5\",\"7\",\"\",\"\"\r\n"
      "\"\",\"1996-03-14T22:15:00+00:00\",\"\",\"\",\"\",\"\",\"2\",\"1\"\r\n");
  EXPECT_EQ(parser.damaged_count(), 0u);
  ASSERT_EQ(parser.data().reports.size(), 1u);
  const chart::period& day = parser.data().reports[0];
  // The flags say that the period comes from a ledger of days and that its own row was read.
  EXPECT_TRUE(day.by_day && day.day_row);
  // An empty `from` takes the value of `to`, so the first period has no length instead of an unset
  // start.
  EXPECT_EQ(day.from, day.to);  // nothing came before
  EXPECT_EQ(day.export_runs, 2u);
  EXPECT_EQ(day.import_runs, 1u);
  // The day's own row fills in the period's run counts and adds no conference row.
  ASSERT_EQ(parser.data().rows.size(), 1u);
  EXPECT_EQ(parser.data().rows[0].imported, 7);
}

TEST(LedgerParser, BlocksCutAnywhereGiveTheSameResult) {
  const std::vector<row_seen> want = mixed_rows();
  // Tries each cut that leaves both parts non-empty, so that some fall between CR and LF, between
  // the two quotes of a doubled quote and inside the header. The parser has to carry its state
  // over from one feed to the next.
  for (std::size_t cut = 1; cut < mixed.size(); ++cut) {
    ledger_parser parser;
    parser.feed(std::string_view(mixed).substr(0, cut));
    parser.feed(std::string_view(mixed).substr(cut));
    parser.finish();
    ASSERT_EQ(rows_of(parser), want) << "cut at " << cut;
    ASSERT_EQ(parser.damaged(), mixed_damage) << "cut at " << cut;
  }
  // One byte a feed puts a cut at all places at once, which a single cut cannot show.
  const ledger_parser bytewise = parse(mixed, 1);
  EXPECT_EQ(rows_of(bytewise), want);
  EXPECT_EQ(bytewise.damaged(), mixed_damage);
}

// Checks one kind of damage at a time: field count, conference number, counts, times, order of the
// period, and quoting. An empty line counts as one empty field, so it is damage too and is not
// skipped.
TEST(LedgerParser, DamagedRowsAreToldWithTheirLineAndLeftOut) {
  const std::string good = row(p1_from, p1_to, "3,Ham Radio,12,7");
  const struct {
    std::string line;  // without its line end
    std::string why;
  } cases[] = {
      {"", "1 field, not 6 or 8"},
      {"a,b,c", "3 fields, not 6 or 8"},
      {p1_from + "," + p1_to + ",3,Ham,1,1,1", "7 fields, not 6 or 8"},
      {p1_from + "," + p1_to + ",32768,Ham,1,1", "the conference number is not 0 to 32767"},
      {p1_from + "," + p1_to + ",-1,Ham,1,1", "the conference number is not 0 to 32767"},
      {p1_from + "," + p1_to + ",+3,Ham,1,1", "the conference number is not 0 to 32767"},
      {p1_from + "," + p1_to + ", 3,Ham,1,1", "the conference number is not 0 to 32767"},
      {p1_from + "," + p1_to + ",,Ham,1,1", "the conference number is not 0 to 32767"},
      {p1_from + "," + p1_to + ",3,Ham,1.5,1", "the exported count is not a 64-bit whole number"},
      {p1_from + "," + p1_to + ",3,Ham,,1", "the exported count is not a 64-bit whole number"},
      {p1_from + "," + p1_to + ",3,Ham,1,9223372036854775808", "the imported count is not a 64-bit whole number"},
      {p1_from + "," + p1_to + ",3,Ham,1,-", "the imported count is not a 64-bit whole number"},
      {"1996-03-13 00:00:00+00:00," + p1_to + ",3,Ham,1,1", "from is no time of the form YYYY-MM-DDThh:mm:ss+hh:mm"},
      {p1_from + ",1996-02-30T22:15:00+00:00,3,Ham,1,1", "to is no time of the form YYYY-MM-DDThh:mm:ss+hh:mm"},
      {p1_from + ",1996-03-14T22:15:00Z,3,Ham,1,1", "to is no time of the form YYYY-MM-DDThh:mm:ss+hh:mm"},
      {p1_to + "," + p1_from + ",3,Ham,1,1", "its period ends before it begins"},
      {p1_from + "," + p1_to + ",3,Ham \"Radio\",1,1", "a quote in field 4, which is not quoted"},
      {p1_from + "," + p1_to + ",3,Ham\rRadio,1,1", "a CR in field 4, which is not quoted"},
      {p1_from + "," + p1_to + ",3,\"Ham\" ,1,1", "text after the closing quote of field 4"},
  };
  for (const auto& c : cases) {
    // Two rows and one report show that a damaged line neither stops the reading nor breaks the
    // run of equal periods around it.
    const ledger_parser parser = parse(head + good + c.line + "\r\n" + good);
    EXPECT_EQ(parser.damaged(), (std::vector<chart::damage>{{3, c.why}})) << c.line;
    EXPECT_EQ(parser.data().rows.size(), 2u) << c.line;
    // A damaged row starts no report of its own.
    EXPECT_EQ(parser.data().reports.size(), 1u) << c.line;
  }
}

// An open quote makes the lines after it look like part of the name. The parser must give up on it
// at some point, tell the line where it began, and read the swallowed lines again as rows of their
// own.
TEST(LedgerParser, AQuoteNeverClosedCostsOnlyItsOwnLine) {
  std::string rows;
  for (int i = 0; i < 200; ++i) rows += row(p1_from, p1_to, std::to_string(i) + ",Ham Radio,1,1");
  // The rows after the open quote must be longer than the bound, or the first half of the test
  // would end in the other case, the one met at the end of the input. The 200 rows come to some
  // 14000 bytes against 8192.
  ASSERT_GT(rows.size(), ledger_parser::max_record);
  const std::string open = p1_from + "," + p1_to + ",3,\"Ham Radio,1,1\r\n";
  const std::string within =
      "a quoted field is not closed within " + std::to_string(ledger_parser::max_record) + " bytes";
  // The whole ledger, blocks shorter than a record may be, and single bytes. With the small ones
  // the lines to be read again came in earlier feeds, so the parser must have kept them.
  for (const std::size_t block : {std::string_view::npos, std::size_t{1000}, std::size_t{1}}) {
    // Mid-ledger: given up once the record would pass the bound.
    const ledger_parser middle = parse(head + open + rows, block);
    EXPECT_EQ(middle.damaged(), (std::vector<chart::damage>{{2, within}})) << block;
    EXPECT_EQ(middle.data().rows.size(), 200u) << block;
    // Near the end: given up at the end, the lines after it read on their own.
    const ledger_parser at_end = parse(head + open + row(p1_from, p1_to, "4,Four,1,1") + "x,y\r\n", block);
    EXPECT_EQ(at_end.damaged(),
              (std::vector<chart::damage>{{2, "a quoted field is not closed"}, {4, "2 fields, not 6 or 8"}}))
        << block;
    EXPECT_EQ(at_end.data().rows.size(), 1u) << block;
  }
}

TEST(LedgerParser, ALineTooLongIsPassedOver) {
  // 100 bytes over the bound, and without a quote, so the parser can pass on to the next line end
  // and has nothing to read again.
  const std::string long_line(ledger_parser::max_record + 100, 'x');
  for (const std::size_t block : {std::string_view::npos, std::size_t{4096}, std::size_t{7}}) {
    const ledger_parser parser = parse(head + long_line + "\r\n" + row(p1_from, p1_to, "3,Ham,1,1") + "bad\r\n", block);
    EXPECT_EQ(parser.damaged(), (std::vector<chart::damage>{{2, "longer than 8192 bytes"}, {4, "1 field, not 6 or 8"}}))
        << block;
    EXPECT_EQ(parser.data().rows.size(), 1u) << block;
    // The last line, too long and without its line end.
    const ledger_parser last = parse(head + row(p1_from, p1_to, "3,Ham,1,1") + long_line, block);
    // The line is both too long and without its end; the length is what gets told, and it is told
    // once.
    EXPECT_EQ(last.damaged(), (std::vector<chart::damage>{{3, "longer than 8192 bytes"}})) << block;
  }
}

TEST(LedgerParser, ALastLineWithoutItsLineEndWasCutShort) {
  // conftaly's append was torn: even a line that looks whole may have lost
  // digits of its last count.
  for (const std::string& last : {p1_from + "," + p1_to + ",3,Ham,1,1", p1_from + "," + p1_to + ",3,\"Ham\r\n\",1,1"}) {
    // The second of the two lines has a CR LF inside its quotes. That belongs to the name and does
    // not end the record, so the record is cut short like the other and told with the line it
    // began on, 3.
    const ledger_parser parser = parse(head + row(p1_from, p1_to, "3,Ham,1,1") + last);
    EXPECT_EQ(parser.damaged(), (std::vector<chart::damage>{{3, "cut short: it has no line end"}}));
    EXPECT_EQ(parser.data().rows.size(), 1u);
  }
}

// The first line decides between three outcomes: no input, a header, or a file that is not a
// ledger. A line that breaks off within the header still counts as a header, and a UTF-8 byte
// order mark before it is passed over.
TEST(LedgerParser, TheFirstLineIsTheHeader) {
  const struct {
    std::string bytes;
    bool empty;
    bool header;
    bool not_a_ledger;
    std::size_t rows;
  } cases[] = {
      {"", true, false, false, 0},
      {head, false, true, false, 0},
      {"from,to,number,conference,exported,imported\n" + row(p1_from, p1_to, "3,Ham,1,1"), false, true, false, 1},
      {"\xEF\xBB\xBF" + head + row(p1_from, p1_to, "3,Ham,1,1"), false, true, false, 1},
      // The first append torn in its header.
      {"from,to,num", false, true, false, 0},
      {"from,to,number,conference,exported,imported", false, true, false, 0},
      {"number,name\r\n3,Ham\r\n", false, false, true, 0},
      {"From,To,Number,Conference,Exported,Imported\r\n" + row(p1_from, p1_to, "3,Ham,1,1"), false, false, true, 0},
      {"\r\n" + head, false, false, true, 0},
      {row(p1_from, p1_to, "3,Ham,1,1"), false, false, true, 0},
  };
  for (const auto& c : cases) {
    const ledger_parser parser = parse(c.bytes);
    EXPECT_EQ(parser.empty(), c.empty) << c.bytes;
    EXPECT_EQ(parser.header_seen(), c.header) << c.bytes;
    EXPECT_EQ(parser.not_a_ledger(), c.not_a_ledger) << c.bytes;
    // When the first line is no header, the rest is not read for rows, even where a valid header
    // or row is in it.
    EXPECT_EQ(parser.data().rows.size(), c.rows) << c.bytes;
    // A torn header or a foreign file is no damage: it would otherwise be told line by line.
    EXPECT_EQ(parser.damaged_count(), 0u) << c.bytes;
  }
}

// The list is bounded so that a ruined ledger cannot fill it without end, while the count goes on.
TEST(LedgerParser, KeepsTheFirstHundredDamagedLinesAndCountsTheRest) {
  std::string bytes = head;
  for (int i = 0; i < 150; ++i) bytes += "bad\r\n";
  const ledger_parser parser = parse(bytes);
  ASSERT_EQ(parser.damaged().size(), ledger_parser::max_damage);
  EXPECT_EQ(parser.damaged().back(), (chart::damage{101, "1 field, not 6 or 8"}));
  EXPECT_EQ(parser.damaged_count(), 150u);
}

// --- Series -----------------------------------------------------------------

chart::chart_data chart_of(const std::string& ledger, std::optional<binning> unit = std::nullopt) {
  // Builds the chart of a ledger that must be free of damage. A missing `unit` leaves the choice
  // to build_chart. The checks are EXPECT and not ASSERT, because ASSERT can be used only in
  // functions that return void; value_or() gives an empty chart where none was built.
  const ledger_parser parser = parse(ledger);
  EXPECT_EQ(parser.damaged_count(), 0u);
  const std::optional<chart::chart_data> out = chart::build_chart(parser.data(), unit);
  EXPECT_TRUE(out);
  return out.value_or(chart::chart_data{});
}

// Both ends count: 100 to 283 is 184 days, the most that is still drawn by day, and one day more
// turns to weeks. 100 to 1198 is 1099 days, the most for weeks, and 1100 turns to months.
TEST(Series, TheUnitFollowsTheSpan) {
  EXPECT_EQ(chart::choose_binning(100, 100), binning::day);
  EXPECT_EQ(chart::choose_binning(100, 283), binning::day);
  EXPECT_EQ(chart::choose_binning(100, 284), binning::week);
  EXPECT_EQ(chart::choose_binning(100, 100 + 3 * 366), binning::week);
  EXPECT_EQ(chart::choose_binning(100, 101 + 3 * 366), binning::month);
  EXPECT_EQ(chart::binning_named("week"), binning::week);
  EXPECT_EQ(chart::binning_named("Week"), std::nullopt);
}

// Days before 1970 are negative, and the division into weeks and months must round down for them.
// Day -4 is Sunday 28 December 1969 and belongs to the Monday before, the 22nd; rounding towards
// zero would move it to a later bin.
TEST(Series, BinsAndTheirLabels) {
  const struct {
    binning unit;
    std::int64_t day;
    std::string label;
  } cases[] = {
      {binning::day, 9569, "1996-03-14"},  {binning::week, 9569, "1996-03-11"},  // a Thursday: the Monday before
      {binning::week, 9572, "1996-03-11"},                                       // Sunday
      {binning::week, 9573, "1996-03-18"},                                       // Monday
      {binning::week, -1, "1969-12-29"},   {binning::week, -4, "1969-12-22"},   {binning::month, 9569, "1996-03"},
      {binning::month, 9555, "1996-02"},   {binning::month, -1, "1969-12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chart::bin_label(c.unit, chart::bin_of(c.unit, c.day)), c.label) << chart::binning_name(c.unit) << c.day;
  }
  // Bins are numbered without holes.
  EXPECT_EQ(chart::bin_of(binning::week, 9573) - chart::bin_of(binning::week, 9572), 1);
  // Neighbouring numbers let a bin's place in the series be its number less the first one's, and
  // the count of bins a plain difference plus one.
  EXPECT_EQ(chart::bin_of(binning::month, 9568 + 19) - chart::bin_of(binning::month, 9568 + 18), 1);  // 31 March
}

// Reports ending 14, 15 and 18 March; the one from 16 March shows that a
// report ended then which counted nothing; no report ends on 17 March.
const std::string gapped = head + row(p1_from, p1_to, "3,Ham Radio,12,7") +
                           row(p1_from, p1_to, "12,\"Books, Reviews\",0,5") +
                           row(p1_to, "1996-03-15T22:10:00+00:00", "3,Ham Radio,4,0") +
                           row("1996-03-16T22:15:00+00:00", "1996-03-18T22:10:00+00:00", "3,Ham Radio,4,2");

TEST(Series, CountsGoToTheBinOfTheirEndAndABinWithoutAReportIsAGap) {
  const chart::chart_data days = chart_of(gapped);
  EXPECT_EQ(days.unit, binning::day);
  // The bins run from the end of the first report, 14 March, to the end of the last, 18 March. The
  // first report's `from` on the 13th opens no bin.
  EXPECT_EQ(days.bins, 5u);
  EXPECT_EQ(days.label(0), "1996-03-14");
  // The third bin, 16 March, has no row ending in it but is the `from` of the last report, so it
  // counts as 0. For the 17th nothing is known, and that is a gap.
  EXPECT_EQ(days.gap, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(days.gaps, 1u);
  EXPECT_EQ(days.exported, (std::vector<std::int64_t>{12, 4, 0, 0, 4}));
  // The 12 of 14 March is 7 for conference 3 and 5 for conference 12, both from the one report.
  EXPECT_EQ(days.imported, (std::vector<std::int64_t>{12, 0, 0, 0, 2}));
  EXPECT_EQ(days.exported_total, 20);
  EXPECT_EQ(days.imported_total, 14);
  EXPECT_EQ(days.reports, 3u);
  ASSERT_EQ(days.conferences.size(), 2u);
  const chart::conference& ham = days.conferences[0];
  EXPECT_EQ(ham.number, 3);
  EXPECT_EQ(ham.exported, 20);
  EXPECT_EQ(ham.imported, 9);
  ASSERT_TRUE(ham.first && ham.last);
  EXPECT_EQ(chart::iso_date(ham.first->to.day()), "1996-03-14");
  EXPECT_EQ(chart::iso_date(ham.last->to.day()), "1996-03-18");
  // A trend adds exported and imported: 12 + 7 is 19 and 4 + 2 is 6. The gap stays empty instead
  // of 0, so that it can be drawn as a break.
  EXPECT_EQ(ham.trend, (std::vector<std::optional<std::int64_t>>{19, 4, 0, std::nullopt, 6}));

  // Per week: Thursday to Sunday, then Monday.
  const chart::chart_data weeks = chart_of(gapped, binning::week);
  // The week of 11 March holds the 14th and 15th, 12 + 4 exported, and the week of the 18th holds
  // the rest. The 17th is no gap here, since its week has reports.
  EXPECT_EQ(weeks.bins, 2u);
  EXPECT_EQ(weeks.gaps, 0u);
  EXPECT_EQ(weeks.exported, (std::vector<std::int64_t>{16, 4}));
  EXPECT_EQ(weeks.label(1), "1996-03-18");
}

TEST(Series, TheTenBusiestHaveTheMostMessagesThenTheLowerNumber) {
  std::string ledger = head;
  // Conference n has n messages, except that 5 and 15 tie with 20.
  for (int n = 1; n <= 20; ++n) {
    // Three conferences now have 20 messages, which puts the order among equals to the test.
    // Conference 15 thereby leaves its own place between 16 and 14.
    const int messages = n == 5 || n == 15 ? 20 : n;
    ledger += row(p1_from, p1_to, std::to_string(n) + ",C" + std::to_string(n) + ",0," + std::to_string(messages));
  }
  // The second report lifts conference 1 from 1 message to 101, so the ranking has to use the sum
  // over all reports, exported and imported together.
  ledger += row(p1_to, "1996-03-15T22:10:00+00:00", "1,C1,100,0");
  const chart::chart_data c = chart_of(ledger);
  std::vector<int> numbers;
  for (const std::size_t i : c.busiest) numbers.push_back(c.conferences[i].number);
  // 1 leads with 101, then 5, 15 and 20 tie at 20 and go by number, then 19 down to 13. Twenty
  // conferences were given, and ten are kept.
  EXPECT_EQ(numbers, (std::vector<int>{1, 5, 15, 20, 19, 18, 17, 16, 14, 13}));
  // Their messages per bin, which their small charts draw.
  using trend = std::vector<std::optional<std::int64_t>>;
  EXPECT_EQ(c.conferences[c.busiest[0]].trend, (trend{1, 100}));
  // Conference 20 has no row in the second report, but that day has a report, so its value is 0
  // and not a gap.
  EXPECT_EQ(c.conferences[c.busiest[3]].trend, (trend{20, 0}));
}

TEST(Series, ASparklineTakesSeveralBinsAPointAndKeepsItsGaps) {
  // 130 days: three a point, 44 points; a report on the first and last
  // day only, so that every point between is a gap.
  const std::string ledger = head + row(p1_from, p1_to, "3,Ham,1,1") +
                             row("1996-07-20T00:00:00+00:00", "1996-07-21T22:00:00+00:00", "3,Ham,5,0");
  const chart::chart_data c = chart_of(ledger);
  // 14 March to 21 July, both counted: 18 + 30 + 31 + 30 + 21 days. 43 points take three bins
  // each, and the 44th takes the one left over, 21 July.
  EXPECT_EQ(c.bins, 130u);
  EXPECT_EQ(c.bins_per_point, 3u);
  const auto& trend = c.conferences.at(0).trend;
  ASSERT_EQ(trend.size(), 44u);
  EXPECT_EQ(trend.front(), 2);
  EXPECT_EQ(trend.back(), 5);
  // 20 July holds a report's `from`: a report ended there, with nothing,
  // so that its point is 0 and no gap.
  EXPECT_EQ(trend[42], 0);
  // Points 1 to 41. A point is a gap only if none of its bins has a report: point 42 covers 18 to
  // 20 July and is saved by the 20th.
  EXPECT_EQ(std::count(trend.begin(), trend.end(), std::nullopt), 41);
}

// A ledger of days, as conftaly -t writes it: from 1 to 21 March 1996 a
// day of 30 messages each, but for the 10th to the 12th when the gateway
// did not run, and the 15th whose runs carried nothing; the nightly job
// stopped for the week of the 4th, whose days a later night wrote.
std::string ledger_of_days() {
  std::string text = "from,to,number,conference,exported,imported,export_runs,import_runs\r\n";
  std::string from;
  // `from` is empty for the first day and then the `to` of the last day written. The 13th
  // therefore starts at the 9th, and that span over the days left out is what shows them as days
  // without a run.
  for (int day = 1; day <= 21; ++day) {
    if (day >= 10 && day <= 12) continue;
    char to[32];
    std::snprintf(to, sizeof to, "1996-03-%02dT22:00:00+00:00", day);
    if (day != 15) text += from + "," + to + ",3,Ham,20,10,,\r\n";
    // The day's own row is written even on the 15th, when no conference has one: the gateway ran
    // and carried nothing. It gives 1 export run and 2 import runs.
    text += from + "," + to + ",,,,,1,2\r\n";
    from = to;
  }
  return text;
}

TEST(Series, DaysOfAMissedWeekOnTheirOwnDaysAndSilentDaysApart) {
  const chart::chart_data days = chart_of(ledger_of_days(), binning::day);
  ASSERT_EQ(days.bins, 21u);
  EXPECT_EQ(days.gaps, 0u);
  for (std::size_t b = 0; b < days.bins; ++b) {
    // Bin b is day b + 1 of March, so 9 to 11 are the 10th to the 12th and 14 is the 15th. Both
    // kinds count 0 messages, but only the 15th has runs.
    const bool silent = b >= 9 && b <= 11;
    const bool quiet = silent || b == 14;
    SCOPED_TRACE(days.label(b));
    EXPECT_EQ(days.silent[b], silent);
    EXPECT_EQ(days.runs_known[b], !silent);
    EXPECT_EQ(days.exported[b], quiet ? 0 : 20);
    EXPECT_EQ(days.imported[b], quiet ? 0 : 10);
    EXPECT_EQ(days.export_runs[b] + days.import_runs[b], silent ? 0u : 3u);
  }
  EXPECT_FALSE(days.first_partial || days.last_partial);
  // 21 days less the three without a run; the quiet 15th is among them.
  EXPECT_EQ(days.run_days, 18u);
  // Weeks from Monday 26 February: the first and the last only partly.
  const chart::chart_data weeks = chart_of(ledger_of_days(), binning::week);
  ASSERT_EQ(weeks.bins, 4u);
  EXPECT_TRUE(weeks.first_partial);
  EXPECT_TRUE(weeks.last_partial);
  // At 20 a day: 1 to 3 March, 4 to 9 March, then the 13th, 14th, 16th and 17th, then 18 to 21
  // March. The first and last weeks are partial because the ledger begins on a Friday and ends on
  // a Thursday, not because days in them were silent.
  EXPECT_EQ(weeks.exported, (std::vector<std::int64_t>{60, 120, 80, 80}));
  const std::string page = chart::write_page(weeks, "conftaly.csv", 0);
  EXPECT_NE(page.find("<rect class=\"partialbin\" data-from=\"1996-02-26\""), std::string::npos);
  // A bin's points tell its date and counts together; hollow where partial.
  EXPECT_NE(page.find("<g><title>1996-02-26: 60 exported, 30 imported, 9 gateway runs; only partly "
                      "covered by the ledger</title><circle data-series=\"exported\""),
            std::string::npos);
  EXPECT_NE(page.find("r=\"2.5\" class=\"partial\" stroke=\"#1f77b4\"/>"), std::string::npos);
  EXPECT_NE(page.find("<title>1996-03-04: 120 exported, 60 imported, 18 gateway runs</title>"), std::string::npos);
}

TEST(Page, SilentDaysAndRunsAreDrawnApartFromGaps) {
  const std::string page = chart::write_page(chart_of(ledger_of_days(), binning::day), "conftaly.csv", 0);
  // Silent days in a row are drawn as one rectangle from the first to the last of them.
  EXPECT_NE(page.find("<rect class=\"silent\" data-from=\"1996-03-10\" data-to=\"1996-03-12\""), std::string::npos);
  EXPECT_EQ(page.find("<rect class=\"gap\""), std::string::npos);
  EXPECT_NE(page.find("<title>1996-03-10: 0 exported, 0 imported, no gateway run</title>"), std::string::npos);
  EXPECT_NE(page.find("<title>1996-03-15: 0 exported, 0 imported, 3 gateway runs</title>"), std::string::npos);
  EXPECT_NE(page.find("<svg class=\"chart\" id=\"runs\""), std::string::npos);
  EXPECT_NE(page.find("<title>1996-03-15: 1 export run, 2 import runs</title>"), std::string::npos);
  // Of these 18 days 17 carried messages, 30 each, which gives the 510 in the caption checked
  // below.
  EXPECT_NE(page.find("18 days with gateway runs"), std::string::npos);
  // One colour for each meaning: the conferences' is neither series'.
  EXPECT_NE(page.find("<figure data-series=\"conference-3\"><figcaption>3 Ham: 510</figcaption>"), std::string::npos);
  // The search starts at the small charts of the busiest, since the large chart before them may
  // use this colour for its own series.
  EXPECT_EQ(page.find("stroke=\"#1f77b4\"", page.find("id=\"busiest\"")), std::string::npos);
  // The top of the small charts' scale is one day's 20 exported and 10 imported together.
  EXPECT_NE(page.find("0 to 30.</p>"), std::string::npos);
}

TEST(Series, SumsStopAtTheLimits) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturated_sum(most, 1), most);
  EXPECT_EQ(saturated_sum(least, -1), least);
  // Opposite signs cannot overflow, so the result is exact.
  EXPECT_EQ(saturated_sum(most, least), -1);
  const chart::chart_data c = chart_of(head + row(p1_from, p1_to, "3,Ham,9223372036854775807,9223372036854775807") +
                                       row(p1_from, p1_to, "4,Eggs,9223372036854775807,1"));
  EXPECT_EQ(c.exported_total, most);
  EXPECT_EQ(c.exported[0], most);
  // A trend's value is a sum as well, exported plus imported, and has to stop at the limit like
  // the totals.
  EXPECT_EQ(c.conferences[0].trend[0], most);
  // Exact whatever the order: the highest, the highest and the lowest add
  // up to one below the highest, not to -1 and then more.
  const chart::chart_data mixed = chart_of(head + row(p1_from, p1_to, "3,Ham,9223372036854775807,0") +
                                           row(p1_from, p1_to, "5,Spam,9223372036854775807,0") +
                                           row(p1_from, p1_to, "4,Eggs,-9223372036854775808,0"));
  // Stopping after each addition would give the highest, the highest again, and then -1 with the
  // lowest. The limits may be applied only to the finished sum, so it has to be gathered in
  // something wider than 64 bits.
  EXPECT_EQ(mixed.exported_total, most - 1);
  EXPECT_EQ(mixed.exported[0], most - 1);
}

TEST(Series, TooManyBinsAreNotDrawn) {
  const ledger_parser parser = parse(head + row("0001-01-01T00:00:00+00:00", "0001-01-02T00:00:00+00:00", "3,Ham,1,1") +
                                     row("0001-01-02T00:00:00+00:00", "9999-12-31T00:00:00+00:00", "3,Ham,1,1"));
  // About 3.65 million days: a unit asked for by name is refused with an empty result, not
  // replaced by a coarser one. Left to itself, build_chart takes months for the same ledger.
  EXPECT_FALSE(chart::build_chart(parser.data(), binning::day));
  const std::optional<chart::chart_data> months = chart::build_chart(parser.data(), std::nullopt);
  ASSERT_TRUE(months);
  EXPECT_EQ(months->unit, binning::month);
  EXPECT_EQ(months->bins, 9999u * 12);
}

// --- The page ---------------------------------------------------------------

TEST(Page, CoordinatesHaveOneDecimalAtMost) {
  // 1.25 is exact in binary, and a plain "%.1f" would round the tie to 1.2, so halves are rounded
  // away from zero here. A trailing ".0" is dropped, -0.04 becomes "0" without its sign, and a
  // huge value is held to a bound instead of printing hundreds of digits.
  const std::pair<double, std::string> cases[] = {
      {156, "156"},     {1.25, "1.3"}, {13.64, "13.6"},          {2.04, "2"}, {-0.04, "0"}, {-0.06, "-0.1"},
      {-12.5, "-12.5"}, {0, "0"},      {1e300, "1000000000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(chart::coord(value), text) << value;
}

TEST(Page, NamesAreEscapedAndMadeValidText) {
  // Markup characters become entities, tab, CR and LF one blank each, and other controls and
  // invalid UTF-8 become U+FFFD. An overlong form gives one for each byte, a surrogate one for all
  // three. Literals are split before "ber" because a \x escape takes in all the hex digits that
  // follow it, b and e included.
  const std::pair<std::string, std::string> cases[] = {
      {"Ham Radio", "Ham Radio"},
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;'"},
      {"\xC3\x9C"
       "ber \xE2\x94\x82 \xF0\x9F\x93\xBB",
       "\xC3\x9C"
       "ber \xE2\x94\x82 \xF0\x9F\x93\xBB"},
      {"a\tb\r\nc", "a b  c"},
      {std::string("\x01\x7F", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFF"
       "x",
       "\xEF\xBF\xBDx"},
      {"\xC3", "\xEF\xBF\xBD"},                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD"},          // a surrogate
      {"\xC2\x85", "\xEF\xBF\xBD"},              // a C1 control
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},          // a noncharacter
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD"},      // beyond U+10FFFF
  };
  for (const auto& [name, html] : cases) EXPECT_EQ(chart::html_text(name), html) << name;
}

TEST(Page, TheValueAxisHasRoundSteps) {
  // Both ends of the axis are multiples of the step, and 0 is always on it: 5 to 9 is drawn from 0
  // to 10. For 0 to 12 with step 5 the top is 15, the next multiple. An empty range still gets a
  // height of 1, so that scaling never divides by 0.
  const struct {
    std::int64_t lowest, highest;
    double low, high, step;
  } cases[] = {
      {0, 12, 0, 15, 5}, {0, 7, 0, 8, 2},     {0, 0, 0, 1, 1},
      {0, 3, 0, 3, 1},   {-3, 10, -5, 10, 5}, {0, 398000, 0, 400000, 100000},
      {5, 9, 0, 10, 2},
  };
  for (const auto& c : cases) {
    const chart::axis a = chart::value_axis(c.lowest, c.highest);
    EXPECT_EQ(a.low, c.low) << c.lowest << ".." << c.highest;
    EXPECT_EQ(a.high, c.high) << c.lowest << ".." << c.highest;
    EXPECT_EQ(a.step, c.step) << c.lowest << ".." << c.highest;
  }
}

TEST(Page, DrawsTheSeriesThroughTheirBinsAndBreaksThemAtGaps) {
  // The plot starts at x 64 and has its zero line at y 256. Bin b has its centre at 64 + 184 * b +
  // 92, so 156, 340 and 524, and 12 messages are at 256 - 12 * 16 = 64. The line ends at the third
  // bin, before the gap.
  const std::string page = chart::write_page(chart_of(gapped), "conftaly.csv", 0);
  // Five bins of 184 units; 0 to 15 over 240 units, so 16 units a message.
  EXPECT_NE(page.find("<polyline class=\"line\" data-series=\"exported\" points=\"156,64 340,192 524,256\""),
            std::string::npos);
  // 18 March, the fifth bin, is beyond the gap: 64 + 4 * 184 + 92 = 892, and its 4 messages are at
  // 256 - 64 = 192.
  EXPECT_NE(page.find("<circle data-series=\"exported\" cx=\"892\" cy=\"192\" r=\"2.5\""), std::string::npos);
  // The gap covers its whole bin, from the left edge 64 + 3 * 184 = 616 and over the full height
  // of 240.
  EXPECT_NE(page.find("<rect class=\"gap\" data-from=\"1996-03-17\" data-to=\"1996-03-17\" x=\"616\" y=\"16\" "
                      "width=\"184\" height=\"240\">"),
            std::string::npos);
  EXPECT_NE(page.find("<text class=\"xlabel\" text-anchor=\"middle\" x=\"892\" y=\"273\">1996-03-18</text>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>Books, Reviews</td>"), std::string::npos);
  EXPECT_EQ(page.find("id=\"damaged\""), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

}  // namespace
