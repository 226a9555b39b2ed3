// The conference table of a report run: conftaly.cfg as written from the
// board's newsgrps.dat and confdesc.dat, the table read back from it, and the
// runs whose load fails.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board.h"

namespace {

using test_support::crlf;
using test_support::read_file;

// The date is time 0 in UTC, which is what the runs without a stored history value print. It goes
// with status 11.
const std::string no_new_events =
    "\n\n    CONFTALY Version 1.20\n\n"
    "No new events were found since last execution\n"
    "Last captured event was Thu Jan 01 00:00:00 1970\n";
// Closes the output of each failing load below; a more specific message comes before it, so the
// cases build their expected text by appending this.
const std::string load_failed = "Couldn't load configuration file\n";
// History bytes that a failing load must leave alone.
const std::string six_bytes = std::string("\x10\x20\x30\x40\x50\x60", 6);

using e2e::report_of;

// Follows one board from its outside files to the printed report, so a slip in either the writing
// or the reading back of the list shows here.
TEST(ConftableE2e, ListFileOfTwoRecords) {
  test_support::scratch_dir dir;
  e2e::board b;
  b.groups = {{"Rec.Arts.Books", 12}, {"alt.test", 15}};
  b.confs = {{1, "E-Mail"}, {12, "Book Talk"}, {15, "Testing"}};
  b.log = e2e::export_run("10:15 pm 03/14/94", {{12, 2}, {15, 3}, {1, 4}});
  e2e::write_board(dir, b);
  const auto result = e2e::run_conftaly(dir, {"-e1"});
  // The first line counts the entries: two newsgroups plus the e-mail entry make 3. Each entry is
  // number, newsgroup, board name. Newsgroups are written in lower case, board names keep their
  // capitals, and the e-mail entry comes last although its number is the lowest.
  EXPECT_EQ(read_file(dir.file("conftaly.cfg")),
            "3\r\n12\r\nrec.arts.books\r\nBook Talk\r\n15\r\nalt.test\r\nTesting\r\n1\r\nE-Mail\r\nE-Mail\r\n");
  // Read back: the e-mail entry's newsgroup field holds its board name.
  EXPECT_EQ(e2e::mask_report_date(result.out),
            report_of({"      1 E-Mail                                      4      0\n",
                       "     15 alt.test                                    3      0\n",
                       "     12 rec.arts.books                              2      0\n"}));
  EXPECT_EQ(result.status, 0);
}

// An import is credited to the conference of the very name the gateway
// wrote, though an earlier one begins with it; a name no conference has
// goes to the first that begins with it.
TEST(ConftableE2e, ImportGoesToTheConferenceOfItsName) {
  test_support::scratch_dir dir;
  e2e::board b;
  b.groups = {{"comp.os.linux.help", 20}, {"comp.os.linux", 21}, {"alt.testing", 15}};
  b.confs = {{1, "E-Mail"}, {20, "Linux Help"}, {21, "Linux"}, {15, "Testing"}};
  b.log = e2e::import_run("10:15 pm 03/14/94", {{"Linux", 7}, {"Linux Help", 2}, {"Test", 3}, {"I-Linux", 1}});
  e2e::write_board(dir, b);
  const auto result = e2e::run_conftaly(dir, {"-e1", "-sn"});
  EXPECT_EQ(e2e::mask_report_date(result.out),
            report_of({"      1 E-Mail                                      0      0\n",
                       "     15 alt.testing                                 0      3\n",
                       "     20 comp.os.linux.help                          0      2\n",
                       "     21 comp.os.linux                               0      8\n"}));
  EXPECT_EQ(result.status, 0);
}

// What conftaly.cfg holds for unusual outside files.  The load works each
// time: the log holds no gateway run.
TEST(ConftableE2e, ListFileContents) {
  // One unusual board and the exact list it must produce. The output and status are the same for
  // all cases, so they are not fields.
  struct list_case {
    const char* what;
    e2e::board board;
    std::string cfg;
  };
  // The 100 trailing bytes are less than the 258 of a record and must add no entry: three records
  // plus the e-mail entry give the count of 4.
  const std::string three_groups = test_support::newsgrp_record("comp.os", 3) +
                                   test_support::newsgrp_record("comp.os.misc", 4) +
                                   test_support::newsgrp_record("alt.x", 5) + std::string(100, 'Z');
  std::vector<list_case> cases;
  {
    // Conference 5 has a newsgroup but no board name, so its third line is blank rather than left
    // out; a reader that takes three lines per entry would otherwise lose its place.
    list_case c{
        "258 * 3 + 100 bytes", {}, crlf("4\n3\ncomp.os\nOS\n4\ncomp.os.misc\nOS Misc\n5\nalt.x\n\n1\nMail\nMail\n")};
    // Raw bytes stand in for the records that the groups would give, which is how a partial record
    // gets into the file.
    c.board.newsgrps_bytes = three_groups;
    c.board.confs = {{1, "Mail"}, {3, "OS"}, {4, "OS Misc"}};
    cases.push_back(c);
  }
  {
    list_case c{"capitals", {}, crlf("2\n7\ncomp.answers\nComp ANSWERS\n1\nMail Box\nMail Box\n")};
    c.board.groups = {{"Comp.ANSWERS", 7}};
    c.board.confs = {{1, "Mail Box"}, {7, "Comp ANSWERS"}};
    cases.push_back(c);
  }
  {
    // The name of the record before is not carried over.
    list_case c{"beyond confdesc.dat", {}, crlf("3\n1\nalt.mail\nMail\n900\nalt.far\n\n1\nMail\nMail\n")};
    // Conference 1 is both a newsgroup's conference and the e-mail conference, so it is listed
    // twice. Conference 900 has no board name and must get a blank line, not "Mail" from the entry
    // before.
    c.board.groups = {{"alt.mail", 1}, {"alt.far", 900}};
    c.board.confs = {{1, "Mail"}};
    cases.push_back(c);
  }
  {
    // With no newsgroups the list still holds the e-mail entry, hence a count of 1 and not 0.
    list_case c{"no newsgrps.dat", {}, crlf("1\n1\nMail\nMail\n")};
    c.board.with_newsgrps = false;
    c.board.confs = {{1, "Mail"}};
    cases.push_back(c);
  }
  {
    list_case c{"short newsgrps.dat", {}, crlf("1\n1\nMail\nMail\n")};
    // One byte short of a 258-byte record, so it counts as no record at all.
    c.board.newsgrps_bytes = std::string(257, 'x');
    c.board.confs = {{1, "Mail"}};
    cases.push_back(c);
  }
  {
    // Without board names the e-mail entry has nothing for either of its name fields: its number
    // is followed by two blank lines.
    list_case c{"no confdesc.dat", {}, crlf("2\n3\nalt.x\n\n1\n\n\n")};
    c.board.groups = {{"alt.x", 3}};
    c.board.with_confdesc = false;
    cases.push_back(c);
  }
  {
    list_case c{"empty name", {}, crlf("2\n3\n\n\n1\nMail\nMail\n")};
    c.board.groups = {{"", 3}};
    c.board.confs = {{1, "Mail"}, {3, ""}};
    cases.push_back(c);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::scratch_dir dir;
    // The log exists and has a line, so the run gets past opening it and ends with nothing new
    // instead of a missing-log message.
    c.board.log = "no gateway run\n";
    e2e::write_board(dir, c.board);
    const auto result = e2e::run_conftaly(dir, {"-e1"});
    EXPECT_EQ(result.out, no_new_events);
    // An absent or short file is no failure: nothing on standard error.
    EXPECT_EQ(result.err, "");
    // Status 11 means nothing new was found. The list is compared all the same, because it is
    // written before the log is scanned.
    EXPECT_EQ(result.status, 11);
    EXPECT_EQ(read_file(dir.file("conftaly.cfg")), c.cfg);
  }
}

// Names holding a line end, Ctrl-Z or a zero byte, and names longer than
// the table's 39 characters, still take three lines each: the entries after
// them read back whole and are credited.
TEST(ConftableE2e, OddNamesKeepTheListStructure) {
  const std::string name40(40, 'f');
  // 255 characters in all. The list file keeps them whole; the report shows the first 39, "g" and
  // 38 of the "h".
  const std::string name255 = "g" + std::string(254, 'h');
  test_support::scratch_dir dir;
  e2e::board b;
  // The explicit length 13 keeps the zero byte and what follows it; built from the literal alone,
  // the string would stop at "alt.zero" and the case would test nothing.
  b.groups = {{"alt.line\nend", 2}, {std::string("alt.zero\0byte", 13), 3}, {name40, 4}, {name255, 5}, {"alt.last", 6}};
  b.confs = {{1, "Mail"},
             {2, "Ctrl\x1AZ"},
             {3, std::string("Zero\0Byte", 9)},
             {4, std::string(40, 'F')},
             {5, "G" + std::string(254, 'H')},
             {6, "Last"}};
  // Exports are credited by number and imports by board name, so "Ctrl?Z" must match the name as
  // the table holds it, after Ctrl-Z became "?". Crediting "Last" shows that the entry after all
  // the odd ones was read in step.
  b.log = e2e::export_run("10:15 pm 03/14/94", {{6, 60}, {5, 50}, {4, 40}, {3, 30}, {2, 20}}) +
          e2e::import_run("10:20 pm 03/14/94", {{"Last", 6}, {"Ctrl?Z", 2}});
  e2e::write_board(dir, b);
  // -sn orders the rows by conference number, though the log names them from 6 down to 2.
  const auto result = e2e::run_conftaly(dir, {"-e1", "-sn"});
  EXPECT_EQ(read_file(dir.file("conftaly.cfg")),
            crlf("6\n2\nalt.line?end\nCtrl?Z\n3\nalt.zero\nZero\n4\n" + name40 + "\n" + std::string(40, 'F') + "\n5\n" +
                 name255 + "\n" + "G" + std::string(254, 'H') + "\n6\nalt.last\nLast\n1\nMail\nMail\n"));
  // A line end shows as "?", a zero byte ends the name, and both long names are cut to 39
  // characters so that the columns stay aligned.
  EXPECT_EQ(e2e::mask_report_date(result.out),
            report_of({"      1 Mail                                        0      0\n",
                       "      2 alt.line?end                               20      2\n",
                       "      3 alt.zero                                   30      0\n",
                       "      4 " + std::string(39, 'f') + "    40      0\n",
                       "      5 g" + std::string(38, 'h') + "    50      0\n",
                       "      6 alt.last                                   60      6\n"}));
  EXPECT_EQ(result.status, 0);
}

// Loads that fail end with message 1 and status 1, before the log is opened
// (it is missing: opening it would give message 10) and with the history
// file untouched.
TEST(ConftableE2e, FailingLoads) {
  // One failing load. Every case must end with status 1, so only the texts, the state of
  // conftaly.cfg and the way the failure is brought about differ.
  struct fail_case {
    const char* what;
    e2e::board board;
    std::vector<std::string> args;
    std::string out;
    std::string cfg_start;  // what conftaly.cfg begins with; empty: there is none
    std::optional<std::uint64_t> file_size_limit;
    bool cfg_directory;    // conftaly.cfg is a directory, so it cannot be created
    std::string err = "";  // why a call failed, when one did
  };
  const std::string out_of_range =
      "Conference number out of range\n"
      "Problem in getconf()\n" +
      load_failed;
  std::vector<fail_case> cases;
  {
    // The bad number is found when the list is read back, so the whole list, -5 included, is
    // already on disk when the load fails.
    fail_case c{"negative number in a record",
                {},
                {"-e1"},
                out_of_range,
                crlf("3\n7\nalt.ok\nOK\n-5\nalt.neg\n\n1\nMail\nMail\n"),
                std::nullopt,
                false};
    c.board.groups = {{"alt.ok", 7}, {"alt.neg", -5}};
    c.board.confs = {{1, "Mail"}, {7, "OK"}};
    cases.push_back(c);
  }
  {
    // The same range check reached from the command line: -3 goes into the list as the e-mail
    // entry, with blank names.
    fail_case c{"negative e-mail conference",       {},           {"-e-3"}, out_of_range,
                crlf("2\n7\nalt.ok\nOK\n-3\n\n\n"), std::nullopt, false};
    c.board.groups = {{"alt.ok", 7}};
    c.board.confs = {{1, "Mail"}, {7, "OK"}};
    cases.push_back(c);
  }
  {
    // The e-mail entry makes the count 32,768, one more than a signed 16-bit number holds.
    // LargestTableLoads covers the other side of this limit with 32,767.
    fail_case c{"32,767 records", {},           {"-e1"}, "Invalid conference count\n" + load_failed,
                "32768\r\n",      std::nullopt, false};
    std::string records;
    for (int i = 0; i < 32767; ++i) records += test_support::newsgrp_record("a", 1);
    c.board.newsgrps_bytes = records;
    c.board.confs = {{1, "M"}};
    cases.push_back(c);
  }
  {
    fail_case c{"conftaly.cfg cannot be created",
                {},
                {"-e1"},
                "Couldn't write the configuration file\n" + load_failed,
                "",
                std::nullopt,
                true};
    c.board.confs = {{1, "Mail"}};
    c.err = "conftaly: conftaly.cfg: Is a directory\n";
    cases.push_back(c);
  }
  {
    // Twelve bytes hold the first two lines, "3" and "7" with their line ends (6 bytes), but not
    // all of the third, "alt.ok", which would reach 14.
    fail_case c{"disk full", {}, {"-e1"}, "Couldn't write the configuration file\n" + load_failed, "", 12, false};
    c.board.groups = {{"alt.ok", 7}, {"alt.two", 7}};
    c.board.confs = {{1, "Mail"}, {7, "OK"}};
    // Nothing but a whole list is put in place.
    c.err = "conftaly: conftaly.cfg.new: File too large\n";
    cases.push_back(c);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both starts matter: a failing load must neither change an existing history file nor create
    // one.
    for (bool with_history : {true, false}) {
      test_support::scratch_dir dir;
      c.board.with_log = false;
      c.board.history = with_history ? std::optional<std::string>(six_bytes) : std::nullopt;
      e2e::write_board(dir, c.board);
      // Made after the board is laid out, so that the name is already taken by a directory when
      // the program wants to write its list.
      if (c.cfg_directory) test_support::make_dir(dir.file("conftaly.cfg"));
      test_support::run_spec job;
      job.program = test_support::build_path("conftaly");
      job.args = c.args;
      job.cwd = dir.path();
      job.file_size_limit = c.file_size_limit;
      // Leaves the history loop alone: a case that cannot run here is dropped for both starts, and
      // the later cases still run.
      if (!e2e::runnable(job, c.what)) break;
      const auto result = test_support::run(job);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 1);
      if (c.cfg_start.empty()) {
        // In the directory case the name does exist, so its absence is asked for only in the other
        // case. The scratch file must be gone in both.
        EXPECT_TRUE(c.cfg_directory || !test_support::exists(dir.file("conftaly.cfg")));
        EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg.new")));
      } else {
        // Compares just the beginning, so the case of 32,767 records can name its count line
        // without spelling out the list.
        EXPECT_EQ(read_file(dir.file("conftaly.cfg")).substr(0, c.cfg_start.size()), c.cfg_start);
      }
      if (with_history) {
        EXPECT_EQ(read_file(dir.file("conftaly.his")), six_bytes);
      } else {
        EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
      }
    }
  }
}

