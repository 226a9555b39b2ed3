// The report writer: the two orderings, the header and the table.
#include "report/reportwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "unitsupport.h"

namespace {

using unitsupport::captureout;
using unitsupport::padded;
using unitsupport::tzpin;

struct entry {
  std::int32_t number;
  std::string newsgroup, confname;
  std::int64_t exported, imported;
};

confrec makerec(const entry& e) {
  confrec r;
  r.number = e.number;
  r.exported = e.exported;
  r.imported = e.imported;
  std::memcpy(r.newsgroup, padded(e.newsgroup).data(), namewidth);
  std::memcpy(r.confname, padded(e.confname).data(), namewidth);
  return r;
}

void filltable(const std::vector<entry>& entries) {
  run.table.entries = std::make_unique<confrec[]>(entries.size());
  run.table.count = static_cast<std::int16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) run.table.entries[i] = makerec(entries[i]);
}

class ReportWriter : public testing::Test {
 protected:
  void SetUp() override { run = runstate{}; }
  void TearDown() override { run = runstate{}; }
  tzpin pin{"UTC0"};
};

int sign(int value) { return (value > 0) - (value < 0); }

TEST_F(ReportWriter, CmpConf) {
  const struct {
    std::int16_t sortmode;
    entry a, b;
    int want;
  } cases[] = {
      {1, {2, "Electronic Mail", "", 0, 0}, {7, "comp.lang.forth", "", 0, 0}, -1},
      {1, {7, "comp.os", "", 0, 0}, {1, "comp.os.misc", "", 0, 0}, -1},
      {1, {7, "comp.os", "Zzz", 0, 0}, {1, "comp.os", "Aaa", 9, 9}, 0},  // only the newsgroup counts
      {1, {7, "rec.kites", "", 0, 0}, {1, "comp.lang.forth", "", 0, 0}, 1},
      {1, {7, "Zebra", "", 0, 0}, {1, "apple", "", 0, 0}, -1},
      {1, {7, "9news", "", 0, 0}, {1, "Anews", "", 0, 0}, -1},
      {1, {7, "\xE9t\xE9", "", 0, 0}, {1, "zzz", "", 0, 0}, 1},  // bytes compare unsigned
      {1, {7, "a b", "", 0, 0}, {1, "a", "", 0, 0}, 1},
      {2, {2, "zzz", "", 0, 0}, {7, "aaa", "", 0, 0}, -1},
      {2, {7, "zzz", "", 0, 0}, {7, "aaa", "", 0, 0}, 0},
      {2, {12, "a", "", 0, 0}, {7, "b", "", 0, 0}, 1},
      {2, {0, "a", "", 0, 0}, {32767, "b", "", 0, 0}, -1},
  };
  for (const auto& c : cases) {
    run.opts.sortmode = c.sortmode;
    const confrec a = makerec(c.a), b = makerec(c.b);
    EXPECT_EQ(sign(cmpconf(a, b)), c.want) << c.a.newsgroup << " / " << c.b.newsgroup << " mode " << c.sortmode;
    EXPECT_EQ(sign(cmpconf(b, a)), -c.want) << c.b.newsgroup << " / " << c.a.newsgroup << " mode " << c.sortmode;
  }
}

TEST_F(ReportWriter, CmpActivity) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t aexp, aimp, bexp, bimp;
    int want;
  } cases[] = {
      {3, 17, 5, 0, -1},           {5, 0, 0, 5, 0},      {0, 0, 0, 1, 1},
      {1000000, 0, 999999, 0, -1}, {max, max, 0, 0, -1},  // a sum beyond 64 bits stays the highest
      {min, -1, 0, 0, 1},          {max, 1, max, 0, 0},  {-3, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    const confrec a = makerec({1, "a", "a", c.aexp, c.aimp});
    const confrec b = makerec({2, "b", "b", c.bexp, c.bimp});
    EXPECT_EQ(sign(cmpactivity(a, b)), c.want) << c.aexp << "+" << c.aimp << " / " << c.bexp << "+" << c.bimp;
    EXPECT_EQ(sign(cmpactivity(b, a)), -c.want) << c.bexp << "+" << c.bimp << " / " << c.aexp << "+" << c.aimp;
  }
}

