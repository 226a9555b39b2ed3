/*
 * Turns the command line into a cmd_line and holds the texts that explain it. The arguments are
 * meant to go through sort_args first and then parse_args, which hands them one by one to
 * parse_opt; that fills in options and hints and says whether to go on. The order matters: the
 * first argument that ends the handling decides the mode, and a later value of an option replaces
 * an earlier one. What is wrong with an argument is not printed here but kept in the hints for the
 * caller.
 */
#include "report/options.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/console.h"
#include "platform/numtext.h"
#include "platform/textrules.h"
#include "report/errmsg.h"

namespace {

// Unsigned, so that bytes above 127 sort after the ASCII ones also where char is signed.
unsigned char folded(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

}  // namespace

// The first byte that differs decides, and digits are compared as text: -e10 goes before -e2. When
// one argument begins with the other, the shorter goes first, so -s comes before -sa.
int arg_compare(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void sort_args(std::vector<std::string_view>& args) {
  std::stable_sort(args.begin(), args.end(),
                   [](std::string_view a, std::string_view b) { return arg_compare(a, b) < 0; });
}

namespace {

// What handling one argument gives: go on, or end the handling there.
enum class opt_result { next, setup, help, version, unrecognised };

// A std::string and not a literal, so that + can join it to the literals in email_hint.
const std::string see_help = " (see conftaly --help)";

// Handles one argument into `line`.
opt_result parse_opt(std::string_view arg, cmd_line& line) {
  // Asked before the option letter is looked at: --help and --version have '-' as their second
  // character, which the switch below would turn down.
  if (console::is_help(arg)) return opt_result::help;
  if (console::is_version(arg)) return opt_result::version;
  // Notes the reason and gives the result in one call, so that a case can return it directly. The
  // hint copies the argument's text.
  const auto unrecognised = [&](std::string_view why) {
    line.hints.push_back(std::string(arg) + ": " + std::string(why) + see_help);
    return opt_result::unrecognised;
  };
  // From here on arg[1] exists and substr(2) cannot throw; for an argument of just two characters
  // `rest` is empty.
  if (arg.size() < 2) return unrecognised("not an option");
  run_opts& opts = line.opts;
  const std::string_view rest = arg.substr(2);
  switch (arg[1]) {
    case 'c': opts.colours = board_colours; return opt_result::next;
    case 'e': {
      // A number beyond 16 bits names no conference: an error at once, like
      // an unrecognised argument, and never wrapped onto another number.
      const std::int64_t value = text_to_int(rest);
      if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
        return unrecognised("the e-mail conference must be a number from -32768 to 32767");
      }
      opts.email_conf = static_cast<std::int16_t>(value);
      // Kept beside the number because -e0 passes the range check and leaves email_conf at 0, the
      // same as no -e at all; email_hint tells the two apart by it. It is a view, so the
      // argument's characters must outlive `line`.
      line.email_arg = arg;
      return opt_result::next;
    }
    case 'l': opts.local_names = true; return opt_result::next;
    case 'm': {
      // Converted as -e is; beyond what 32 bits hold every table fits.
      const std::int64_t value = text_to_int(rest);
      if (value < 1) return unrecognised("the number of rows must be 1 or more");
      // The minimum is taken in 64 bits, before the cast: -m5000000000 becomes 2147483647, where a
      // bare cast would give 705032704.
      opts.max_rows =
          static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
      return opt_result::next;
    }
    case 't': opts.ledger = true; return opt_result::next;
    case 'z': opts.skip_idle = true; return opt_result::next;
    case 'p': return opt_result::setup;
    case 's':
      // Just the first character after -s counts, and in lower case. With another one the sort
      // order stays as it was: -sx after -sn still sorts by number.
      if (rest.starts_with('a')) {
        opts.sort_mode = sort_order::alphabetical;
      } else if (rest.starts_with('n')) {
        opts.sort_mode = sort_order::by_number;
      } else if (rest.starts_with('v')) {
        opts.sort_mode = sort_order::by_activity;
      } else {
        // No error: told only when the command line fails for another reason.
        line.hints.push_back(
            std::string(arg) +
            (rest.empty() ? ": no sort letter" : ": " + std::string(1, rest[0]) + " is not a sort letter") +
            " (a, n or v)");
      }
      return opt_result::next;
    default: return unrecognised("not an option");
  }
}

}  // namespace

// Options set before the argument that ends the handling stay set, and those after it are not
// looked at. From -z -p -c, sorted to -c -p -z, the result is setup with the colours on and
// skip_idle still false.
cmd_line parse_args(std::span<const std::string_view> sorted) {
  cmd_line line;
  line.opts.sort_mode = sort_order::alphabetical;
  for (std::string_view arg : sorted) {
    switch (parse_opt(arg, line)) {
      case opt_result::next: break;
      case opt_result::setup: line.mode = run_mode::setup; return line;
      case opt_result::help: line.mode = run_mode::help; return line;
      case opt_result::version: line.mode = run_mode::version; return line;
      case opt_result::unrecognised: line.mode = run_mode::bad_line; return line;
    }
  }
  return line;
}

// For -e0 the line reads "-e0: the e-mail conference must be a number other than 0 (see conftaly
// --help)".
std::string email_hint(std::optional<std::string_view> email_arg) {
  if (!email_arg) return "the e-mail conference is missing: give it as -eN" + see_help;
  return std::string(*email_arg) + ": the e-mail conference must be a number other than 0" + see_help;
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

// Starts with the text of usage(), so a change there shows in both.
void help() {
  usage();
  console::out(
      "\n"
      "  Beyond these:\n"
      "  -t         also add what the report counted to the ledger conftaly.csv\n"
      "  -z         leave out the conferences with neither exports nor imports\n"
      "  -mN        print at most N rows after the sort (with -sv: the N busiest)\n"
      "  --help     this text (-h, -? and /? as well)\n"
      "  --version  the program's version\n"
      "\n"
      "  Settings read from the environment:\n"
      "  CONFTALY_THREADS    threads that read the log, 1 to 64\n"
      "                      (default: one for each CPU, at most 16)\n"
      "  CONFTALY_LOCK_WAIT  seconds to wait for another run in this directory\n"
      "                      (default 600; 0: no wait)\n"
      "  CONFTALY_LACKING    sysop: the \"Couldn't locate conference\" lines go to\n"
      "                      standard error, not into the report\n"
      "  CONFTALY_SILENCE_DAYS\n"
      "                      N: say on standard error when the last gateway run\n"
      "                      captured is more than N days old (unset: never)\n"
      "  TZ                  the time zone of the gateway's clock\n"
      "\n"
      "  talychart draws the ledger of -t as a web page: see talychart --help.\n");
  // The temporary string that c_str() points into lives until the call is over.
  console::out_f("  See %s.\n", console::manual_name(program_name).c_str());
}
