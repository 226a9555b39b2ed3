// The ham board that the end-to-end tests of the report run share: two
// newsgroups and the e-mail entry, a log of two gateway runs, and the texts
// conftaly prints for it.  The names are in a namespace of their own, so
// that a file can take them all with one using-directive, or only some
// beside a board of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "board.h"
#include "testsupport.h"

namespace e2e {
inline namespace ham {

// Seconds since 1970 of a UTC date and time.
inline std::uint32_t utc(int y, unsigned mo, unsigned d, int h, int mi) {
  using namespace std::chrono;
  const sys_days date = year{y} / month{mo} / day{d};
  return static_cast<std::uint32_t>(date.time_since_epoch().count() * 86400 + h * 3600 + mi * 60);
}

// The time stamps of the two gateway runs as the log writes them, the date
// texts of the report, and the history's values (t20 before both runs).
inline const std::string s1 = "10:15 pm 03/14/94";
inline const std::string s2 = "11:00 pm 03/14/94";
inline const std::string d1 = "Mon Mar 14 22:15:00 1994";
inline const std::string d2 = "Mon Mar 14 23:00:00 1994";
inline const std::string d20 = "Mon Mar 14 20:00:00 1994";
inline const std::uint32_t t1 = utc(1994, 3, 14, 22, 15);
inline const std::uint32_t t2 = utc(1994, 3, 14, 23, 0);
inline const std::uint32_t t20 = utc(1994, 3, 14, 20, 0);

// Two runs: 5 exported from conference 3 and 2 from 12, then 7 imported into
// Ham Radio (3).
inline const std::string runs_log = export_run(s1, {{3, 5}, {12, 2}}) + import_run(s2, {{"Ham Radio", 7}});

// The board with this log and history file (none: no history file).
inline board ham_board(const std::string& log = runs_log,
                       const std::optional<std::string>& history = test_support::le32(t20)) {
  board b;
  b.groups = {{"rec.radio.amateur", 3}, {"alt.test", 12}};
  b.confs = {{1, "E-Mail"}, {3, "Ham Radio"}, {12, "Testing"}};
  b.log = log;
  b.history = history;
  return b;
}

// A log of two of the 64 KiB blocks that conftaly reads: an export run,
// a block's worth of other lines, then an import run.  Each run prints a
// note as it is taken, which shows how far a cut scan got.
inline board two_block_board() {
  constexpr std::size_t read_block = 64 * 1024;
  constexpr std::size_t filler_line = 99;
  std::string filler;
  while (filler.size() < read_block * 3 / 2) filler += std::string(filler_line - 1, '-') + "\n";
  return ham_board(export_run(s1, {{3, 5}, {99, 1}}) + filler + import_run(s2, {{"Ham Radio", 7}, {"Nowhere", 2}}));
}

// conftaly.cfg as a run with -e1 writes it.
inline const std::string ham_cfg =
    test_support::crlf("3\n3\nrec.radio.amateur\nHam Radio\n12\nalt.test\nTesting\n1\nE-Mail\nE-Mail\n");

// The head of a report, the report date masked.
inline std::string header(const std::string& since) {
  return "                     CONFTALY Version 1.20\n\n              Report date: mm/dd/yy at hh:mm \n\n"
         "  Summary of all wcUUCP events since " +
         since + "\n\n";
}

inline const std::string table_head =
    "   No.                Conference                Export Import\n"
    "  ----- --------------------------------------- ------ ------\n";

// A row as the report prints it: the name cut or blank-padded to 39 bytes.
inline std::string row(int number, std::string name, long long exported, long long imported) {
  name.resize(39, ' ');
  char num[16];
  char counts[48];
  std::snprintf(num, sizeof num, "  %5d ", number);
  std::snprintf(counts, sizeof counts, "%6lld %6lld\n", exported, imported);
  return num + name + counts;
}

// The report of `runs_log` with the notes printed during the scan.
inline std::string ham_report(const std::string& notes = "") {
  return header(d1) + notes + table_head + row(1, "E-Mail", 0, 0) + row(12, "alt.test", 2, 0) +
         row(3, "rec.radio.amateur", 5, 7);
}

// What a run prints that finds no gateway run after the history's time.
inline std::string banner(const std::string& last) {
  return "\n\n    CONFTALY Version 1.20\n\nNo new events were found since last execution\nLast captured event was " +
         last + "\n";
}

inline const std::string hist_failed = "Error writing the history file\n";
inline const std::string load_failed = "Couldn't load configuration file\n";
inline const std::string no_config =
    "\nCONFTALY.DIR not found.\nExecute the program with the -p option to create this file.\n";

// The line on standard error that tells why a call on `path` failed.
inline std::string cause(const std::string& path, const std::string& reason, const std::string& program = "conftaly") {
  return program + ": " + path + ": " + reason + "\n";
}

}  // namespace ham
}  // namespace e2e
