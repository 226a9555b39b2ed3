// The conference table: reading the list file back (read_name, get_conf),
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

#include "platform/readfile.h"
#include "platform/textreader.h"
#include "report/loadconf.h"
#include "testsupport.h"
#include "unitsupport.h"

namespace {

using test_support::write_file;
using unit_support::capture_out;
using unit_support::in_scratch;
using unit_support::padded;
using unit_support::pattern;

// Takes exactly name_width characters, so the blanks that pad a name count in a comparison, while
// the terminating zero after them is left out. The parameter is a reference to a whole array, so a
// mere pointer or a field of another size does not compile.
std::string field_text(const char (&field)[name_width + 1]) { return std::string(field, name_width); }

class ConfTable : public testing::Test {
 protected:
  // A reader over a scratch file holding `bytes`.
  dos::text_reader& list_of(const std::string& bytes) {
    // Each call writes the same file anew and opens the one reader on it again, so a reference got
    // from an earlier call then reads the new list.
    write_file(dir.file("conftaly.cfg"), bytes);
    EXPECT_TRUE(list.open(dir.file("conftaly.cfg")));
    return list;
  }

  // Declared before the reader, so that it is destroyed after it: the directory outlives the
  // reader of the file in it.
  test_support::scratch_dir dir;
  dos::text_reader list;
};

// All cases lie in one file, each followed by a line "after". A name must fill 39 characters and
// use up exactly its own line: of 40 characters the last is dropped, 38 get one blank. A zero byte
// ends the name, but the rest of its line is still passed over.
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
  dos::text_reader& reader = list_of(bytes);
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.line.size()) + " bytes: " + c.line.substr(0, 20);
    char field[name_width + 1];
    // The filler shows up any byte that read_name leaves unwritten, the last one included.
    std::memset(field, '#', sizeof field);
    EXPECT_TRUE(read_name(field, reader)) << what;
    // Compares all 40 bytes: 39 of name and padding, then the terminating zero.
    EXPECT_EQ(std::string(field, sizeof field), c.want + std::string(1, '\0')) << what;
    // If a case took too little or too much of the file, this piece would differ, and the cases
    // after it would start at the wrong place.
    EXPECT_EQ(reader.read_piece(95), "after\n") << what;
  }
}

TEST_F(ConfTable, ReadNameAtEndOfList) {
  dos::text_reader& reader = list_of("Ham Radio");
  char first[name_width + 1];
  char second[name_width + 1];
  char third[name_width + 1];
  EXPECT_TRUE(read_name(first, reader));
  EXPECT_FALSE(read_name(second, reader));
  EXPECT_FALSE(read_name(third, reader));
  EXPECT_EQ(field_text(first), padded("Ham Radio"));
  EXPECT_EQ(field_text(second), padded("????"));
  EXPECT_EQ(field_text(third), padded("????"));
}

// An over-long last name line without a line end: passing over the rest of
// it reads on and moves the reader's buffer, and the field still gets the
// line's first 39 characters.
TEST_F(ConfTable, ReadNameLongLastLineWithoutLineEnd) {
  dos::text_reader& reader = list_of(pattern(100));
  char field[name_width + 1];
  EXPECT_TRUE(read_name(field, reader));
  EXPECT_EQ(field_text(field), pattern(39));
  // All 100 characters are used up, although 39 are kept: the other 61 must not turn up as the
  // next name.
  EXPECT_EQ(reader.read_piece(95), "");
}

