#include "report/options.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/console.h"
#include "platform/numtext.h"
#include "platform/textrules.h"

namespace {

unsigned char folded(char c) { return static_cast<unsigned char>(asciilower(c)); }

}  // namespace

int argcompare(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void sortargs(std::vector<std::string_view>& args) {
  std::stable_sort(args.begin(), args.end(),
                   [](std::string_view a, std::string_view b) { return argcompare(a, b) < 0; });
}

namespace {

// What handling one argument gives: go on, or end the handling there.
enum class optresult { next, setup, help, version, unrecognised };

const std::string seehelp = " (see conftaly --help)";

// Handles one argument into `line`.
optresult parseopt(std::string_view arg, cmdline& line) {
  if (console::ishelp(arg)) return optresult::help;
  if (console::isversion(arg)) return optresult::version;
  const auto unrecognised = [&](std::string_view why) {
    line.hints.push_back(std::string(arg) + ": " + std::string(why) + seehelp);
    return optresult::unrecognised;
  };
  if (arg.size() < 2) return unrecognised("not an option");
  runopts& opts = line.opts;
  const std::string_view rest = arg.substr(2);
  switch (arg[1]) {
    case 'c': opts.colours = {"@02@", "@07@", "@03@", "@05@"}; return optresult::next;
    case 'e': {
      // A number beyond 16 bits names no conference: an error at once, like
      // an unrecognised argument, and never wrapped onto another number.
      const std::int64_t value = texttoint(rest);
      if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return unrecognised("the e-mail conference must be a number from -32768 to 32767");
      }
      opts.emailconf = static_cast<std::int16_t>(value);
      line.emailarg = arg;
      return optresult::next;
    }
    case 'l': opts.localnames = true; return optresult::next;
    case 't': opts.ledger = true; return optresult::next;
    case 'p': return optresult::setup;
    case 's':
      if (rest.starts_with('a')) {
        opts.sortmode = sortorder::alphabetical;
      } else if (rest.starts_with('n')) {
        opts.sortmode = sortorder::bynumber;
      } else if (rest.starts_with('v')) {
        opts.sortmode = sortorder::byactivity;
      } else {
        // No error: told only when the command line fails for another reason.
        line.hints.push_back(
            std::string(arg) +
            (rest.empty() ? ": no sort letter" : ": " + std::string(1, rest[0]) + " is not a sort letter") +
            " (a, n or v)");
      }
      return optresult::next;
    default: return unrecognised("not an option");
  }
}

}  // namespace

cmdline parseargs(std::span<const std::string_view> sorted) {
  cmdline line;
  line.opts.sortmode = sortorder::alphabetical;
  for (std::string_view arg : sorted) {
    switch (parseopt(arg, line)) {
      case optresult::next: break;
      case optresult::setup: line.mode = runmode::setup; return line;
      case optresult::help: line.mode = runmode::help; return line;
      case optresult::version: line.mode = runmode::version; return line;
      case optresult::unrecognised: line.mode = runmode::badline; return line;
    }
  }
  return line;
}

std::string emailhint(std::optional<std::string_view> emailarg) {
  if (!emailarg) return "the e-mail conference is missing: give it as -eN" + seehelp;
  return std::string(*emailarg) + ": the e-mail conference must be a number other than 0" + seehelp;
}

void usage() {
  console::out(
      "  Usage: CONFTALY {-ex | -p} [-c][-l][-s{a|n|v}]\n\n"
      "  x = number of your E-Mail conference\n"
      "  p = configure the program\n"
      "  c = include Wildcat color codes\n"
      "  l = print report using local conference names\n"
      "  a = sort conferences alphabetically (default)\n"
      "  n = sort conferences by conference number\n"
      "  v = sort by conference activity (descending)\n");
}