// 32,765 records, one more for alt.final and the e-mail entry make 32,767, the highest count that
// loads.
TEST(ConftableE2e, LargestTableLoads) {
  test_support::scratch_dir dir;
  e2e::board b;
  std::string records;
  for (int i = 0; i < 32765; ++i) records += test_support::newsgrp_record("alt.many", 2);
  // Stands behind all the repeated entries, so crediting it shows that the table was read through
  // to its end.
  records += test_support::newsgrp_record("alt.final", 3);
  b.newsgrps_bytes = records;
  b.confs = {{1, "Mail"}, {2, "Many"}, {3, "Final"}};
  b.log = e2e::export_run("10:15 pm 03/14/94", {{3, 9}});
  e2e::write_board(dir, b);
  // -sv puts the busiest conferences first, which brings the one credited row to the top of a very
  // long report.
  const auto result = e2e::run_conftaly(dir, {"-e1", "-sv"});
  EXPECT_EQ(result.status, 0);
  const std::string cfg = read_file(dir.file("conftaly.cfg"));
  EXPECT_EQ(cfg.substr(0, 7), "32767\r\n");
  const std::string tail = crlf("3\nalt.final\nFinal\n1\nMail\nMail\n");
  // Stops the test on a short file: the sizes are unsigned, so the subtraction below would wrap to
  // a huge offset.
  ASSERT_GT(cfg.size(), tail.size());
  EXPECT_EQ(cfg.substr(cfg.size() - tail.size()), tail);
  // The first row is the one credited conference; 32,766 quiet rows follow.
  const std::string out = e2e::mask_report_date(result.out);
  const std::string first = report_of({"      3 alt.final                                   9      0\n"});
  EXPECT_EQ(out.substr(0, first.size()), first);
  // A row is 61 bytes: 8 up to the name, 39 for the name, 6 and 7 for the two counts and 1 for the
  // line end. The size alone shows that no row is lost or doubled.
  EXPECT_EQ(out.size(), first.size() + 32766 * 61);
}

