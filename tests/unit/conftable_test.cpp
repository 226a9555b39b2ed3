// The conference table: reading the list file back (readname, getconf),
// the newsgroup and conference records, the two finders and the load.
#include "report/conftable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/finders.h"
#include "testsupport.h"
#include "unitsupport.h"

namespace {

using testsupport::writefile;
using unitsupport::captureout;
using unitsupport::inscratch;
using unitsupport::padded;
using unitsupport::pattern;

const std::string namemissing = "Conference name missing in the configuration file\n";

std::string fieldtext(const char (&field)[namewidth + 1]) { return std::string(field, namewidth); }

class ConfTable : public testing::Test {
 protected:
  void SetUp() override { run = runstate{}; }
  void TearDown() override { run = runstate{}; }

  // A reader over a scratch file holding `bytes`.
  dos::textreader& listof(const std::string& bytes) {
    writefile(dir.file("conftaly.cfg"), bytes);
    EXPECT_TRUE(list.open(dir.file("conftaly.cfg")));
    return list;
  }

  testsupport::scratchdir dir;
  dos::textreader list;
};

TEST_F(ConfTable, ReadNameCutsAndPads) {
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"\r\n", padded("")},  // an empty line: blanks, no diagnostic
      {"\n", padded("")},
      {"Book Talk\r\n", padded("Book Talk")},
      {pattern(38) + "\r\n", pattern(38) + " "},
      {pattern(39) + "\r\n", pattern(39)},
      {pattern(39) + "\n", pattern(39)},
      {pattern(40) + "\r\n", pattern(39)},
      {pattern(117) + "\r\n", pattern(39)},
      {pattern(118) + "\n", pattern(39)},
      {pattern(255) + "\r\n", pattern(39)},
      {pattern(5000) + "\r\n", pattern(39)},  // the whole rest is dropped, however long
      {std::string("ab\0cd\r\n", 7), padded("ab")},
      {std::string("\0", 1) + pattern(50) + "\r\n", padded("")},
      {"a\rb\r\n", padded("a\rb")},
  };
  std::string bytes;
  for (const auto& c : cases) bytes += c.line + "after\r\n";
  dos::textreader& reader = listof(bytes);
  std::vector<std::string> fields;
  std::vector<std::string> nexts;
  const std::string out = captureout([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      char field[namewidth + 1];
      std::memset(field, '#', sizeof field);
      readname(field, reader);
      fields.emplace_back(field, sizeof field);
      nexts.emplace_back(reader.readpiece(95));
    }
  });
  EXPECT_EQ(out, "");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string what = std::to_string(cases[i].line.size()) + " bytes: " + cases[i].line.substr(0, 20);
    EXPECT_EQ(fields[i], cases[i].want + std::string(1, '\0')) << what;
    EXPECT_EQ(nexts[i], "after\n") << what;
  }
}

TEST_F(ConfTable, ReadNameAtEndOfList) {
  dos::textreader& reader = listof("Ham Radio");
  char first[namewidth + 1];
  char second[namewidth + 1];
  char third[namewidth + 1];
  EXPECT_EQ(captureout([&] { readname(first, reader); }), "");
  EXPECT_EQ(captureout([&] {
              readname(second, reader);
              readname(third, reader);
            }),
            namemissing + namemissing);
  EXPECT_EQ(fieldtext(first), padded("Ham Radio"));
  EXPECT_EQ(fieldtext(second), padded("????"));
  EXPECT_EQ(fieldtext(third), padded("????"));
}

// FAULT (left failing on purpose): an over-long last name line without a
// line end.  readname keeps a view of the first piece while skipline() reads
// on; that read moves the reader's buffer, so the field gets characters 40
// to 78 of the line instead of 1 to 39.
TEST_F(ConfTable, ReadNameLongLastLineWithoutLineEnd) {
  dos::textreader& reader = listof(pattern(100));
  char field[namewidth + 1];
  readname(field, reader);
  EXPECT_EQ(fieldtext(field), pattern(39));
  EXPECT_EQ(reader.readpiece(95), "");
}

