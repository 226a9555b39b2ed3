// The command line of conftaly: usage, the command-line error, the options
// that end the argument handling, and the directory file a report run needs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "board.h"

namespace {

using test_support::crlf;
using test_support::read_file;

const std::string usage_text =
    "  Usage: CONFTALY {-ex | -p} [-c][-l][-s{a|n|v}]\n\n"
    "  x = number of your E-Mail conference\n"
    "  p = configure the program\n"
    "  c = include Wildcat color codes\n"
    "  l = print report using local conference names\n"
    "  a = sort conferences alphabetically (default)\n"
    "  n = sort conferences by conference number\n"
    "  v = sort by conference activity (descending)\n";
const std::string cmd_line_error = "Command line contains an error or unrecognized argument\n";
const std::string dialogue =
    "     Input the name of the primary Wildcat directory: \n"
    "     Input the name of the wcUUCP directory: \n"
    "     Configuration is complete!\n";
// The banner of a run that finds nothing new, with no history file.
const std::string no_new_events =
    "\n\n    CONFTALY Version 1.20\n\n"
    "No new events were found since last execution\n"
    "Last captured event was Thu Jan 01 00:00:00 1970\n";

// A board whose load works and whose log holds no gateway run.
e2e::board quiet_board() {
  e2e::board b;
  b.groups = {{"alt.test", 15}};
  b.confs = {{1, "E-Mail"}, {5, "Mailbox"}, {7, "Seven"}, {12, "Twelve"}, {15, "Testing"}};
  b.log = "nothing to see\n";
  return b;
}

// The argument list as a trace names it: "[-e5][-z]".
std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

// One run of conftaly with these arguments on a fresh quiet board, the
// dialogue's answers at hand should it ask: its output, standard error and
// status, and that it wrote no list file and no history; `dir_file_kept`: and
// that conftaly.dir is still the board's.
void expect_run(const std::vector<std::string>& args, const std::string& out, const std::string& err, int status,
                bool dir_file_kept) {
  SCOPED_TRACE(shown(args));
  test_support::scratch_dir dir;
  e2e::write_board(dir, quiet_board());
  const auto result = e2e::run_conftaly(dir, args, "UTC0", "board\nboard\n");
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.status, status);
  if (dir_file_kept) {
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), e2e::board_dir_file());
  }
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
}

TEST(CmdlineE2e, NoArgumentsPrintsTheUsageAndNeedsNoDirectoryFile) {
  test_support::scratch_dir dir;
  const auto result = e2e::run_conftaly(dir, {});
  EXPECT_EQ(result.out, usage_text);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
}

// Each of these ends with message 9 and status 9, without prompting and
// without touching any file, although a complete board is at hand, and
// says on standard error what was wrong.
TEST(CmdlineE2e, CommandLineErrors) {
  const auto hint = [](const std::string& text) { return "conftaly: " + text + " (see conftaly --help)\n"; };
  const std::string missing = hint("the e-mail conference is missing: give it as -eN");
  const auto not_zero = [&](const std::string& arg) {
    return hint(arg + ": the e-mail conference must be a number other than 0");
  };
  const auto not_option = [&](const std::string& arg) { return hint(arg + ": not an option"); };
  const auto rows = [&](const std::string& arg) { return hint(arg + ": the number of rows must be 1 or more"); };
  const auto range = [&](const std::string& arg) {
    return hint(arg + ": the e-mail conference must be a number from -32768 to 32767");
  };
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-c"}, missing},
      {{"-l"}, missing},
      {{"-sv"}, missing},
      {{"-c", "-l", "-sv"}, missing},
      // A sort letter that is none is told only along with another error.
      {{"-sx"}, "conftaly: -sx: x is not a sort letter (a, n or v)\n" + missing},
      {{"-s", "-l"}, "conftaly: -s: no sort letter (a, n or v)\n" + missing},
      {{"-e0"}, not_zero("-e0")},
      {{"-eabc"}, not_zero("-eabc")},
      {{"-e"}, not_zero("-e")},
      {{"-E5"}, not_option("-E5")},
      {{"-"}, not_option("-")},
      {{"-e99999"}, range("-e99999")},
      {{"-e-40000"}, range("-e-40000")},
      {{"-e32768"}, range("-e32768")},
      {{"-a", "-p"}, not_option("-a")},
      {{"-p", "-a"}, not_option("-a")},
      {{"-e5", "-y"}, not_option("-y")},
      {{"-e5", "-m0"}, rows("-m0")},
      {{"-e5", "-m"}, rows("-m")},
      {{"-e5", "-m-3"}, rows("-m-3")},
      {{"-e5", "-mall"}, rows("-mall")},
      {{"-e5", "-E5"}, not_option("-E5")},
      {{"-e0", "-c"}, not_zero("-e0")},
      {{"e"}, not_option("e")},
      {{"-help"}, not_option("-help")},
      // A number beyond 16 bits is an error at once, whatever sorts after it.
      {{"-e40000", "-e6"}, range("-e40000")},
      {{"-e99999", "-p"}, range("-e99999")},
  };
  for (const auto& [args, err] : cases) expect_run(args, cmd_line_error, err, 9, true);
}