TEST_F(ConfTable, GetConf) {
  using enum get_conf_result;
  const std::vector<msg> none;
  const std::vector<msg> range = {msg::conf_range};
  const std::vector<msg> one_missing = {msg::name_missing};
  const std::vector<msg> two_missing = {msg::name_missing, msg::name_missing};
  const struct {
    std::string bytes;
    get_conf_result result;
    std::int32_t number;  // the entry starts with 99
    std::string newsgroup, conf_name;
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
      {"12\r\n", done, 12, padded("????"), padded("????"), two_missing, ""},
      {"15\r\nalt.test\r\n", done, 15, padded("alt.test"), padded("????"), one_missing, ""},
  };
  for (const auto& c : cases) {
    dos::text_reader& reader = list_of(c.bytes);
    // The number and both names get marks that no good case expects, so an entry left alone can be
    // told from one filled in. The two counters are not set here, yet must be zero in every case.
    conf_rec entry;
    entry.number = 99;
    std::strcpy(entry.newsgroup, "#");
    std::strcpy(entry.conf_name, "#");
    // Messages met before are kept: the new ones are added after them.
    std::vector<msg> messages = {msg::space};
    get_conf_result result = ended;
    const std::string out = capture_out([&] { result = get_conf(reader, entry, messages); });
    const std::string what = c.bytes.substr(0, 12);
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(entry.number, c.number) << what;
    EXPECT_EQ(std::string(entry.newsgroup), c.newsgroup) << what;
    EXPECT_EQ(std::string(entry.conf_name), c.conf_name) << what;
    EXPECT_EQ(entry.exported, 0) << what;
    EXPECT_EQ(entry.imported, 0) << what;
    EXPECT_EQ(out, "") << what;  // the caller prints the messages
    std::vector<msg> want = {msg::space};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(messages, want) << what;
    // Shows how far get_conf read. After "-1" the next piece is "a\n": only the number line is
    // gone, and the caller finds the names still in the list.
    EXPECT_EQ(reader.read_piece(95), c.next) << what;
  }
}

// A table of these conference numbers and board names.
conf_table table_of(const std::vector<std::pair<std::int32_t, std::string>>& entries) {
  std::vector<conf_rec> records(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    conf_rec& e = records[i];
    e.number = entries[i].first;
    const std::string name = padded(entries[i].second);
    // Copies the 39 characters without a terminator, so the field's last byte stays as the new
    // record had it.
    std::memcpy(e.conf_name, name.data(), name_width);
    // Entry i gets the newsgroup "news.i". FindByName relies on this: entry 0 has the newsgroup
    // "news.0" and entry 6 the board name "news.0", so a search that looked at newsgroups would
    // stop at 0.
    std::memcpy(e.newsgroup, padded("news." + std::to_string(i)).data(), name_width);
  }
  return conf_table(std::move(records));
}

// Turns a finder's answer into an index that a failed check can print, with -1 for null. The entry
// must belong to this very table, since pointers into different arrays may not be subtracted.
std::ptrdiff_t index_of(const conf_table& table, const conf_rec* entry) {
  return entry == nullptr ? -1 : entry - table.entries().data();
}

TEST_F(ConfTable, FindByName) {
  const std::string full = pattern(39);
  conf_table table = table_of({{3, "Ham Radio"},
                               {12, "Testing"},
                               {15, "Test"},
                               {12, "Book Talk"},
                               {20, "Testing"},
                               {21, full},
                               {22, "news.0"},
                               {30, "Linux Help"},
                               {31, "Linux"},
                               {32, "Book"}});
  const struct {
    std::string name;
    std::ptrdiff_t want;  // entry index, -1 for none
  } cases[] = {
      {"Testing\n", 1},
      {"I-Testing\n", 1},
      {"Test\n", 2},   // the entry of that very name, though an earlier one begins with it
      {"Test \n", 2},  // a blank matches the padding
      {"Tes\n", 1},    // no entry of that name: the first that begins with it
      {"Linux\n", 8},
      {"Linux \n", 8},
      {"Linux H\n", 7},
      {"Boo\n", 3},
      {"Book\n", 9},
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
    for (const auto& c : cases) EXPECT_EQ(index_of(table, table.find_by_name(c.name)), c.want) << '"' << c.name << '"';
  }
}