TEST_F(ConfTable, GetConf) {
  const std::string rangemsg = "Conference number out of range\n";
  const struct {
    std::string bytes;
    int result;
    std::int32_t number;  // the entry starts with 99
    std::string newsgroup, confname;
    std::string out;
    std::string next;  // the piece after the entry
  } cases[] = {
      {"12\r\nrec.arts.books\r\nBook Talk\r\nX\r\n", 0, 12, padded("rec.arts.books"), padded("Book Talk"), "", "X\n"},
      {"0\r\n\r\n\r\n", 0, 0, padded(""), padded(""), "", ""},
      {"  \t7\nab\ncd\n", 0, 7, padded("ab"), padded("cd"), "", ""},
      {"32767\r\na\r\nb\r\n", 0, 32767, padded("a"), padded("b"), "", ""},
      {"-1\r\na\r\nb\r\n", 1, 99, "#", "#", rangemsg, "a\n"},  // the names are not read
      {"-32768\r\na\r\n", 1, 99, "#", "#", rangemsg, "a\n"},
      {"32768\r\na\r\n", 1, 99, "#", "#", rangemsg, "a\n"},
      {"", 2, 99, "#", "#", "", ""},  // the list ended before the number line
      {"12\r\n", 0, 12, padded("????"), padded("????"), namemissing + namemissing, ""},
      {"15\r\nalt.test\r\n", 0, 15, padded("alt.test"), padded("????"), namemissing, ""},
  };
  for (const auto& c : cases) {
    dos::textreader& reader = listof(c.bytes);
    confrec entry;
    entry.number = 99;
    std::strcpy(entry.newsgroup, "#");
    std::strcpy(entry.confname, "#");
    int result = -1;
    const std::string out = captureout([&] { result = getconf(reader, entry); });
    const std::string what = c.bytes.substr(0, 12);
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(entry.number, c.number) << what;
    EXPECT_EQ(std::string(entry.newsgroup), c.newsgroup) << what;
    EXPECT_EQ(std::string(entry.confname), c.confname) << what;
    EXPECT_EQ(entry.exported, 0) << what;
    EXPECT_EQ(entry.imported, 0) << what;
    EXPECT_EQ(out, c.out) << what;
    EXPECT_EQ(reader.readpiece(95), c.next) << what;
  }
}

// Fills run.table directly: conference numbers and board names.
void filltable(const std::vector<std::pair<std::int32_t, std::string>>& entries) {
  run.table.entries = std::make_unique<confrec[]>(entries.size());
  run.table.count = static_cast<std::int16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    confrec& e = run.table.entries[i];
    e.number = entries[i].first;
    const std::string name = padded(entries[i].second);
    std::memcpy(e.confname, name.data(), namewidth);
    std::memcpy(e.newsgroup, padded("news." + std::to_string(i)).data(), namewidth);
  }
  indextable();
}

std::ptrdiff_t indexof(const confrec* entry) { return entry == nullptr ? -1 : entry - run.table.entries.get(); }

TEST_F(ConfTable, FindByName) {
  const std::string full = pattern(39);
  filltable({{3, "Ham Radio"},
             {12, "Testing"},
             {15, "Test"},
             {12, "Book Talk"},
             {20, "Testing"},
             {21, full},
             {22, "news.0"}});
  const struct {
    std::string name;
    std::ptrdiff_t want;  // entry index, -1 for none
  } cases[] = {
      {"Testing\n", 1},
      {"I-Testing\n", 1},
      {"Test\n", 1},      // the first name that begins with it
      {"Test \n", 2},     // a blank matches the padding
      {"testing\n", -1},  // case counts
      {"i-Testing\n", -1},
      {"I-I-Testing\n", -1},  // one prefix only
      {"Book Talk\n", 3},
      {"Testingx", 1},  // the last character is never compared
      {"\n", 0},        // nothing before the line end: the first entry
      {"I-\n", 0},
      {"", -1},
      {"I-", -1},
      {full + "\n", 5},
      {full + "X\n", -1},  // longer than any name
      {padded("Ham Radio") + "\n", 0},
      {padded("Ham Radio") + " \n", -1},
      {"news.0\n", 6},  // only board names are compared
      {"Ham Radio\r\n", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexof(findbyname(c.name)), c.want) << '"' << c.name << '"';
    EXPECT_EQ(indexof(findbynamelinear(c.name)), c.want) << '"' << c.name << '"';
  }
}

