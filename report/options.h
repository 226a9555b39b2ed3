// The command line of CONFTALY: arguments are sorted case-blind before any
// is handled, and the option letter is each argument's second character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/boardcolours.h"

enum class sort_order : std::int16_t { alphabetical = 1, by_number = 2, by_activity = 3 };

struct run_opts {
  std::int16_t email_conf = 0;  // 0: not given
  sort_order sort_mode = sort_order::alphabetical;
  bool local_names = false;   // print the board's conference names
  bool ledger = false;        // append what a delivered report counted to conftaly.csv
  bool skip_idle = false;     // leave out the rows with neither exports nor imports
  std::int32_t max_rows = 0;  // print at most this many rows after the sort; 0: all
  colour_set colours;         // board_colours with -c
};

// What the command line asks for: a report; or, ending the handling of the
// arguments where it stands, the setup dialogue (-p), the usage text, the
// version, or message 9 for an argument that is not understood.
enum class run_mode { report, setup, help, version, bad_line };

struct cmd_line {
  run_mode mode = run_mode::report;
  run_opts opts;
  // The -e argument that gave `opts.email_conf`; none when there was none.
  std::optional<std::string_view> email_arg;
  // What standard error tells along with message 9, a line each: the
  // argument not understood, sort letters that are none.
  std::vector<std::string> hints;
};

// Byte order with A-Z folded to a-z: <0, 0 or >0.
int arg_compare(std::string_view a, std::string_view b);

// Ascending by arg_compare; arguments that compare equal keep their order.
void sort_args(std::vector<std::string_view>& args);

// The sorted arguments handled in turn, up to one that ends the handling.
// The e-mail conference is not checked here: -p needs none.
cmd_line parse_args(std::span<const std::string_view> sorted);

// Why message 9 comes for want of an e-mail conference: none was given, or
// `email_arg` gave 0.
std::string email_hint(std::optional<std::string_view> email_arg);

// The usage text of no arguments: the eight lines the board's sysops know.
void usage();

// The usage text, then every option and setting beyond it.
void help();
