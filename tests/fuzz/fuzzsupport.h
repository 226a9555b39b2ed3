// What every fuzz target shares: a private scratch directory to work in,
// standard input and output on /dev/null, a fixed time zone, file helpers
// and the check that turns a broken invariant into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"

namespace fuzz {

// The time zone of every target: daylight-saving rules give the scanner's
// and TALYDATE's conversions something to get wrong.
inline constexpr const char* zone_rule = "EST5EDT,M4.1.0,M10.5.0";

// For LLVMFuzzerInitialize: makes libFuzzer's own paths absolute (the
// target works in another directory), puts standard input and output on
// /dev/null and fixes the time zone.
void initialize(int* argc, char*** argv);

// For the start of each input: the first call moves into a fresh scratch
// directory under $TMPDIR, removed again at exit (a crash leaves it, which
// is why run-fuzzers.sh points TMPDIR at its own scratch).  Gives true on
// that first call, so a target can lay out its fixed files there.
bool enter_scratch();

std::string_view text(const std::uint8_t* data, std::size_t size);

// Harness file helpers; a failure is the harness's, so it aborts.
void write_file(const std::string& path, std::string_view bytes);
std::optional<std::string> read_file(const std::string& path);
void remove_file(const std::string& path);
void make_dir(const std::string& path);

// Little-endian 16-bit record field, as the board's files hold them.
std::string le16(std::int16_t value);
// The four bytes of an event time as the history file holds them.
std::string le32(event_time value);

// One newsgrps.dat record and a confdesc.dat of the given names by number.
std::string newsgrp_record(std::string_view name, std::int16_t conference);
std::string confdesc_record(std::string_view name);

// The fixed small board of the scanner and argument targets, written into
// the folder `dir`: five newsgroups (two feed one conference) and the names
// of conferences 0, 1 (the e-mail conference), 3, 12, 15 and 21.
inline constexpr int board_groups = 5;
void write_board(const std::string& dir);
// conftaly.dir naming `dir` for both directories, as the dialogue writes it.
std::string dir_file(std::string_view dir);

// The earliest event time that converts: 1 January 1980, 00:00:00 local
// standard time.
std::uint32_t earliest_event();

// Runs `phase` with standard output going to a file and gives what it wrote.
void begin_capture();
std::string end_capture();
template <class Phase>
std::string capture(Phase&& phase) {
  begin_capture();
  phase();
  return end_capture();
}

// A report without the clock's date and time in its header line: two runs
// over one input may read the clock on either side of a minute.
std::string without_clock(std::string report);

[[noreturn]] void fail(const char* condition, const char* file, int line);

}  // namespace fuzz

// A broken invariant aborts, which libFuzzer records as a crash with its input.
#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))