TEST_F(ReportWriter, Header) {
  const eventtime since = 826596900;  // Tue Mar 12 02:15:00 1996
  EXPECT_EQ(captureout([&] { printheader(since, "03/14/96", "21:07"); }),
            "                     CONFTALY Version 1.20\n"
            "\n              Report date: 03/14/96 at 21:07 \n\n"
            "  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n\n");
  run.opts.colours = {"@02@", "@07@", "@03@", "@05@"};
  EXPECT_EQ(captureout([&] { printheader(since, "03/05/96", "09:07"); }),
            "@02@                     CONFTALY Version 1.20\n"
            "\n@02@              Report date: 03/05/96 at 09:07 \n\n"
            "@05@  Summary of all wcUUCP events since Tue Mar 12 02:15:00 1996\n\n");
}

const std::string head =
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n";

const std::vector<entry> example = {
    {12, "rec.kites", "Aerial Toys", 3, 17},
    {7, "comp.lang.forth", "Forth Programming", 0, 0},
    {2, "Electronic Mail", "Electronic Mail", 5, 0},
};

TEST_F(ReportWriter, TableInThreeOrders) {
  const struct {
    std::int16_t sortmode;
    bool localnames;
    std::string want;
  } cases[] = {
      {1, false,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"
              "     12 rec.kites                                   3     17\n"},
      {3, false,
       head + "     12 rec.kites                                   3     17\n"
              "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"},
      {2, false,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 comp.lang.forth                             0      0\n"
              "     12 rec.kites                                   3     17\n"},
      {1, true,
       head + "      2 Electronic Mail                             5      0\n"
              "      7 Forth Programming                           0      0\n"
              "     12 Aerial Toys                                 3     17\n"},
  };
  for (const auto& c : cases) {
    filltable(example);
    run.opts.sortmode = c.sortmode;
    run.opts.localnames = c.localnames;
    EXPECT_EQ(captureout(printtable), c.want) << "mode " << c.sortmode << (c.localnames ? " -l" : "");
  }
}

TEST_F(ReportWriter, TableWithColourCodes) {
  filltable(example);
  run.opts.colours = {"@02@", "@07@", "@03@", "@05@"};
  EXPECT_EQ(captureout(printtable),
            "@02@   No.                Conference                Export Import\n"
            "@05@  ----- --------------------------------------- ------ ------\n"
            "@07@      2 @03@" +
                padded("Electronic Mail") + "@03@     5 @05@     0\n" + "@07@      7 @03@" + padded("comp.lang.forth") +
                "@03@     0 @05@     0\n" + "@07@     12 @03@" + padded("rec.kites") + "@03@     3 @03@    17\n");
}

TEST_F(ReportWriter, WideCountsAndFullNames) {
  filltable({{32767, std::string(39, 'n'), "", 1000000, 1234567}, {0, "a", "", -5, 0}});
  EXPECT_EQ(captureout(printtable), head + "      0 " + padded("a") + "    -5      0\n" + "  32767 " +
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
  const struct {
    std::int16_t sortmode;
    // Row numbers and export counts in printed order.
    std::vector<int> numbers;
    std::vector<std::int64_t> exported;
  } cases[] = {
      {1, {5, 5, 3, 1}, {2, 1, 0, 1}},  // other, then the three named same in list order
      {2, {1, 3, 5, 5}, {1, 0, 1, 2}},
      {3, {5, 3, 5, 1}, {1, 0, 2, 1}},
  };
  for (const auto& c : cases) {
    filltable(entries);
    run.opts.sortmode = c.sortmode;
    const std::string out = captureout(printtable);
    std::vector<int> numbers;
    std::vector<std::int64_t> exported;
    for (std::size_t at = head.size(); at + 61 <= out.size(); at += 61) {
      numbers.push_back(std::stoi(out.substr(at + 2, 5)));
      exported.push_back(std::stoll(out.substr(at + 47, 6)));
    }
    EXPECT_EQ(numbers, c.numbers) << "mode " << c.sortmode;
    EXPECT_EQ(exported, c.exported) << "mode " << c.sortmode;
  }
}

}  // namespace
