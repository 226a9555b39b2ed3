// The conference table: reading the list file back (readname, getconf),
// the newsgroup and conference records, the two finders and the load.
#include "report/conftable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "report/loadconf.h"
#include "testsupport.h"
#include "unitsupport.h"

namespace {

using testsupport::writefile;
using unitsupport::captureout;
using unitsupport::inscratch;
using unitsupport::padded;
using unitsupport::pattern;

std::string fieldtext(const char (&field)[namewidth + 1]) { return std::string(field, namewidth); }

class ConfTable : public testing::Test {
 protected:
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
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.line.size()) + " bytes: " + c.line.substr(0, 20);
    char field[namewidth + 1];
    std::memset(field, '#', sizeof field);
    EXPECT_TRUE(readname(field, reader)) << what;
    EXPECT_EQ(std::string(field, sizeof field), c.want + std::string(1, '\0')) << what;
    EXPECT_EQ(reader.readpiece(95), "after\n") << what;
  }
}

TEST_F(ConfTable, ReadNameAtEndOfList) {
  dos::textreader& reader = listof("Ham Radio");
  char first[namewidth + 1];
  char second[namewidth + 1];
  char third[namewidth + 1];
  EXPECT_TRUE(readname(first, reader));
  EXPECT_FALSE(readname(second, reader));
  EXPECT_FALSE(readname(third, reader));
  EXPECT_EQ(fieldtext(first), padded("Ham Radio"));
  EXPECT_EQ(fieldtext(second), padded("????"));
  EXPECT_EQ(fieldtext(third), padded("????"));
}

// An over-long last name line without a line end: passing over the rest of
// it reads on and moves the reader's buffer, and the field still gets the
// line's first 39 characters.
TEST_F(ConfTable, ReadNameLongLastLineWithoutLineEnd) {
  dos::textreader& reader = listof(pattern(100));
  char field[namewidth + 1];
  EXPECT_TRUE(readname(field, reader));
  EXPECT_EQ(fieldtext(field), pattern(39));
  EXPECT_EQ(reader.readpiece(95), "");
}

TEST_F(ConfTable, GetConf) {
  using enum getconfresult;
  const std::vector<msg> none;
  const std::vector<msg> range = {msg::confrange};
  const std::vector<msg> onemissing = {msg::namemissing};
  const std::vector<msg> twomissing = {msg::namemissing, msg::namemissing};
  const struct {
    std::string bytes;
    getconfresult result;
    std::int32_t number;  // the entry starts with 99
    std::string newsgroup, confname;
    std::vector<msg> messages;
    std::string next;  // the piece after the entry
  } cases[] = {
      {"12\r\nrec.arts.books\r\nBook Talk\r\nX\r\n", done, 12, padded("rec.arts.books"), padded("Book Talk"), none,
       "X\n"},
      {"0\r\n\r\n\r\n", done, 0, padded(""), padded(""), none, ""},
      {"  \t7\nab\ncd\n", done, 7, padded("ab"), padded("cd"), none, ""},
      {"32767\r\na\r\nb\r\n", done, 32767, padded("a"), padded("b"), none, ""},
      {"-1\r\na\r\nb\r\n", rejected, 99, "#", "#", range, "a\n"},  // the names are not read
      {"-32768\r\na\r\n", rejected, 99, "#", "#", range, "a\n"},
      {"32768\r\na\r\n", rejected, 99, "#", "#", range, "a\n"},
      {"", ended, 99, "#", "#", none, ""},  // the list ended before the number line
      {"12\r\n", done, 12, padded("????"), padded("????"), twomissing, ""},
      {"15\r\nalt.test\r\n", done, 15, padded("alt.test"), padded("????"), onemissing, ""},
  };
  for (const auto& c : cases) {
    dos::textreader& reader = listof(c.bytes);
    confrec entry;
    entry.number = 99;
    std::strcpy(entry.newsgroup, "#");
    std::strcpy(entry.confname, "#");
    // Messages met before are kept: the new ones are added after them.
    std::vector<msg> messages = {msg::space};
    getconfresult result = ended;
    const std::string out = captureout([&] { result = getconf(reader, entry, messages); });
    const std::string what = c.bytes.substr(0, 12);
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(entry.number, c.number) << what;
    EXPECT_EQ(std::string(entry.newsgroup), c.newsgroup) << what;
    EXPECT_EQ(std::string(entry.confname), c.confname) << what;
    EXPECT_EQ(entry.exported, 0) << what;
    EXPECT_EQ(entry.imported, 0) << what;
    EXPECT_EQ(out, "") << what;  // the caller prints the messages
    std::vector<msg> want = {msg::space};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(messages, want) << what;
    EXPECT_EQ(reader.readpiece(95), c.next) << what;
  }
}

// A table of these conference numbers and board names.
conftable tableof(const std::vector<std::pair<std::int32_t, std::string>>& entries) {
  std::vector<confrec> records(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    confrec& e = records[i];
    e.number = entries[i].first;
    const std::string name = padded(entries[i].second);
    std::memcpy(e.confname, name.data(), namewidth);
    std::memcpy(e.newsgroup, padded("news." + std::to_string(i)).data(), namewidth);
  }
  return conftable(std::move(records));
}

std::ptrdiff_t indexof(const conftable& table, const confrec* entry) {
  return entry == nullptr ? -1 : entry - table.entries().data();
}

