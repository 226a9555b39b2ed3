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
  colourset colours;
};

// What the command line asks for: a report, or the setup dialogue (-p),
// which ends the handling of the arguments where it stands.
enum class runmode { report, setup };

struct cmdline {
  runmode mode = runmode::report;
  runopts opts;
};

// Byte order with A-Z folded to a-z: <0, 0 or >0.
int argcompare(std::string_view a, std::string_view b);

// Ascending by argcompare; arguments that compare equal keep their order.
void sortargs(std::vector<std::string_view>& args);

// What handling one argument gives: go on, the dialogue, or message 9.
enum class optresult { next, setup, unrecognised };

// Handles one argument into `opts`.
optresult parseopt(std::string_view arg, runopts& opts);

// The sorted arguments handled in turn; none (message 9) when one is not
// recognised.  The e-mail conference is not checked here: -p needs none.
std::optional<cmdline> parseargs(std::span<const std::string_view> sorted);

void usage();