// The number must be compared in all its 64 bits. Cut to 16 bits, 65,548 and -65,524 would both
// become 12, and cut to 32 bits so would 4,294,967,308; each would then wrongly find entry 1.
TEST_F(ConfTable, FindByNumber) {
  conf_table table = table_of({{3, "a"}, {12, "b"}, {0, "c"}, {12, "d"}, {32767, "e"}});
  const struct {
    std::int64_t number;
    std::ptrdiff_t want;
  } cases[] = {
      {3, 0},           {12, 1},                  // the first of two
      {0, 2},           {32767, 4}, {65548, -1},  // 65,536 + 12
      {4294967308, -1},                           // 2^32 + 12
      {-65524, -1},     {-1, -1},   {7, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(index_of(table, table.find_by_number(c.number)), c.want) << c.number;
  // A table made without entries and one made from an empty vector must both answer null, even to
  // "\n", which finds the first entry of any table that has one.
  conf_table empty;
  EXPECT_EQ(empty.find_by_number(0), nullptr);
  EXPECT_EQ(empty.find_by_name("\n"), nullptr);
  conf_table none{std::vector<conf_rec>{}};
  EXPECT_EQ(none.find_by_number(0), nullptr);
  EXPECT_EQ(none.find_by_name("\n"), nullptr);
}

// The board names by conference number, which is also the record's place in confdesc.dat. The last
// record is 17, so 18 is the first number beyond the end, and numbers left out in between have
// empty names.
class Records : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("confdesc.dat"), test_support::confdesc_file({{0, "Main Board"},
                                                                      {1, "E-Mail"},
                                                                      {7, ""},
                                                                      {12, "Book Talk"},
                                                                      {15, "Te\nst\x1Ang"},
                                                                      {16, std::string("Zero\0Byte", 9)},
                                                                      {17, pattern(255)}}));
    // A fatal failure in SetUp keeps the test body from running on a file that is not open.
    ASSERT_TRUE(confdesc_file.open(dir.file("confdesc.dat")));
  }

  test_support::scratch_dir dir;
  dos::binary_file confdesc_file;
};

// A newsgroup name is lowered in A to Z only: "\xC4\xD6" and "[", the sign after "Z", stay as they
// are. In both names LF and Ctrl-Z become "?" and a zero byte ends the name, but a CR stays, and
// the board name keeps its capitals. A negative number, or one beyond confdesc.dat, is kept and
// gets an empty board name.
TEST_F(Records, ReadGroup) {
  const std::string long_name = pattern(255);
  std::string lowered = long_name;
  // Right for capital letters only, which is what pattern() must consist of here.
  for (char& ch : lowered) ch = static_cast<char>(ch - 'A' + 'a');
  const struct {
    std::string name;
    std::int16_t number;
    group_rec want;
  } cases[] = {
      {"Rec.Arts.Books", 12, {12, "rec.arts.books", "Book Talk"}},
      {"alt.none", 99, {99, "alt.none", ""}},  // beyond the end of confdesc.dat
      {"comp.answers", 1, {1, "comp.answers", "E-Mail"}},
      {"", 7, {7, "", ""}},
      {long_name, 17, {17, lowered, pattern(255)}},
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
  // The records follow one another without a gap, so case i is record i, the index that read_group
  // is given below.
  for (const auto& c : cases) bytes += test_support::newsgrp_record(c.name, c.number);
  write_file(dir.file("newsgrps.dat"), bytes);
  dos::binary_file newsgrps_file;
  ASSERT_TRUE(newsgrps_file.open(dir.file("newsgrps.dat")));
  record_cache newsgrps(newsgrps_file);
  record_cache confdesc(confdesc_file);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    group_rec got;
    // Must be gone even when there is no conference record, or a group would show the name of the
    // one read before it.
    got.conf_name = "left over";
    read_group(newsgrps, i, confdesc, got);
    EXPECT_EQ(got.number, cases[i].want.number) << i;
    EXPECT_EQ(got.newsgroup, cases[i].want.newsgroup) << i;
    EXPECT_EQ(got.conf_name, cases[i].want.conf_name) << i;
  }
}

