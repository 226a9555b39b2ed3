// The ledger's read back and appends on a file of its own: the rows of a
// day cut short taken away however many they are, read back across
// blocks, and a ledger appended to in its own style.
#include "report/ledger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/ledgerstream.h"

#include "testsupport.h"
#include "unitsupport.h"

namespace {

using test_support::read_file;
using test_support::write_file;
using unit_support::in_scratch;
using unit_support::tz_pin;

const std::string header = "from,to,number,conference,exported,imported,export_runs,import_runs";

conf_table one_conference() {
  std::vector<conf_rec> entries(1);
  entries[0].number = 7;
  std::snprintf(entries[0].newsgroup, sizeof entries[0].newsgroup, "%-39s", "comp.lang.forth");
  std::snprintf(entries[0].conf_name, sizeof entries[0].conf_name, "%-39s", "Forth");
  return conf_table(std::move(entries));
}

std::string conference_rows(const std::string& from, const std::string& to, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += from + "," + to + "," + std::to_string(i % 32768) + ",Conference with a name of some length " +
            std::to_string(i) + ",1,2,,\r\n";
  }
  return text;
}

const event_time day1 = 820454400;  // 1996-01-01 00:00 UTC
const std::string t1 = "1996-01-01T00:00:00+00:00";
const std::string t2 = "1996-01-02T00:00:00+00:00";
const std::string t3 = "1996-01-03T00:00:00+00:00";

TEST(Ledger, DayCutShortTakenAwayAcrossBlocks) {
  tz_pin pin("UTC0");
  in_scratch here;
  // A whole day, then the many rows of a day whose own row never came:
  // more than the 64 KiB read at a time from the end.
  const std::string whole = conference_rows("", t1, 3) + "," + t1 + ",,,,,1,0\r\n";
  write_file("conftaly.csv", header + "\r\n" + whole + conference_rows(t1, t2, 3000));
  ledger book;
  const ledger_look look = book.read_back();
  ASSERT_TRUE(look.usable);
  EXPECT_EQ(look.last_run, day1);
  const conf_table table = one_conference();
  const std::vector<day_traffic> days{{day1, day1 + 2 * 86400, 9498, 2, 1, {{0, 5, 0}}, {}}};
  const ledger_result added = book.append(days, table);
  EXPECT_TRUE(added.appended);
  ASSERT_EQ(added.notes.size(), 1u);
  const std::string again = t1 + "," + t3 + ",7,Forth,5,0,,\r\n" + t1 + "," + t3 + ",,,,,2,1\r\n";
  EXPECT_EQ(read_file("conftaly.csv"), header + "\r\n" + whole + again);
  // Taken back, the cut rows stay away: they were never whole.
  EXPECT_EQ(book.take_back(), std::nullopt);
  EXPECT_EQ(read_file("conftaly.csv"), header + "\r\n" + whole);
}

// A ledger saved by a spreadsheet: a byte-order mark, LF line ends, an old
// header of one row per report.
TEST(Ledger, AppendedInItsOwnStyle) {
  tz_pin pin("UTC0");
  in_scratch here;
  const std::string before =
      "\xEF\xBB\xBF"
      "from,to,number,conference,exported,imported\n" +
      t1 + "," + t2 + ",7,\"Forth, the language\",1,1\n";
  write_file("conftaly.csv", before);
  ledger book;
  const ledger_look look = book.read_back();
  ASSERT_TRUE(look.usable);
  EXPECT_EQ(look.last_run, day1 + 86400);
  const conf_table table = one_conference();
  const std::vector<day_traffic> days{{day1 + 86400, day1 + 2 * 86400, 9498, 1, 0, {}, {}}};
  EXPECT_TRUE(book.append(days, table).appended);
  EXPECT_EQ(read_file("conftaly.csv"), before + t2 + "," + t3 + ",,,,,1,0\n");
}

// Days of a first run over a busy log: many conferences, counts that
// saturate, sum to nothing or come to one conference again and again, days
// with no count at all; the credits as the scan hands them over.
std::vector<day_traffic> random_days(std::uint32_t seed, std::size_t entries) {
  std::mt19937 rng(seed);
  std::vector<day_traffic> days;
  event_time at = day1;
  for (int d = 0; d < 300; ++d) {
    day_traffic day;
    if (d > 0) day.from = at;
    at += 86400 + static_cast<event_time>(rng() % 3600);
    day.to = at;
    day.local_day = at / 86400;
    day.export_runs = rng() % 4;
    day.import_runs = rng() % 4;
    const std::uint32_t credits = rng() % 8 == 0 ? 0 : rng() % 400;
    for (std::uint32_t c = 0; c < credits; ++c) {
      const std::uint32_t entry = rng() % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng() % entries);
      std::int64_t count = rng() % 50;
      if (rng() % 200 == 0) count = std::numeric_limits<std::int64_t>::max();
      day.credits.push_back({entry, rng() % 2 == 0, count});
    }
    days.push_back(std::move(day));
  }
  return days;
}

conf_table many_conferences(std::size_t entries) {
  std::vector<conf_rec> recs(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    recs[i].number = static_cast<std::uint16_t>(i + 1);
    std::snprintf(recs[i].newsgroup, sizeof recs[i].newsgroup, "%-39s", ("alt.group." + std::to_string(i)).c_str());
    // Names a field must quote, and one of the board's code page.
    const std::string name = i % 5 == 0 ? "Books, \"Rare\" " + std::to_string(i) : "\x9A" "ber " + std::to_string(i);
    std::snprintf(recs[i].conf_name, sizeof recs[i].conf_name, "%-39s", i % 7 == 0 ? "" : name.c_str());
  }
  return conf_table(std::move(recs));
}

// A new ledger's rows, made while the scan goes on, on any number of threads
// of their own and in batches of many days: byte for byte the rows the
// ledger appends when the days wait for the report.
TEST(LedgerStream, SameRowsAsAnAppendOnAnyThreads) {
  tz_pin pin("EST5EDT,M4.1.0,M10.5.0");
  in_scratch here;
  constexpr std::size_t entries = 700;
  const conf_table table = many_conferences(entries);
  for (const std::uint32_t seed : {1u, 2u}) {
    const std::vector<day_traffic> credited = random_days(seed, entries);
    std::vector<day_traffic> summed;
    day_counter counter(entries);
    for (const day_traffic& day : credited) {
      summed.push_back(runs_of(day));
      counter.sum(day.credits, summed.back().counts);
    }
    std::remove("conftaly.csv");
    {
      ledger book;
      ASSERT_TRUE(book.read_back().usable);
      ASSERT_TRUE(book.append(summed, table).appended);
    }
    const std::string want = read_file("conftaly.csv");
    for (const unsigned threads : {0u, 1u, 3u}) {
      std::remove("conftaly.csv");
      ledger book;
      ASSERT_TRUE(book.read_back().usable);
      day_sink* const rows = book.stream_rows(table, threads);
      ASSERT_NE(rows, nullptr);
      for (const day_traffic& day : credited) rows->take(day);
      ASSERT_TRUE(book.has_days({}));
      ASSERT_TRUE(book.append({}, table).appended);
      EXPECT_EQ(read_file("conftaly.csv"), want) << "seed " << seed << ", " << threads << " threads";
    }
  }
}

}  // namespace
