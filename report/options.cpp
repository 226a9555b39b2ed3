#include "report/options.h"

#include <algorithm>
#include <limits>

#include "platform/console.h"
#include "platform/numtext.h"

namespace {

unsigned char folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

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

optresult parseopt(std::string_view arg, runopts& opts) {
  if (arg.size() < 2) return optresult::unrecognised;
  const std::string_view rest = arg.substr(2);
  switch (arg[1]) {
    case 'c': opts.colours = {"@02@", "@07@", "@03@", "@05@"}; return optresult::next;
    case 'e': {
      // A number beyond 16 bits names no conference: an error at once, like
      // an unrecognised argument, and never wrapped onto another number.
      const std::int64_t value = texttoint(rest);
      if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return optresult::unrecognised;
      }
      opts.emailconf = static_cast<std::int16_t>(value);
      return optresult::next;
    }
    case 'l': opts.localnames = true; return optresult::next;
    case 'p': return optresult::setup;
    case 's':
      if (rest.starts_with('a')) opts.sortmode = sortorder::alphabetical;
      if (rest.starts_with('n')) opts.sortmode = sortorder::bynumber;
      if (rest.starts_with('v')) opts.sortmode = sortorder::byactivity;
      return optresult::next;
    default: return optresult::unrecognised;
  }
}

std::optional<cmdline> parseargs(std::span<const std::string_view> sorted) {
  cmdline line;
  line.opts.sortmode = sortorder::alphabetical;
  for (std::string_view arg : sorted) {
    switch (parseopt(arg, line.opts)) {
      case optresult::next: break;
      case optresult::setup: line.mode = runmode::setup; return line;
      case optresult::unrecognised: return std::nullopt;
    }
  }
  return line;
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