// The text of --help, as a run in an empty directory prints it.
std::string help_text() {
  test_support::scratch_dir dir;
  return e2e::run_conftaly(dir, {"--help"}).out;
}

// The help is the usage text, then every option and setting that it leaves
// out, and where the manual is.
TEST(CmdlineE2e, HelpNamesEveryOptionAndSetting) {
  const std::string help = help_text();
  ASSERT_TRUE(help.starts_with(usage_text + "\n")) << help;
  for (const char* name : {"\n  -t ", "\n  -z ", "\n  -mN ", "\n  --help ", "\n  --version ", "\n  CONFTALY_THREADS ",
                           "\n  CONFTALY_LOCK_WAIT ", "\n  CONFTALY_LACKING ", "\n  CONFTALY_SILENCE_DAYS\n", "\n  TZ ",
                           "talychart --help"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_TRUE(help.ends_with("\n  See " + e2e::manual_name("conftaly") + ".\n")) << help;
  // Fit for a console of 80 columns.
  for (std::size_t start = 0, end = 0; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 80U) << help.substr(start, end - start);
  }
}

// The help and the version, asked for as command-line tools are, at their
// place in the argument sort: -p sorts before /? and runs first.
TEST(CmdlineE2e, HelpAndVersion) {
  const std::string help = help_text();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-h"}, help},
      {{"-?"}, help},
      {{"/?"}, help},
      {{"-e1", "-h"}, help},
      {{"-y", "--help"}, help},
      {{"--version"}, "conftaly 1.20\n"},
      {{"-sv", "--version"}, "conftaly 1.20\n"},
      {{"-p", "/?"}, dialogue},
  };
  // -p /? runs the dialogue, which writes conftaly.dir anew.
  for (const auto& [args, out] : cases) expect_run(args, out, "", 0, false);
}

// -p is reached before any unrecognised argument or missing -e is noticed,
// and ends the run after the dialogue.
TEST(CmdlineE2e, SetupOptionRunsTheDialogueAndEnds) {
  const std::vector<std::vector<std::string>> cases = {
      {"-p"}, {"-p", "-z"}, {"-z", "-p"}, {"-e0", "-p"}, {"-px"}, {"/p"}, {"-e5", "-p"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(shown(args));
    test_support::scratch_dir dir;
    e2e::write_board(dir, quiet_board());
    test_support::write_file(dir.file("conftaly.dir"), crlf("old\nold\n"));
    const auto result = e2e::run_conftaly(dir, args, "UTC0", "board\nboard\n");
    EXPECT_EQ(result.out, dialogue);
    // The board's folder holds every file a report run reads: no warning.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir.file("conftaly.dir")), e2e::board_dir_file());
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
    EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
  }
}

// The e-mail conference a report run loads, seen as the last entry of
// conftaly.cfg.
TEST(CmdlineE2e, EmailConferenceNumber) {
  struct email_case {
    std::vector<std::string> args;
    std::string entry;  // the e-mail entry's three lines
  };
  const std::vector<email_case> cases = {
      {{"-e5"}, "5\nMailbox\nMailbox\n"},
      {{"/e5"}, "5\nMailbox\nMailbox\n"},
      {{"xe5"}, "5\nMailbox\nMailbox\n"},
      {{"-e5", "-e12"}, "5\nMailbox\nMailbox\n"},
      {{"-e12", "-e5"}, "5\nMailbox\nMailbox\n"},
      {{"-e+7"}, "7\nSeven\nSeven\n"},
      {{"-e 7"}, "7\nSeven\nSeven\n"},
      {{"-e12x"}, "12\nTwelve\nTwelve\n"},
      {{"-e32767"}, "32767\n\n\n"},
      {{"-c", "-l", "-sv", "-e1"}, "1\nE-Mail\nE-Mail\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    test_support::scratch_dir dir;
    e2e::write_board(dir, quiet_board());
    const auto result = e2e::run_conftaly(dir, c.args);
    EXPECT_EQ(result.out, no_new_events);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 11);
    EXPECT_EQ(read_file(dir.file("conftaly.cfg")), crlf("2\n15\nalt.test\nTesting\n" + c.entry));
    EXPECT_EQ(read_file(dir.file("conftaly.his")), test_support::le32(0));
  }
}

TEST(CmdlineE2e, ReportRunWithoutDirectoryFile) {
  test_support::scratch_dir dir;
  const auto result = e2e::run_conftaly(dir, {"-e5"});
  EXPECT_EQ(result.out,
            "\nCONFTALY.DIR not found.\n"
            "Execute the program with the -p option to create this file.\n");
  EXPECT_EQ(result.err, "conftaly: conftaly.dir: No such file or directory\n");
  EXPECT_EQ(result.status, 16);
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.cfg")));
  EXPECT_FALSE(test_support::exists(dir.file("conftaly.his")));
}

}  // namespace
