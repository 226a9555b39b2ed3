// The setup dialogue of conftaly -p and the directory file it writes and a
// report run reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board.h"

namespace {

using test_support::crlf;
using test_support::read_file;
using test_support::write_file;

using e2e::ask_bbs;
using e2e::ask_gateway;
using e2e::complete;
using e2e::not_written;

const std::string not_found = "\n   The specified directory does not exist. Please try again.\n\n";
const std::string input_ended = "\nInput ended before the configuration was complete.\n";
const std::string old_config = crlf("old-bbs\nold-gateway\nthird line\n");

// A board of conference 15, alt.test, and the e-mail conference, after one
// export run of 4 messages for 15 at 10:15 pm 03/14/94: its report (the
// date masked) and its list file.
const std::string alt_report = e2e::report_of({"      1 E-Mail                                      0      0\n",
                                               "     15 alt.test                                    4      0\n"});
const std::string alt_list = "2\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n";

// A path as the messages show it: with "/" alone on Linux; on Windows,
// which takes both, in the kind of separator it was typed with.
std::string shown(std::string path) {
#ifndef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  return path;
}

// The warnings for an accepted board directory and gateway directory, as
// typed, that hold none of the files a report run reads from them.
std::string board_warning(const std::string& bbs) { return "conftaly: " + bbs + ": holds no confdesc.dat\n"; }
// Message 15 names on standard error the path that was tried.
std::string not_there(const std::string& path) { return "conftaly: " + path + ": No such file or directory\n"; }
std::string gateway_warnings(const std::string& gw) {
  return "conftaly: " + gw + ": holds no newsgrps.dat\nconftaly: " + gw + ": holds no WCUUCP.LOG\n";
}
// The folders of answers_dir() are empty.
const std::string empty_answers = board_warning("bbs") + gateway_warnings("gw");

test_support::run_spec setup_job(const test_support::scratch_dir& dir, const std::string& input,
                                 bool unprivileged = false,
                                 std::optional<std::uint64_t> file_size_limit = std::nullopt) {
  test_support::run_spec job = e2e::setup_job(dir, input);
  job.unprivileged = unprivileged;
  job.file_size_limit = file_size_limit;
  return job;
}

test_support::run_result setup(const test_support::scratch_dir& dir, const std::string& input,
                               bool unprivileged = false) {
  return test_support::run(setup_job(dir, input, unprivileged));
}

// The names in a directory, sorted, but for the lock file that runs take
// turns by.
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) {
    if (e.path().filename() != "conftaly.lck") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> answers_entries = {"bbs", "conftaly.dir", "gw", "notes.txt"};

// A scratch directory holding the folders "bbs" and "gw" and the plain file
// "notes.txt".
test_support::scratch_dir answers_dir() {
  test_support::scratch_dir dir;
  test_support::make_dir(dir.file("bbs"));
  test_support::make_dir(dir.file("gw"));
  write_file(dir.file("notes.txt"), "plain file\n");
  return dir;
}

TEST(SetupE2e, RejectedNamesAreAskedForAgain) {
  auto dir = answers_dir();
  // A missing name, an empty answer and a CR LF answer.
  const auto result = setup(dir, "nosuch\n\nbbs\r\ngateway\ngw\n");
  EXPECT_EQ(result.out, ask_bbs + "\n" + not_found + ask_bbs + "\n" + not_found + ask_bbs + "\n" + ask_gateway + "\n" +
                            not_found + ask_gateway + "\n" + complete);
  EXPECT_EQ(result.err, not_there("nosuch") + "conftaly: an empty answer names no directory\n" + board_warning("bbs") +
                            not_there("gateway") + gateway_warnings("gw"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("conftaly.dir")), "bbs\r\ngw\r\n");
}

// Names that name no directory of the board on either system: the devices
// Windows keeps in every folder, which Linux knows as no names at all, and
// a "." or ".." after a plain file, which Windows alone would take by its
// letters.  Each is asked for again with message 15 and its reason.
TEST(SetupE2e, DeviceNamesAndDotsAfterAFileAreRefused) {
#ifdef _WIN32
  const auto device = [](const std::string& path) {
    return "conftaly: " + path + ": the name of a device, not of a directory\n";
  };
#else
  const auto device = [](const std::string& path) { return not_there(path); };
#endif
  const auto not_dir = [](const std::string& path) { return "conftaly: " + path + ": Not a directory\n"; };
  const struct {
    std::string typed;
    std::string err;
  } cases[] = {
      {"nul", device("nul")},
      {"CON", device("CON")},
      {"prn", device("prn")},
      {"Aux.txt", device("Aux.txt")},
      {"com1", device("com1")},
      {"LPT9.log", device("LPT9.log")},
      {"bbs\\nul", device(shown("bbs\\nul"))},
      {"notes.txt\\..", not_dir(shown("notes.txt\\.."))},
      {"notes.txt/.", not_dir("notes.txt/.")},
      {"notes.txt\\", not_dir(shown("notes.txt\\"))},
      {"nosuch\\..", not_there(shown("nosuch\\.."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto dir = answers_dir();
    const auto result = setup(dir, c.typed + "\nbbs\ngw\n");
    EXPECT_EQ(result.out, ask_bbs + "\n" + not_found + ask_bbs + "\n" + ask_gateway + "\n" + complete);
    EXPECT_EQ(result.err, c.err + empty_answers);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), "bbs\r\ngw\r\n");
  }
}

TEST(SetupE2e, AcceptedNamesAreWrittenAsTyped) {
  struct name_case {
    const char* what;
    std::string input;
    std::string dir_file;
    std::string err;  // the warnings name the directories as typed
  };
  const std::vector<name_case> cases = {
      {"an existing file is replaced whole", "bbs\ngw\n", "bbs\r\ngw\r\n", empty_answers},
      {"a plain file passes the test", "notes.txt\n./gw/\n", "notes.txt\r\n./gw/\r\n",
       board_warning("notes.txt") + gateway_warnings("./gw/")},
      {"DOS separators", ".\\bbs\ngw\\..\\gw\n", ".\\bbs\r\ngw\\..\\gw\r\n",
       board_warning(".\\bbs") + gateway_warnings("gw\\..\\gw")},
      {"a name longer than the old fields", "bbs/../bbs/../bbs/../bbs/../bbs/../bbs\ngw\n",
       "bbs/../bbs/../bbs/../bbs/../bbs/../bbs\r\ngw\r\n",
       board_warning("bbs/../bbs/../bbs/../bbs/../bbs/../bbs") + gateway_warnings("gw")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dir = answers_dir();
    write_file(dir.file("conftaly.dir"), old_config);
    const auto result = setup(dir, c.input);
    EXPECT_EQ(result.out, ask_bbs + "\n" + ask_gateway + "\n" + complete);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), c.dir_file);
    EXPECT_EQ(entries(dir.path()), answers_entries);
  }
}

// A zero byte ends a typed name: the name before it is the one tested and
// written.  Beside "bbs" and "gw" lie "bb" and "gwjunk", which a name read
// past its zero byte, or with the zero byte left out, would give.
TEST(SetupE2e, ZeroByteEndsATypedName) {
  using namespace std::string_literals;
  auto dir = answers_dir();
  test_support::make_dir(dir.file("bb"));
  test_support::make_dir(dir.file("gwjunk"));
  // "b" and "g" do not exist; "bb" and "gw" do.
  const auto result = setup(dir, "b\0b\nbb\0s\r\ng\0w\ngw\0junk\n"s);
  EXPECT_EQ(result.out, ask_bbs + "\n" + not_found + ask_bbs + "\n" + ask_gateway + "\n" + not_found + ask_gateway +
                            "\n" + complete);
  EXPECT_EQ(result.err, not_there("b") + board_warning("bb") + not_there("g") + gateway_warnings("gw"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("conftaly.dir")), "bb\r\ngw\r\n");
}

TEST(SetupE2e, InputEndingEarlyKeepsTheDirectoryFile) {
  // Input that ends is no failure with a cause: the warnings alone.
  struct end_case {
    std::string input;
    std::string out;
    std::string err;
  };
  const std::vector<end_case> cases = {
      {"", ask_bbs + input_ended, ""},
      {"nosuch\n", ask_bbs + "\n" + not_found + ask_bbs + input_ended, not_there("nosuch")},
      {"bbs\n", ask_bbs + "\n" + ask_gateway + input_ended, board_warning("bbs")},
      {"bbs\nnosuch\n", ask_bbs + "\n" + ask_gateway + "\n" + not_found + ask_gateway + input_ended,
       board_warning("bbs") + not_there("nosuch")},
      // Windows would drop the blank and the dot and find "bbs": the name
      // is taken as typed on both systems.
      {"bbs \n", ask_bbs + "\n" + not_found + ask_bbs + input_ended, not_there("bbs ")},
      {"bbs.\n", ask_bbs + "\n" + not_found + ask_bbs + input_ended, not_there("bbs.")},
      // A drive letter on this system is part of a name, tried as it stands.
      {"C:\\WILDCAT\n", ask_bbs + "\n" + not_found + ask_bbs + input_ended, not_there(shown("C:\\WILDCAT"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    for (bool with_old : {true, false}) {
      auto dir = answers_dir();
      if (with_old) write_file(dir.file("conftaly.dir"), old_config);
      const auto result = setup(dir, c.input);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 18);
      if (with_old) {
        EXPECT_EQ(read_file(dir.file("conftaly.dir")), old_config);
      } else {
        EXPECT_FALSE(test_support::exists(dir.file("conftaly.dir")));
      }
    }
  }
}

TEST(SetupE2e, DiskFullKeepsTheDirectoryFile) {
  auto dir = answers_dir();
  write_file(dir.file("conftaly.dir"), old_config);
  // The new file's 9 bytes do not fit under a 4-byte limit.
  const test_support::run_spec job = setup_job(dir, "bbs\ngw\n", false, 4);
  E2E_SKIP_UNLESS_RUNNABLE(job);
  const auto result = test_support::run(job);
  EXPECT_EQ(result.out, ask_bbs + "\n" + ask_gateway + "\n" + not_written);
  EXPECT_EQ(result.err, empty_answers + "conftaly: conftaly.dir.new: File too large\n");
  EXPECT_EQ(result.status, 17);
  EXPECT_EQ(read_file(dir.file("conftaly.dir")), old_config);
  EXPECT_EQ(entries(dir.path()), answers_entries);
}

// A directory that refuses a new file: a directory file that may be
// written is written in place, cut to its new length; one that may not
// is kept.
TEST(SetupE2e, ReadOnlyDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "NOTE: not run on this system: the read-only attribute of a folder lets files be made in it";
#else
  if (!test_support::permissions_bind()) {
    GTEST_SKIP() << "file permissions do not bind here, so a read-only directory cannot be made";
  }
  for (const mode_t mode : {mode_t{0666}, mode_t{0444}}) {
    const bool writable = mode == 0666;
    SCOPED_TRACE(writable ? "writable directory file" : "read-only directory file");
    auto dir = answers_dir();
    write_file(dir.file("conftaly.dir"), old_config, mode);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const auto result = setup(dir, "bbs\ngw\n", true);
    // Writable again, so that the scratch directory can be removed.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string unlocked = e2e::unlocked("Permission denied");
    if (writable) {
      EXPECT_EQ(result.out, ask_bbs + "\n" + ask_gateway + "\n" + complete);
      EXPECT_EQ(result.err, empty_answers + unlocked);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(read_file(dir.file("conftaly.dir")), crlf("bbs\ngw\n"));
    } else {
      EXPECT_EQ(result.out, ask_bbs + "\n" + ask_gateway + "\n" + not_written);
      EXPECT_EQ(result.err, empty_answers + unlocked + "conftaly: conftaly.dir: Permission denied\n");
      EXPECT_EQ(result.status, 17);
      EXPECT_EQ(read_file(dir.file("conftaly.dir")), old_config);
    }
    EXPECT_EQ(entries(dir.path()), answers_entries);
  }
#endif
}

// The warnings find the files as a report run does, case-blind, and never
// change the dialogue or its status.
TEST(SetupE2e, WarnsOfFilesAReportRunWouldNotFind) {
  struct warn_case {
    std::string input;
    std::string err;
  };
  const std::vector<warn_case> cases = {
      {"full\nfull\n", ""},
      {"full/\n.\\full\n", ""},
      {"part\npart\n", board_warning("part") + "conftaly: part: holds no WCUUCP.LOG\n"},
      {"empty\nfull\n", board_warning("empty")},
      {"full\nempty\n", gateway_warnings("empty")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    test_support::scratch_dir dir;
    for (const char* folder : {"full", "part", "empty"}) test_support::make_dir(dir.file(folder));
    write_file(dir.file("full/CONFDESC.DAT"), "");
    write_file(dir.file("full/Newsgrps.Dat"), "");
    write_file(dir.file("full/wcuucp.log"), "");
    write_file(dir.file("part/newsgrps.dat"), "");
    const auto result = setup(dir, c.input);
    EXPECT_EQ(result.out, ask_bbs + "\n" + ask_gateway + "\n" + complete);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

// How a report run takes the directory file, seen in what it reads: the
// board's confdesc.dat lies in "bbs", newsgrps.dat and the log in "gw".
TEST(SetupE2e, DirectoryFileLines) {
  const std::string both_read = crlf("2\n15\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n");
  const std::string banner =
      "\n\n    CONFTALY Version 1.20\n\n"
      "No new events were found since last execution\n"
      "Last captured event was Thu Jan 01 00:00:00 1970\n";
  const std::string no_log = "Couldn't load the log file\n";
  struct line_case {
    const char* what;
    const char* dir_file_name;
    std::string dir_file;
    std::string cfg;
    std::string out;
    int status;
    std::string err;  // a missing log is told; missing .dat files are not
  };
  const std::string no_login_bbs = "conftaly: bbs/WCUUCP.LOG: No such file or directory\n";
  const std::string no_login_root = "conftaly: /WCUUCP.LOG: No such file or directory\n";
  const std::vector<line_case> cases = {
      {"CR LF", "conftaly.dir", "bbs\r\ngw\r\n", both_read, banner, 11, ""},
      {"LF", "conftaly.dir", "bbs\ngw\n", both_read, banner, 11, ""},
      {"no line end on line 2", "conftaly.dir", "bbs\r\ngw", both_read, banner, 11, ""},
      {"lines after the second", "conftaly.dir", "bbs\r\ngw\r\nelsewhere\r\n", both_read, banner, 11, ""},
      {"upper-case file name", "CONFTALY.DIR", "bbs\r\ngw\r\n", both_read, banner, 11, ""},
      {"lines swapped", "conftaly.dir", "gw\r\nbbs\r\n", crlf("1\n1\n\n\n"), no_log, 10, no_login_bbs},
      // Empty names: every path lies in the root directory.
      {"empty file", "conftaly.dir", "", crlf("1\n1\n\n\n"), no_log, 10, no_login_root},
      {"one line", "conftaly.dir", "bbs\r\n", crlf("1\n1\nE-Mail\nE-Mail\n"), no_log, 10, no_login_root},
      // A directory that ends with a separator gets no second one, and the
      // path keeps the kind it was typed with.
      {"separators at the end", "conftaly.dir", "bbs\\\r\ngw/\r\n", both_read, banner, 11, ""},
      {"a log not there, after a separator", "conftaly.dir", "bbs\\\r\nbbs\\\r\n", crlf("1\n1\nE-Mail\nE-Mail\n"),
       no_log, 10, "conftaly: " + shown("bbs\\WCUUCP.LOG") + ": No such file or directory\n"},
      {"a log not there, in a DOS path", "conftaly.dir", "gw\r\n.\\bbs\r\n", crlf("1\n1\n\n\n"), no_log, 10,
       "conftaly: " + shown(".\\bbs\\WCUUCP.LOG") + ": No such file or directory\n"},
  };
  for (const char* root_file : {"/WCUUCP.LOG", "/wcuucp.log", "/newsgrps.dat", "/confdesc.dat"}) {
    if (test_support::exists(root_file)) GTEST_SKIP() << root_file << " exists, so empty directory names find it";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::scratch_dir dir;
    test_support::make_dir(dir.file("bbs"));
    test_support::make_dir(dir.file("gw"));
    write_file(dir.file("bbs/confdesc.dat"), test_support::confdesc_file({{1, "E-Mail"}, {15, "Testing"}}));
    write_file(dir.file("gw/newsgrps.dat"), test_support::newsgrp_record("alt.test", 15));
    write_file(dir.file("gw/WCUUCP.LOG"), crlf("no gateway run\n"));
    write_file(dir.file(c.dir_file_name), c.dir_file);
    const auto result = e2e::run_conftaly(dir, {"-e1"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(read_file(dir.file("conftaly.cfg")), c.cfg);
    EXPECT_EQ(read_file(dir.file(c.dir_file_name)), c.dir_file);
  }
}

// A zero byte in a line of the directory file ends the name there: the
// report run reads the board from "bb" and the gateway from "gw", not from
// "bbs" and "gwjunk", which hold other conference names and counts.
TEST(SetupE2e, ZeroByteEndsADirectoryFileName) {
  using namespace std::string_literals;
  struct zero_case {
    const char* what;
    std::string dir_file;
  };
  const std::vector<zero_case> cases = {
      {"CR LF", "bb\0s\r\ngw\0junk\r\n"s},
      {"LF, no line end on line 2", "bb\0s\ngw\0junk"s},
      {"the zero byte before the line end", "bb\0\r\ngw\0\0\r\n"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::scratch_dir dir;
    for (const char* folder : {"bb", "bbs", "gw", "gwjunk"}) test_support::make_dir(dir.file(folder));
    write_file(dir.file("bb/confdesc.dat"), test_support::confdesc_file({{1, "E-Mail"}, {15, "Testing"}}));
    write_file(dir.file("bbs/confdesc.dat"), test_support::confdesc_file({{1, "Wrong Mail"}, {15, "Wrong Board"}}));
    write_file(dir.file("gw/newsgrps.dat"), test_support::newsgrp_record("alt.test", 15));
    write_file(dir.file("gw/WCUUCP.LOG"), crlf(e2e::export_run("10:15 pm 03/14/94", {{15, 4}})));
    write_file(dir.file("gwjunk/newsgrps.dat"), test_support::newsgrp_record("alt.wrong", 15));
    write_file(dir.file("gwjunk/WCUUCP.LOG"), crlf(e2e::export_run("10:15 pm 03/14/94", {{15, 9}})));
    write_file(dir.file("conftaly.dir"), c.dir_file);
    const auto result = e2e::run_conftaly(dir, {"-e1"});
    EXPECT_EQ(e2e::mask_report_date(result.out), alt_report);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.cfg")), crlf(alt_list));
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), c.dir_file);
  }
}

// A board copied over from DOS: its file names in capitals, the log in lower
// case, all found case-blind; so are conftaly's own files, which are written
// under the names they already have.
TEST(SetupE2e, BoardFilesAreFoundCaseBlind) {
  test_support::scratch_dir dir;
  write_file(dir.file("CONFTALY.CFG"), "old list\r\n");
  write_file(dir.file("Conftaly.His"), test_support::le32(763616000));  // 03/14/94 03:33:20 UTC
  test_support::make_dir(dir.file("board"));
  write_file(dir.file("board/CONFDESC.DAT"), test_support::confdesc_file({{1, "E-Mail"}, {15, "Testing"}}));
  write_file(dir.file("board/NEWSGRPS.DAT"), test_support::newsgrp_record("alt.test", 15));
  write_file(dir.file("board/wcuucp.log"), crlf(e2e::export_run("10:15 pm 03/14/94", {{15, 4}})));
  write_file(dir.file("CONFTALY.DIR"), e2e::board_dir_file());
  const auto result = e2e::run_conftaly(dir, {"-e1"});
  EXPECT_EQ(e2e::mask_report_date(result.out), alt_report);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir.file("CONFTALY.CFG")), crlf(alt_list));
  EXPECT_EQ(read_file(dir.file("Conftaly.His")), test_support::le32(763683300));  // 03/14/94 22:15 UTC
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CONFTALY.CFG", "CONFTALY.DIR", "Conftaly.His", "board"}));
}

}  // namespace
