// The ledger's read back and appends on a file of its own: the rows of a
// day cut short taken away however many they are, read back across
// blocks, and a ledger appended to in its own style.
#include "report/ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const std::vector<day_traffic> days{{day1, day1 + 2 * 86400, 9498, 2, 1, {{0, 5, 0}}}};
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
  const std::vector<day_traffic> days{{day1 + 86400, day1 + 2 * 86400, 9498, 1, 0, {}}};
  EXPECT_TRUE(book.append(days, table).appended);
  EXPECT_EQ(read_file("conftaly.csv"), before + t2 + "," + t3 + ",,,,,1,0\n");
}

}  // namespace
