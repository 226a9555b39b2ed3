// A small board for the end-to-end tests: the board's and the gateway's files
// in the folder "board" of a scratch directory, conftaly.dir pointing at it,
// and a helper that runs conftaly there.
#pragma once

#include <cstdint>
#include <ctime>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

// Skips the test, with a note of what it needs, when this system cannot
// give `job` what it asks for (a file-size limit, /dev/full or the fault
// injector on Windows).
#define E2E_SKIP_UNLESS_RUNNABLE(job)                                              \
  if (const std::optional<std::string> e2e_needs = test_support::unsupported(job)) \
  GTEST_SKIP() << "NOTE: not run on this system: needs " << *e2e_needs

namespace e2e {

// For one case of a table: whether this system can run `job`; when not, a
// note names the case and what it needs.
inline bool runnable(const test_support::run_spec& job, const std::string& what) {
  const std::optional<std::string> needs = test_support::unsupported(job);
  if (needs) std::cout << "NOTE: " << what << " not run on this system: needs " << *needs << "\n";
  return !needs;
}

// Where a program's help says its manual is: its page, or on Windows the
// text of it in the ZIP.
inline std::string manual_name(const std::string& program) {
#ifdef _WIN32
  return program + ".txt";
#else
  return program + "(1)";
#endif
}

// One record of newsgrps.dat.
struct newsgroup {
  std::string name;
  std::int16_t conference = 0;
};

struct board {
  // newsgrps.dat, in record order.
  std::vector<newsgroup> groups;
  // confdesc.dat: conference number and name (see test_support::confdesc_file).
  std::vector<std::pair<int, std::string>> confs;
  // WCUUCP.LOG; every "\n" is written as CR LF.
  std::string log;
  // conftaly.his in the scratch directory; none: no history file.
  std::optional<std::string> history;

