// The report writer: the two orderings, the header and the table.
#include "report/reportwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "unitsupport.h"

namespace {

using unit_support::capture_out;
using unit_support::padded;
using unit_support::tz_pin;

// One conference as the tests write it. Plain strings let a case be written as a braced list;
// make_rec turns them into the fixed-width fields of a conf_rec.
struct entry {
  std::int32_t number;
  std::string newsgroup, conf_name;
  std::int64_t exported, imported;
};

// Builds a record by filling both name fields to their whole width. memcpy takes name_width bytes
// whatever the name's length, so padded must return at least that many. Its temporary string lives
// until the end of the statement, which is long enough for the copy.
conf_rec make_rec(const entry& e) {
  conf_rec r;
  r.number = e.number;
  r.exported = e.exported;
  r.imported = e.imported;
  std::memcpy(r.newsgroup, padded(e.newsgroup).data(), name_width);
  std::memcpy(r.conf_name, padded(e.conf_name).data(), name_width);
  return r;
}

// Keeps the order of the entries, which stands for the order of the list file;
// EqualKeysKeepListOrder depends on that.
conf_table table_of(const std::vector<entry>& entries) {
  std::vector<conf_rec> records;
  for (const entry& e : entries) records.push_back(make_rec(e));
  return conf_table(std::move(records));
}

// The table printed with these options.
std::string printed(const conf_table& table, const run_opts& opts) {
  return capture_out([&] { print_table(table, opts); });
}

class ReportWriter : public testing::Test {
 protected:
  // The Header test expects 02:15:00 for 826596900, which holds only in UTC. As a fixture member
  // the pin is set before each test body runs and lasts until it ends.
  tz_pin pin{"UTC0"};
};

// Four different codes, so that a code put in the wrong place shows in the output.
const colour_set colour_codes = {"@02@", "@07@", "@03@", "@05@"};

// Reduces a comparison to -1, 0 or 1, so the tests fix only its sign and not its size: -5 gives 0
// - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

// Alphabetical order goes by byte value, so capitals come before small letters ('Z' is 90, 'a' is
// 97) and digits before both. The byte E9 is 233 and sorts after 'z'; read as a signed char it
// would be -23 and come first. By number, the names do not matter.
TEST_F(ReportWriter, CmpConf) {
  using enum sort_order;
  const struct {
    sort_order sort_mode;
    entry a, b;
    int want;
  } cases[] = {
      {alphabetical, {2, "Electronic Mail", "", 0, 0}, {7, "comp.lang.forth", "", 0, 0}, -1},
      {alphabetical, {7, "comp.os", "", 0, 0}, {1, "comp.os.misc", "", 0, 0}, -1},
      {alphabetical, {7, "comp.os", "Zzz", 0, 0}, {1, "comp.os", "Aaa", 9, 9}, 0},  // only the newsgroup counts
      {alphabetical, {7, "rec.kites", "", 0, 0}, {1, "comp.lang.forth", "", 0, 0}, 1},
      {alphabetical, {7, "Zebra", "", 0, 0}, {1, "apple", "", 0, 0}, -1},
      {alphabetical, {7, "9news", "", 0, 0}, {1, "Anews", "", 0, 0}, -1},
      {alphabetical, {7, "\xE9t\xE9", "", 0, 0}, {1, "zzz", "", 0, 0}, 1},  // bytes compare unsigned
      {alphabetical, {7, "a b", "", 0, 0}, {1, "a", "", 0, 0}, 1},
      {by_number, {2, "zzz", "", 0, 0}, {7, "aaa", "", 0, 0}, -1},
      {by_number, {7, "zzz", "", 0, 0}, {7, "aaa", "", 0, 0}, 0},
      {by_number, {12, "a", "", 0, 0}, {7, "b", "", 0, 0}, 1},
      {by_number, {0, "a", "", 0, 0}, {32767, "b", "", 0, 0}, -1},
  };
  for (const auto& c : cases) {
    const conf_rec a = make_rec(c.a), b = make_rec(c.b);
    const int mode = static_cast<int>(c.sort_mode);
    EXPECT_EQ(sign(cmp_conf(a, b, c.sort_mode)), c.want) << c.a.newsgroup << " / " << c.b.newsgroup << " mode " << mode;
    // The swapped call must give the opposite sign, since a sort needs both directions to agree. A
    // tie must stay 0 either way.
    EXPECT_EQ(sign(cmp_conf(b, a, c.sort_mode)), -c.want)
        << c.b.newsgroup << " / " << c.a.newsgroup << " mode " << mode;
  }
}

// The busier record comes first, so a negative result means that a has the larger sum: 3 + 17 = 20
// against 5 gives -1. Sums are held at the 64-bit limits. If they wrapped, max + max would be -2
// and sort last, and min - 1 would become max and sort first.
TEST_F(ReportWriter, CmpActivity) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t a_exp, a_imp, b_exp, b_imp;
    int want;
  } cases[] = {
      {3, 17, 5, 0, -1},           {5, 0, 0, 5, 0},      {0, 0, 0, 1, 1},
      {1000000, 0, 999999, 0, -1}, {max, max, 0, 0, -1},  // a sum beyond 64 bits stays the highest
      {min, -1, 0, 0, 1},          {max, 1, max, 0, 0},  {-3, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // The two records differ in number and names, so a result of 0 also shows that neither is used
    // to break a tie.
    const conf_rec a = make_rec({1, "a", "a", c.a_exp, c.a_imp});
    const conf_rec b = make_rec({2, "b", "b", c.b_exp, c.b_imp});
    EXPECT_EQ(sign(cmp_activity(a, b)), c.want) << c.a_exp << "+" << c.a_imp << " / " << c.b_exp << "+" << c.b_imp;
    EXPECT_EQ(sign(cmp_activity(b, a)), -c.want) << c.b_exp << "+" << c.b_imp << " / " << c.a_exp << "+" << c.a_imp;
  }
}