TEST_F(ConfTable, FindByName) {
  const std::string full = pattern(39);
  conftable table = tableof({{3, "Ham Radio"},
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
  // Twice: the second time some answers are known already.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) EXPECT_EQ(indexof(table, table.findbyname(c.name)), c.want) << '"' << c.name << '"';
  }
}

TEST_F(ConfTable, FindByNumber) {
  conftable table = tableof({{3, "a"}, {12, "b"}, {0, "c"}, {12, "d"}, {32767, "e"}});
  const struct {
    std::int64_t number;
    std::ptrdiff_t want;
  } cases[] = {
      {3, 0},           {12, 1},                  // the first of two
      {0, 2},           {32767, 4}, {65548, -1},  // 65,536 + 12
      {4294967308, -1},                           // 2^32 + 12
      {-65524, -1},     {-1, -1},   {7, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(indexof(table, table.findbynumber(c.number)), c.want) << c.number;
  conftable empty;
  EXPECT_EQ(empty.findbynumber(0), nullptr);
  EXPECT_EQ(empty.findbyname("\n"), nullptr);
  conftable none{std::vector<confrec>{}};
  EXPECT_EQ(none.findbynumber(0), nullptr);
  EXPECT_EQ(none.findbyname("\n"), nullptr);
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
  std::string name;
  for (const auto& c : cases) {
    name = "left over";
    readconfname(confdesc, c.number, name);
    EXPECT_EQ(name, c.want) << c.number;
  }

  dos::binaryfile missing;
  recordcache none(missing);
  name = "left over";
  readconfname(none, 1, name);
  EXPECT_EQ(name, "");
}

// A number whose record offset, number × 600, would wrap in 64 bits has no
// record: conference 2^61 + 1 is not given the name of record 1.  The
// program itself passes only 16-bit numbers.
TEST_F(Records, ConferenceNameOfHugeNumber) {
  recordcache confdesc(confdescfile);
  for (const std::int64_t number : {(std::int64_t{1} << 61) + 1, std::numeric_limits<std::int64_t>::max()}) {
    std::string name = "left over";
    readconfname(confdesc, number, name);
    EXPECT_EQ(name, "") << number;
  }
}

class LoadConf : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::makedir("bbs");
    testsupport::makedir("gw");
  }

  // The load from "bbs" and "gw", which prints nothing: the messages are
  // the caller's to print.
  tableload loaded(std::int16_t emailconf) {
    std::optional<tableload> load;
    EXPECT_EQ(captureout([&] { load.emplace(loadconf(paths, emailconf)); }), "");
    return std::move(*load);
  }

  inscratch here;
  const dirpaths paths{"bbs\\confdesc.dat", "gw\\newsgrps.dat", "gw\\WCUUCP.LOG"};
};

TEST_F(LoadConf, ListFileAndTable) {
  writefile("bbs/confdesc.dat", testsupport::confdescfile({{12, "Book Talk"}, {15, "Testing"}, {1, "E-Mail"}}));
  writefile("gw/newsgrps.dat",
            testsupport::newsgrprecord("Rec.Arts.Books", 12) + testsupport::newsgrprecord("alt.test", 15));
  tableload load = loaded(1);
  EXPECT_EQ(load.messages, std::vector<msg>{});
  ASSERT_TRUE(load.table);
  EXPECT_EQ(testsupport::readfile("conftaly.cfg"),
            testsupport::crlf("3\n12\nrec.arts.books\nBook Talk\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n"));
  const std::span<const confrec> entries = std::as_const(*load.table).entries();
  ASSERT_EQ(entries.size(), 3u);
  const struct {
    std::int32_t number;
    const char* newsgroup;
    const char* confname;
  } want[] = {{12, "rec.arts.books", "Book Talk"}, {15, "alt.test", "Testing"}, {1, "E-Mail", "E-Mail"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const confrec& e = entries[i];
    EXPECT_EQ(e.number, want[i].number);
    EXPECT_EQ(std::string(e.newsgroup), padded(want[i].newsgroup));
    EXPECT_EQ(std::string(e.confname), padded(want[i].confname));
    EXPECT_EQ(e.exported, 0);
    EXPECT_EQ(e.imported, 0);
  }
  // The table answers lookups as loaded.
  EXPECT_EQ(load.table->findbynumber(15), &entries[1]);
  EXPECT_EQ(load.table->findbyname("E-Mail\n"), &entries[2]);
}

// The count line: 32,766 newsgroup records and the e-mail entry fill the
// table; one more record is message 4, never a count that wrapped.
TEST_F(LoadConf, CountLimit) {
  for (const long records : {32766L, 32767L}) {
    writefile("gw/newsgrps.dat", "");
    ASSERT_EQ(::truncate("gw/newsgrps.dat", records * 258 + 257), 0);
    tableload load = loaded(5);
    if (records == 32766) {
      ASSERT_TRUE(load.table);
      EXPECT_EQ(load.messages, std::vector<msg>{});
      ASSERT_EQ(load.table->entries().size(), 32767u);
      EXPECT_EQ(load.table->entries()[32766].number, 5);
      EXPECT_EQ(load.table->findbynumber(5), &load.table->entries()[32766]);
    } else {
      EXPECT_FALSE(load.table);
      EXPECT_EQ(load.messages, std::vector<msg>{msg::confcount});
    }
  }
}

// A list file that cannot be written: no table, and the cause as the last
// message.
TEST_F(LoadConf, ListFileNotWritten) {
  testsupport::makedir("conftaly.cfg");
  const tableload load = loaded(1);
  EXPECT_FALSE(load.table);
  EXPECT_EQ(load.messages, std::vector<msg>{msg::cfgwrite});
}

}  // namespace