TEST_F(ConfTable, FindByNumber) {
  filltable({{3, "a"}, {12, "b"}, {0, "c"}, {12, "d"}, {32767, "e"}});
  const struct {
    std::int64_t number;
    std::ptrdiff_t want;
  } cases[] = {
      {3, 0},           {12, 1},                  // the first of two
      {0, 2},           {32767, 4}, {65548, -1},  // 65,536 + 12
      {4294967308, -1},                           // 2^32 + 12
      {-65524, -1},     {-1, -1},   {7, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexof(findbynumber(c.number)), c.want) << c.number;
    EXPECT_EQ(indexof(findbynumberlinear(c.number)), c.want) << c.number;
  }
  run.table = conftable{};
  EXPECT_EQ(findbynumber(0), nullptr);
  EXPECT_EQ(findbyname("\n"), nullptr);
}

class Records : public testing::Test {
 protected:
  void SetUp() override {
    writefile(dir.file("confdesc.dat"), testsupport::confdescfile({{0, "Main Board"},
                                                                   {1, "E-Mail"},
                                                                   {7, ""},
                                                                   {12, "Book Talk"},
                                                                   {15, "Te\nst\x1Ang"},
                                                                   {16, std::string("Zero\0Byte", 9)},
                                                                   {17, pattern(255)}}));
    ASSERT_TRUE(confdescfile.open(dir.file("confdesc.dat")));
  }

  testsupport::scratchdir dir;
  dos::binaryfile confdescfile;
};

TEST_F(Records, ReadGroup) {
  const std::string longname = pattern(255);
  std::string lowered = longname;
  for (char& ch : lowered) ch = static_cast<char>(ch - 'A' + 'a');
  const struct {
    std::string name;
    std::int16_t number;
    grouprec want;
  } cases[] = {
      {"Rec.Arts.Books", 12, {12, "rec.arts.books", "Book Talk"}},
      {"alt.none", 99, {99, "alt.none", ""}},  // beyond the end of confdesc.dat
      {"comp.answers", 1, {1, "comp.answers", "E-Mail"}},
      {"", 7, {7, "", ""}},
      {longname, 17, {17, lowered, pattern(255)}},
      {"Neg", -3, {-3, "neg", ""}},
      {"max", 32767, {32767, "max", ""}},
      {"min", -32768, {-32768, "min", ""}},
      {"A\nB\x1A"
       "C\r",
       15,
       {15, "a?b?c\r", "Te?st?ng"}},
      {std::string("Ab\0Cd", 5), 16, {16, "ab", "Zero"}},
      {"\xC4\xD6Z[", 0, {0, "\xC4\xD6z[", "Main Board"}},
  };
  std::string bytes;
  for (const auto& c : cases) bytes += testsupport::newsgrprecord(c.name, c.number);
  writefile(dir.file("newsgrps.dat"), bytes);
  dos::binaryfile newsgrpsfile;
  ASSERT_TRUE(newsgrpsfile.open(dir.file("newsgrps.dat")));
  recordcache newsgrps(newsgrpsfile);
  recordcache confdesc(confdescfile);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    grouprec got;
    got.confname = "left over";
    readgroup(newsgrps, i, confdesc, got);
    EXPECT_EQ(got.number, cases[i].want.number) << i;
    EXPECT_EQ(got.newsgroup, cases[i].want.newsgroup) << i;
    EXPECT_EQ(got.confname, cases[i].want.confname) << i;
  }
}