TEST_F(ReportWriter, Header) {
  const event_time since = 826596900;  // Tue Mar 12 02:15:00 1996
  EXPECT_EQ(capture_out([&] { print_header({}, since, "03/14/96", "21:07"); }),
            "                     CONFTALY Version 1.20\n"
            "\n              Report date: 03/14/96 at 21:07 \n\n"
            "  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n\n");
  // The same text with codes put in. Each code stands directly before its line's text, so after
  // the newline that makes the blank line above it.
  EXPECT_EQ(capture_out([&] { print_header(colour_codes, since, "03/05/96", "09:07"); }),
            "@02@                     CONFTALY Version 1.20\n"
            "\n@02@              Report date: 03/05/96 at 09:07 \n\n"
            "@05@  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n\n");
}

// The two lines above the rows when no colours are set. EqualKeysKeepListOrder also uses their
// length to find the first row.
const std::string head =
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n";

// Listed in an order that none of the sort modes gives, so output left unsorted fails in each
// case.
const std::vector<entry> example = {
    {12, "rec.kites", "Aerial Toys", 3, 17},
    {7, "comp.lang.forth", "Forth Programming", 0, 0},
    {2, "Electronic Mail", "Electronic Mail", 5, 0},
};

TEST_F(ReportWriter, TableInThreeOrders) {
  using enum sort_order;
  const struct {
    sort_order sort_mode;
    // Changes only the name shown, not the order: the last case still sorts by newsgroup, so Forth
    // Programming comes before Aerial Toys.
    bool local_names;
    std::string want;
  } cases[] = {
      {alphabetical, false,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"
              "     12 rec.kites                                   3     17\n"},
      {by_activity, false,
       head + "     12 rec.kites                                   3     17\n"
              "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"},
      {by_number, false,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"
              "     12 rec.kites                                   3     17\n"},
      {alphabetical, true,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 Forth Programming                           0      0\n"
              "     12 Aerial Toys                                 3     17\n"},
  };
  const conf_table table = table_of(example);
  for (const auto& c : cases) {
    run_opts opts;
    opts.sort_mode = c.sort_mode;
    opts.local_names = c.local_names;
    EXPECT_EQ(printed(table, opts), c.want) << "mode " << static_cast<int>(c.sort_mode) << (c.local_names ? " -l" : "");
  }
}

// The codes take no part in the column widths. A count's code depends on its value: 5 is printed
// after @03@ and 0 after @05@.
TEST_F(ReportWriter, TableWithColourCodes) {
  run_opts opts;
  opts.colours = colour_codes;
  EXPECT_EQ(printed(table_of(example), opts),
            "@02@   No.                Conference                Export Import\n"
            "@05@  ----- --------------------------------------- ------ ------\n"
            "@07@      2 @03@" +
                padded("Electronic Mail") + "@03@     5 @05@     0\n" + "@07@      7 @03@" + padded("comp.lang.forth") +
                "@03@     0 @05@     0\n" + "@07@     12 @03@" + padded("rec.kites") + "@03@     3 @03@    17\n");
}

// A count wider than its six columns is printed in full and pushes the rest of the row to the
// right. The 39-character name fills its column, so 1000000 follows it with no space between.
TEST_F(ReportWriter, WideCountsAndFullNames) {
  const conf_table table = table_of({{32767, std::string(39, 'n'), "", 1000000, 1234567}, {0, "a", "", -5, 0}});
  EXPECT_EQ(printed(table, run_opts{}), head + "      0 " + padded("a") + "    -5      0\n" + "  32767 " +
                                            std::string(39, 'n') + "1000000 1234567\n");
}

// Rows with equal keys keep the order of the list file.
TEST_F(ReportWriter, EqualKeysKeepListOrder) {
  const std::vector<entry> entries = {
      {5, "same", "", 1, 1},
      {3, "same", "", 0, 2},
      {5, "other", "", 2, 0},
      {1, "same", "", 1, 0},
  };
  using enum sort_order;
  const struct {
    sort_order sort_mode;
    // Row numbers and export counts in printed order.
    std::vector<int> numbers;
    // Number 5 occurs twice, so the numbers alone could not tell these rows apart; their export
    // counts, 1 and 2, do.
    std::vector<std::int64_t> exported;
  } cases[] = {
      {alphabetical, {5, 5, 3, 1}, {2, 1, 0, 1}},  // other, then the three named same in list order
      {by_number, {1, 3, 5, 5}, {1, 0, 1, 2}},
      {by_activity, {5, 3, 5, 1}, {1, 0, 2, 1}},
  };
  const conf_table table = table_of(entries);
  for (const auto& c : cases) {
    run_opts opts;
    opts.sort_mode = c.sort_mode;
    const std::string out = printed(table, opts);
    std::vector<int> numbers;
    std::vector<std::int64_t> exported;
    // A row is 61 bytes: two spaces, five for the number, a space, 39 for the name, six, a space,
    // six and the newline. The export count therefore starts at 8 + 39 = 47. This holds only while
    // the counts fit their columns, as they do here.
    for (std::size_t at = head.size(); at + 61 <= out.size(); at += 61) {
      numbers.push_back(std::stoi(out.substr(at + 2, 5)));
      exported.push_back(std::stoll(out.substr(at + 47, 6)));
    }
    EXPECT_EQ(numbers, c.numbers) << "mode " << static_cast<int>(c.sort_mode);
    EXPECT_EQ(exported, c.exported) << "mode " << static_cast<int>(c.sort_mode);
  }
}

}  // namespace