// Enough records to cross the record cache's blocks, read in file order.
TEST_F(Records, ReadGroupAcrossBlocks) {
  // Indexed by conference number. The names not set stay empty, which is right both for gaps such
  // as 2 and for 18 and 19, beyond the end of the file.
  std::vector<std::string> names(20);
  names[0] = "Main Board";
  names[1] = "E-Mail";
  names[12] = "Book Talk";
  names[15] = "Te?st?ng";
  names[16] = "Zero";
  names[17] = pattern(255);
  std::string bytes;
  for (int i = 0; i < 700; ++i)
    bytes += test_support::newsgrp_record("Group." + std::to_string(i), static_cast<std::int16_t>(i % 20));
  write_file(dir.file("newsgrps.dat"), bytes);
  dos::binary_file newsgrps_file;
  ASSERT_TRUE(newsgrps_file.open(dir.file("newsgrps.dat")));
  record_cache newsgrps(newsgrps_file);
  record_cache confdesc(confdesc_file);
  for (int i = 0; i < 700; ++i) {
    group_rec got;
    // Newsgroup records are read in order, while the conference number runs from 0 to 19 and
    // starts again, so the second cache goes back to its beginning every 20 records.
    read_group(newsgrps, static_cast<std::uint64_t>(i), confdesc, got);
    // Fatal, so that one wrong record ends the test instead of failing up to 700 times.
    ASSERT_EQ(got.newsgroup, "group." + std::to_string(i));
    ASSERT_EQ(got.number, i % 20);
    ASSERT_EQ(got.conf_name, names[i % 20]);
  }
}

// One cache serves all cases, and numbers with and without a record take turns: 12 is asked again
// after 99, so a lookup that finds nothing must not spoil the next one.
TEST_F(Records, ConferenceName) {
  record_cache confdesc(confdesc_file);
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
    read_conf_name(confdesc, c.number, name);
    EXPECT_EQ(name, c.want) << c.number;
  }

  // Never opened: a cache over such a file has no records, and the name is emptied just the same.
  dos::binary_file missing;
  record_cache none(missing);
  name = "left over";
  read_conf_name(none, 1, name);
  EXPECT_EQ(name, "");
}

// A number whose record offset, number × 600, would wrap in 64 bits has no
// record: conference 2^61 + 1 is not given the name of record 1.  The
// program itself passes only 16-bit numbers.
TEST_F(Records, ConferenceNameOfHugeNumber) {
  record_cache confdesc(confdesc_file);
  // 600 is 8 × 75, so 2^61 × 600 is 75 × 2^64, which is 0 in 64 bits. The offset of conference
  // 2^61 + 1 would thus wrap to 600, where record 1, "E-Mail", begins. The largest number would
  // wrap to 2^64 - 600.
  for (const std::int64_t number : {(std::int64_t{1} << 61) + 1, std::numeric_limits<std::int64_t>::max()}) {
    std::string name = "left over";
    read_conf_name(confdesc, number, name);
    EXPECT_EQ(name, "") << number;
  }
}

class LoadConf : public testing::Test {
 protected:
  void SetUp() override {
    test_support::make_dir("bbs");
    test_support::make_dir("gw");
  }

  // The load from "bbs" and "gw", which prints nothing: the messages are
  // the caller's to print.
  table_load loaded(std::int16_t email_conf) {
    // Empty until the load has run inside the lambda, so no table_load need be made beforehand;
    // the result is then moved out to the caller.
    std::optional<table_load> load;
    EXPECT_EQ(capture_out([&] { load.emplace(load_conf(paths, email_conf)); }), "");
    return std::move(*load);
  }