// A table of thousands of conferences has its counts credited in batches of
// count lines: what is credited and printed, and in which order, stays the
// same, across batches too.
TEST(ConftableE2e, BigTableCreditsInLogOrder) {
  test_support::scratch_dir dir;
  e2e::board b;
  for (int i = 0; i < 9000; ++i) {
    // Group i gets conference 2 + i, so numbers run from 2 to 9001, which fits in 16 bits, and
    // 9990 and above are unknown.
    b.groups.push_back({"alt.group" + std::to_string(i), static_cast<std::int16_t>(2 + i)});
    b.confs.emplace_back(2 + i, "Group " + std::to_string(i));
  }
  b.confs.emplace_back(1, "Mail");
  // Several batches' worth of count lines, a conference lacking now and then.
  std::string many;
  // i = 0, 70, 140, 210 and 280 name the unknown conferences 9990 to 9994; the other 295 lines
  // credit conference 5, the 295 in its row.
  for (int i = 0; i < 300; ++i) {
    many += i % 70 == 0 ? "Exported: 1 messages for conference (" + std::to_string(9990 + i / 70) + ")\n"
                        : "Exported: 1 messages for conference (5)\n";
  }
  // Conference 3 is credited twice with others in between, 5 + 7 = 12. The very long number does
  // not fit in 64 bits and must be reported as unknown, without its leading zeros, not wrapped to
  // a known one. "I-Group 2" is credited to "Group 2".
  b.log =
      "wcUUCP Starting Export 10:15 pm 03/14/94\n"
      "Exported: 5 messages for conference (3)\n"
      "Exported: 1 messages for conference (9999)\n"
      "Exported: 2 messages for conference (4)\n"
      "Exported: 1 messages for conference (000099999999999999999999)\n"
      "Exported: 7 messages for conference (3)\n" +
      many +
      "!!! End Of File\n"
      "wcUUCP Starting 10:20 pm 03/14/94\n"
      "wcUUCP Starting Import 10:25 pm 03/14/94\n"
      "*** Imported 4 messages into conference: Group 1\n"
      "*** Imported 1 messages into conference: Nothing\n"
      "*** Imported 6 messages into conference: I-Group 2\n"
      "*** Imported 3 messages into conference: Group 49\n"
      "Import Rate: 3 per minute\n";
  e2e::write_board(dir, b);
  const auto result = e2e::run_conftaly(dir, {"-e1", "-sv"});
  EXPECT_EQ(result.status, 0);
  // An empty report, cut at the column heading, because the notes on unknown conferences are
  // printed between the title and the table.
  const std::string head = report_of({});
  const std::string out = e2e::mask_report_date(result.out);
  // The notes must stand in log order, and the no-new-events text falls between those of the
  // export and the import. The rows follow by total: 295, 12 + 4, 2 + 6 and 0 + 3.
  const std::string want = head.substr(0, head.find("   No.")) +
                           "Couldn't locate conference 9999\n"
                           "Couldn't locate conference 99999999999999999999\n"
                           "Couldn't locate conference 9990\n"
                           "Couldn't locate conference 9991\n"
                           "Couldn't locate conference 9992\n"
                           "Couldn't locate conference 9993\n"
                           "Couldn't locate conference 9994\n"
                           "\n\n    CONFTALY Version 1.20\n\n"
                           "No new events were found since last execution\n"
                           "Last captured event was Mon Mar 14 22:15:00 1994\n"
                           "Couldn't locate conference Nothing\n" +
                           head.substr(head.find("   No.")) +
                           "      5 alt.group3                                295      0\n"
                           "      3 alt.group1                                 12      4\n"
                           "      4 alt.group2                                  2      6\n"
                           "     51 alt.group49                                 0      3\n";
  // The 8,997 rows without counts that come after these four are not compared.
  EXPECT_EQ(out.substr(0, want.size()), want);
}

}  // namespace
