// The command line of CONFTALY: arguments are sorted case-blind before any
// is handled, and the option letter is each argument's second character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Colour prefixes printed in front of the report's fields; all empty
// unless -c is given.
struct colourset {
  const char* title = "";
  const char* rownum = "";
  const char* data = "";
  const char* dim = "";
};

enum class sortorder : std::int16_t { alphabetical = 1, bynumber = 2, byactivity = 3 };

struct runopts {
  std::int16_t emailconf = 0;  // 0: not given
  sortorder sortmode = sortorder::alphabetical;
  bool localnames = false;  // print the board's conference names
  bool ledger = false;      // append what a delivered report counted to conftaly.csv
  colourset colours;
};

// What the command line asks for: a report; or, ending the handling of the
// arguments where it stands, the setup dialogue (-p), the usage text, the
// version, or message 9 for an argument that is not understood.
enum class runmode { report, setup, help, version, badline };

struct cmdline {
  runmode mode = runmode::report;
  runopts opts;
  // The -e argument that gave `opts.emailconf`; none when there was none.
  std::optional<std::string_view> emailarg;
  // What standard error tells along with message 9, a line each: the
  // argument not understood, sort letters that are none.
  std::vector<std::string> hints;
};

// Byte order with A-Z folded to a-z: <0, 0 or >0.
int argcompare(std::string_view a, std::string_view b);

// Ascending by argcompare; arguments that compare equal keep their order.
void sortargs(std::vector<std::string_view>& args);

// The sorted arguments handled in turn, up to one that ends the handling.
// The e-mail conference is not checked here: -p needs none.
cmdline parseargs(std::span<const std::string_view> sorted);

// Why message 9 comes for want of an e-mail conference: none was given, or
// `emailarg` gave 0.
std::string emailhint(std::optional<std::string_view> emailarg);

void usage();