  // Being a member, it is set up before SetUp runs, so the two directories and all relative paths
  // of the tests lie in the scratch directory.
  in_scratch here;
  // Written with backslashes, as DOS paths, while the tests create the same files with "/". No
  // test of this fixture writes the log, so the load has to do without it.
  const dir_paths paths{"bbs\\confdesc.dat", "gw\\newsgrps.dat", "gw\\WCUUCP.LOG"};
};

TEST_F(LoadConf, ListFileAndTable) {
  write_file("bbs/confdesc.dat", test_support::confdesc_file({{12, "Book Talk"}, {15, "Testing"}, {1, "E-Mail"}}));
  write_file("gw/newsgrps.dat",
             test_support::newsgrp_record("Rec.Arts.Books", 12) + test_support::newsgrp_record("alt.test", 15));
  table_load load = loaded(1);
  EXPECT_EQ(load.messages, std::vector<msg>{});
  ASSERT_TRUE(load.table);
  EXPECT_EQ(test_support::read_file("conftaly.cfg"),
            test_support::crlf("3\n12\nrec.arts.books\nBook Talk\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n"));
  const std::span<const conf_rec> entries = std::as_const(*load.table).entries();
  // Fatal, because the loop below reads three entries without a further check.
  ASSERT_EQ(entries.size(), 3u);
  const struct {
    std::int32_t number;
    const char* newsgroup;
    const char* conf_name;
  } want[] = {{12, "rec.arts.books", "Book Talk"}, {15, "alt.test", "Testing"}, {1, "E-Mail", "E-Mail"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const conf_rec& e = entries[i];
    EXPECT_EQ(e.number, want[i].number);
    EXPECT_EQ(std::string(e.newsgroup), padded(want[i].newsgroup));
    EXPECT_EQ(std::string(e.conf_name), padded(want[i].conf_name));
    EXPECT_EQ(e.exported, 0);
    EXPECT_EQ(e.imported, 0);
  }
  // The table answers lookups as loaded.
  EXPECT_EQ(load.table->find_by_number(15), &entries[1]);
  // Compares addresses: the finders hand out the table's own entries, not copies.
  EXPECT_EQ(load.table->find_by_name("E-Mail\n"), &entries[2]);
}

// The count line: 32,766 newsgroup records and the e-mail entry fill the
// table; one more record is message 4, never a count that wrapped.
TEST_F(LoadConf, CountLimit) {
  for (const long records : {32766L, 32767L}) {
    write_file("gw/newsgrps.dat", "");
    // Lengthens the empty file with zero bytes to the wanted number of 258-byte records and 257
    // bytes more. That rest is one byte short of a record and must not be counted.
    ASSERT_EQ(::truncate("gw/newsgrps.dat", records * 258 + 257), 0);
    table_load load = loaded(5);
    if (records == 32766) {
      ASSERT_TRUE(load.table);
      EXPECT_EQ(load.messages, std::vector<msg>{});
      ASSERT_EQ(load.table->entries().size(), 32767u);
      EXPECT_EQ(load.table->entries()[32766].number, 5);
      // The zero-filled records all have the number 0, so 5 can only be found in the e-mail entry,
      // at the very end of the full table.
      EXPECT_EQ(load.table->find_by_number(5), &load.table->entries()[32766]);
    } else {
      // 32,767 records and the e-mail entry would make 32,768, one more than a signed 16-bit count
      // holds.
      EXPECT_FALSE(load.table);
      EXPECT_EQ(load.messages, std::vector<msg>{msg::conf_count});
    }
  }
}

// A list file that cannot be written: no table, and the cause as the last
// message.
TEST_F(LoadConf, ListFileNotWritten) {
  // A directory that has the list file's name keeps a file from being written there.
  test_support::make_dir("conftaly.cfg");
  const table_load load = loaded(1);
  EXPECT_FALSE(load.table);
  // The only message: that there is no newsgrps.dat or confdesc.dat in this test adds none.
  EXPECT_EQ(load.messages, std::vector<msg>{msg::cfg_write});
}

}  // namespace
