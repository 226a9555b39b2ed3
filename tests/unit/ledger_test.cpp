// The ledger's appends on a file of its own: the rows of a stopped run
// replaced however many they are, read back across blocks.
#include "report/ledger.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"
#include "unitsupport.h"

namespace {

using test_support::read_file;
using test_support::write_file;
using unit_support::in_scratch;
using unit_support::tz_pin;

const std::string header = "from,to,number,conference,exported,imported\r\n";

std::string rows(const std::string& from, const std::string& to, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += from + "," + to + "," + std::to_string(i % 32768) + ",Conference with a name of some length " +
            std::to_string(i) + ",1,2\r\n";
  }
  return text;
}

TEST(Ledger, RowsOfAStoppedRunReplacedAcrossBlocks) {
  tz_pin pin("UTC0");
  in_scratch here;
  const event_time day1 = 820454400;  // 1996-01-01 00:00 UTC
  const event_time day3 = day1 + 2 * 86400;
  const std::string t1 = "1996-01-01T00:00:00+00:00";
  const std::string t2 = "1996-01-02T00:00:00+00:00";
  const std::string t3 = "1996-01-03T00:00:00+00:00";
  // An earlier report, then the many rows of a run whose history was never
  // stored: more than the 64 KiB read at a time from the end.
  const std::string earlier = rows("1995-12-31T00:00:00+00:00", t1, 3);
  write_file("conftaly.csv", header + earlier + rows(t1, t2, 3000));
  const std::string again = rows(t1, t3, 2);
  ledger book;
  const ledger_result added = book.append(again, day1, day3);
  EXPECT_EQ(added.outcome, ledger_outcome::appended);
  ASSERT_EQ(added.notes.size(), 1u);
  EXPECT_EQ(read_file("conftaly.csv"), header + earlier + again);
  // Taken back, the stopped run's rows are gone too: its history never came.
  EXPECT_EQ(book.take_back(), std::nullopt);
  EXPECT_EQ(read_file("conftaly.csv"), header + earlier);
}

}  // namespace