// Enough records to cross the record cache's blocks, read in file order.
TEST_F(Records, ReadGroupAcrossBlocks) {
  std::vector<std::string> names(20);
  names[0] = "Main Board";
  names[1] = "E-Mail";
  names[12] = "Book Talk";
  names[15] = "Te?st?ng";
  names[16] = "Zero";
  names[17] = pattern(255);
  std::string bytes;
  for (int i = 0; i < 700; ++i)
    bytes += testsupport::newsgrprecord("Group." + std::to_string(i), static_cast<std::int16_t>(i % 20));
  writefile(dir.file("newsgrps.dat"), bytes);
  dos::binaryfile newsgrpsfile;
  ASSERT_TRUE(newsgrpsfile.open(dir.file("newsgrps.dat")));
  recordcache newsgrps(newsgrpsfile);
  recordcache confdesc(confdescfile);
  for (int i = 0; i < 700; ++i) {
    grouprec got;
    readgroup(newsgrps, static_cast<std::uint64_t>(i), confdesc, got);
    ASSERT_EQ(got.newsgroup, "group." + std::to_string(i));
    ASSERT_EQ(got.number, i % 20);
    ASSERT_EQ(got.confname, names[i % 20]);
  }
}

TEST_F(Records, ConferenceName) {
  recordcache confdesc(confdescfile);
  const struct {
    std::int64_t number;
    std::string want;
  } cases[] = {
      {12, "Book Talk"}, {99, ""},    {12, "Book Talk"}, {-1, ""},     {0, "Main Board"},  {18, ""},
      {1, "E-Mail"},     {32767, ""}, {7, ""},           {-32768, ""}, {17, pattern(255)},
  };
  for (const auto& c : cases) EXPECT_EQ(conferencename(confdesc, c.number), c.want) << c.number;

  dos::binaryfile missing;
  recordcache none(missing);
  EXPECT_EQ(conferencename(none, 1), "");
}

// FAULT (left failing on purpose): the record offset number × 600 wraps in
// 64 bits, so conference 2^61 + 1, which has no record, is given the name
// of record 1.  The program itself passes only 16-bit numbers.
TEST_F(Records, ConferenceNameOfHugeNumber) {
  recordcache confdesc(confdescfile);
  EXPECT_EQ(conferencename(confdesc, (std::int64_t{1} << 61) + 1), "");
}

class LoadConf : public testing::Test {
 protected:
  void SetUp() override {
    run = runstate{};
    testsupport::makedir("bbs");
    testsupport::makedir("gw");
    writefile("conftaly.dir", "bbs\r\ngw\r\n");
  }
  void TearDown() override { run = runstate{}; }

  inscratch here;
};

TEST_F(LoadConf, ListFileAndTable) {
  writefile("bbs/confdesc.dat", testsupport::confdescfile({{12, "Book Talk"}, {15, "Testing"}, {1, "E-Mail"}}));
  writefile("gw/newsgrps.dat",
            testsupport::newsgrprecord("Rec.Arts.Books", 12) + testsupport::newsgrprecord("alt.test", 15));
  bool loaded = false;
  EXPECT_EQ(captureout([&] { loaded = loadconf(1); }), "");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(testsupport::readfile("conftaly.cfg"),
            testsupport::crlf("3\n12\nrec.arts.books\nBook Talk\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n"));
  ASSERT_EQ(run.table.count, 3);
  const struct {
    std::int32_t number;
    const char* newsgroup;
    const char* confname;
  } want[] = {{12, "rec.arts.books", "Book Talk"}, {15, "alt.test", "Testing"}, {1, "E-Mail", "E-Mail"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const confrec& e = run.table.entries[i];
    EXPECT_EQ(e.number, want[i].number);
    EXPECT_EQ(std::string(e.newsgroup), padded(want[i].newsgroup));
    EXPECT_EQ(std::string(e.confname), padded(want[i].confname));
    EXPECT_EQ(e.exported, 0);
    EXPECT_EQ(e.imported, 0);
  }
}

// The count line: 32,766 newsgroup records and the e-mail entry fill the
// table; one more record is message 4, never a count that wrapped.
TEST_F(LoadConf, CountLimit) {
  for (const long records : {32766L, 32767L}) {
    writefile("gw/newsgrps.dat", "");
    ASSERT_EQ(::truncate("gw/newsgrps.dat", records * 258 + 257), 0);
    run.table = conftable{};
    bool loaded = false;
    const std::string out = captureout([&] { loaded = loadconf(5); });
    if (records == 32766) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(out, "");
      EXPECT_EQ(run.table.count, 32767);
      EXPECT_EQ(run.table.entries[32766].number, 5);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(out, "Invalid conference count\n");
    }
  }
}

}  // namespace