  // Less common fixtures.
  // Exact bytes of newsgrps.dat in place of `groups`.
  std::optional<std::string> newsgrps_bytes;
  // Exact bytes of WCUUCP.LOG in place of `log` (no line-end conversion).
  std::optional<std::string> log_bytes;
  bool with_newsgrps = true;
  bool with_confdesc = true;
  bool with_log = true;
};

// The folder of the board's and the gateway's files, relative to the scratch
// directory, as conftaly.dir names it.
inline constexpr const char* board_folder = "board";

// The directory file naming `board_folder` for both directories, as the setup
// dialogue writes it.
inline std::string board_dir_file() {
  return test_support::crlf(std::string(board_folder) + "\n" + board_folder + "\n");
}

// Writes the board into dir/board (the folder must not exist yet), conftaly.dir
// and, when given, conftaly.his.
inline void write_board(const test_support::scratch_dir& dir, const board& b) {
  const std::string folder = dir.file(board_folder);
  test_support::make_dir(folder);
  if (b.with_newsgrps) {
    std::string bytes;
    if (b.newsgrps_bytes) {
      bytes = *b.newsgrps_bytes;
    } else {
      for (const newsgroup& g : b.groups) bytes += test_support::newsgrp_record(g.name, g.conference);
    }
    test_support::write_file(folder + "/newsgrps.dat", bytes);
  }
  if (b.with_confdesc) test_support::write_file(folder + "/confdesc.dat", test_support::confdesc_file(b.confs));
  if (b.with_log)
    test_support::write_file(folder + "/WCUUCP.LOG", b.log_bytes ? *b.log_bytes : test_support::crlf(b.log));
  test_support::write_file(dir.file("conftaly.dir"), board_dir_file());
  if (b.history) test_support::write_file(dir.file("conftaly.his"), *b.history);
}

// talydate runs where conftaly does, and warns where it finds no
// conftaly.dir: a directory file for a run of talydate, unless there is one.
inline void as_conftaly_dir(const test_support::scratch_dir& dir) {
  if (!test_support::exists(dir.file("conftaly.dir")))
    test_support::write_file(dir.file("conftaly.dir"), board_dir_file());
}

// Runs conftaly in the scratch directory with these arguments, time zone and
// standard input (none: /dev/null).
inline test_support::run_result run_conftaly(const test_support::scratch_dir& dir, const std::vector<std::string>& args,
                                             const std::string& tz = "UTC0",
                                             const std::optional<std::string>& input = std::nullopt) {
  test_support::run_spec job;
  job.program = test_support::build_path("conftaly");
  job.args = args;
  job.cwd = dir.path();
  job.env = {{"TZ", tz}};
  job.input = input;
  return test_support::run(job);
}

// The line on standard error of a run that goes on without the lock on
// conftaly.lck, and why.
inline std::string unlocked(const std::string& reason, const std::string& program = "conftaly") {
  return program + ": conftaly.lck: " + reason + "; running without the lock: another run here may overlap this one\n";
}

// The setup dialogue's prompts and the lines that end it.
inline const std::string ask_bbs = "     Input the name of the primary Wildcat directory: ";
inline const std::string ask_gateway = "     Input the name of the wcUUCP directory: ";
inline const std::string complete = "     Configuration is complete!\n";
inline const std::string not_written = "\nCONFTALY.DIR could not be written.\n";

// The setup dialogue (conftaly -p) in the scratch directory, answered by
// `input`.
inline test_support::run_spec setup_job(const test_support::scratch_dir& dir, const std::string& input) {
  test_support::run_spec job;
  job.program = test_support::build_path("conftaly");
  job.args = {"-p"};
  job.cwd = dir.path();
  job.input = input;
  return job;
}

// Log text of one export run: the start line with this time stamp (as
// "10:15 pm 03/14/94"), one "Exported:" line per (conference, count) and the
// closing line.
inline std::string export_run(const std::string& stamp, const std::vector<std::pair<long long, long long>>& counts) {
  std::string text = "wcUUCP Starting Export " + stamp + "\n";
  for (const auto& [conference, count] : counts)
    text += "Exported: " + std::to_string(count) + " messages for conference (" + std::to_string(conference) + ")\n";
  return text + "!!! End Of File\n";
}

// Log text of one import run: the start line, one "*** Imported" line per
// (conference name, count) and the closing line.
inline std::string import_run(const std::string& stamp, const std::vector<std::pair<std::string, long long>>& counts) {
  std::string text = "wcUUCP Starting Import " + stamp + "\n";
  for (const auto& [name, count] : counts)
    text += "*** Imported " + std::to_string(count) + " messages into conference: " + name + "\n";
  return text + "Import Rate: 3 per minute\n";
}

// The UTC calendar fields of `t`.
inline std::tm utc_fields(std::time_t t) {
  std::tm fields{};
#ifdef _WIN32
  ::gmtime_s(&fields, &t);
#else
  ::gmtime_r(&t, &fields);
#endif
  return fields;
}

// The output with the date and time of the report date line replaced by the
// text "mm/dd/yy at hh:mm", so the rest can be compared byte for byte.  A line
// of any other shape is left as it is, and the comparison then fails.
inline std::string mask_report_date(const std::string& out) {
  static const std::regex stamp("Report date: [0-9]{2}/[0-9]{2}/[0-9]{2} at [0-9]{2}:[0-9]{2} \n");
  return std::regex_replace(out, stamp, "Report date: mm/dd/yy at hh:mm \n", std::regex_constants::format_first_only);
}

// The report of one export run at 10:15 pm 03/14/94, the report date
// masked: its header and table head, then `rows`.
inline std::string report_of(const std::vector<std::string>& rows) {
  std::string text =
      "                     CONFTALY Version 1.20\n"
      "\n"
      "              Report date: mm/dd/yy at hh:mm \n"
      "\n"
      "  Summary of all wcUUCP events since Mon Mar 14 22:15:00 1994\n"
      "\n"
      "   No.                Conference                Export Import\n"
      "  ----- --------------------------------------- ------ ------\n";
  for (const auto& row : rows) text += row;
  return text;
}

}  // namespace e2e
