/*
 * Runs the talychart command from its arguments to an exit status. The command line is read in
 * full before the ledger is opened, and a ledger that gives nothing to draw ends the run before
 * any output is made. The rows then go one of two ways, through build_chart and write_page to the
 * HTML page or through write_bulletin to plain text, and both results leave through write_out.
 * Messages about faults go through console::tell, apart from the page or bulletin, so that
 * standard output can be redirected to a file.
 */
#include "chart/talychart.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "chart/bulletin.h"
#include "chart/ledgerread.h"
#include "chart/page.h"
#include "chart/series.h"
#include "history/ledgerfile.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/fault.h"
#include "platform/numtext.h"
#include "platform/replacement.h"

namespace {

using namespace chart;

constexpr const char* program_name = "talychart";

// The optional members tell "not given" from a value. read_options needs that to refuse an option
// given twice, and talychart to choose defaults that differ between page and bulletin.
struct options {
  std::string ledger = ledger_name;
  std::optional<std::string> page;  // none: standard output
  std::optional<binning> unit;      // none: chosen from the ledger's span, a month for the bulletin
  bool bulletin = false;
  std::optional<std::size_t> top;  // the bulletin's busiest conferences
  bool colours = false;            // the bulletin in the board's colour codes
};

// The most conferences a bulletin lists.
constexpr std::size_t most_listed = 999;

void usage() {
  console::out(
      "Usage: talychart [LEDGER] [-o PAGE] [-b day|week|month]\n"
      "       talychart --bulletin [LEDGER] [-o FILE] [-b day|week|month] [-n N] [-c]\n"
      "\n"
      "Draws the ledger that conftaly -t keeps (conftaly.csv in the current\n"
      "directory unless LEDGER is given) as one HTML page: the whole board's\n"
      "messages exported and imported per day, week or month, the ten busiest\n"
      "conferences, and every conference with its totals and trend.  The page\n"
      "goes to standard output, or with -o to the file PAGE.  The span of the\n"
      "ledger chooses the unit unless -b gives it.\n"
      "\n"
      "With --bulletin it prints instead, as plain text for the board, the\n"
      "ledger's last month (or day or week, -b): the messages exported and\n"
      "imported, the gateway runs, and the N busiest conferences (-n, 10\n"
      "unless given), each against the same days of the month before; -c puts\n"
      "in the board's colour codes as conftaly -c does.\n"
      "\n"
      "  -o PAGE    write the page to the file PAGE (also -oPAGE)\n"
      "  -b UNIT    bins of a day, a week or a month (also -bUNIT); with\n"
      "             --bulletin, its period\n"
      "  --bulletin the bulletin in place of the page\n"
      "  -n N       the bulletin's N busiest conferences, 1 to 999 (also -nN)\n"
      "  -c         the bulletin in the board's colour codes\n"
      "  --         what follows is the ledger's name, even if it begins with -\n"
      "  --help     this text (-h, -? and /? as well)\n"
      "  --version  the program's version\n"
      "\n"
      "It reads no setting from the environment.\n");
  console::out_f("See %s.\n", console::manual_name(program_name).c_str());
}

// Returns the status so that a caller can tell the reason and leave in one statement.
int bad_command(const std::string& why) {
  console::tell(program_name, why);
  console::tell(program_name, "see talychart --help");
  return bad_usage;
}

// The value of an option given as "-oPAGE" or "-o PAGE".
std::optional<std::string> option_value(std::span<const std::string_view> args, std::size_t& i) {
  // A joined value wins; otherwise the next argument is taken whatever it looks like, so "-o
  // --help" names a file "--help". Moving `i` on keeps the caller's loop from reading the value
  // again as an argument.
  if (args[i].size() > 2) return std::string(args[i].substr(2));
  if (i + 1 >= args.size()) return std::nullopt;
  return std::string(args[++i]);
}

// Whether the two paths name one file that exists.
bool same_file(const std::string& a, const std::string& b) {
  // A page that does not exist yet is not the same file, so a first run passes.
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(dos::host_path(a)), std::filesystem::path(dos::host_path(b)),
                                     error) &&
         !error;
}

// Whether the path names a symbolic link (spelled in any case).
bool is_link(const std::string& path) {
  // symlink_status looks at the link itself, so a link whose target is missing is found too. A
  // path that is not found is no link.
  const std::optional<std::string> found = dos::find_path(path);
  std::error_code error;
  return found && std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::path(*found), error));
}

// Reads the command line; a status when the run ends there.
std::optional<int> read_options(std::span<const std::string_view> args, options& opts) {
  // Arguments take effect from left to right: a bad option before --help ends the run with
  // bad_usage, while --help before it prints the usage and returns `drawn`. After "--" no argument
  // is taken as an option.
  bool ledger_given = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!options_end && console::is_help(arg)) {
      usage();
      return drawn;
    }
    if (!options_end && console::is_version(arg)) {
      console::out_f("%s %s\n", program_name, CONFTALY_VERSION);
      return drawn;
    }
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" is too short to be an option and is taken as the ledger's name.
    if (!options_end && arg.size() > 1 && arg[0] == '-') {
      if (arg.starts_with("-o")) {
        if (opts.page) return bad_command("-o is given twice");
        opts.page = option_value(args, i);
        // An empty value, as from -o "", is refused like a missing one.
        if (!opts.page || opts.page->empty()) return bad_command("-o needs the name of the page's file");
        continue;
      }
      // This begins with two dashes and so does not match the "-b" prefix below; "-bulletin" does,
      // and is refused as the unit "ulletin".
      if (arg == "--bulletin") {
        opts.bulletin = true;
        continue;
      }
      if (arg == "-c") {
        opts.colours = true;
        continue;
      }
      if (arg.starts_with("-n")) {
        if (opts.top) return bad_command("-n is given twice");
        const std::optional<std::string> count = option_value(args, i);
        std::size_t top = 0;
        // `top` is looked at only once whole_number has accepted the text; 0 and 1000 are both
        // refused.
        if (!count || !whole_number(*count, top) || top < 1 || top > most_listed) {
          return bad_command("-n takes a number of conferences from 1 to " + std::to_string(most_listed));
        }
        opts.top = top;
        continue;
      }
      if (arg.starts_with("-b")) {
        if (opts.unit) return bad_command("-b is given twice");
        const std::optional<std::string> word = option_value(args, i);
        if (!word) return bad_command("-b needs day, week or month");
        opts.unit = binning_named(*word);
        if (!opts.unit) return bad_command("-b takes day, week or month, not \"" + *word + "\"");
        continue;
      }
      return bad_command("unknown option " + std::string(arg));
    }
    if (ledger_given) return bad_command("more than one ledger is given: " + opts.ledger + " and " + std::string(arg));
    if (arg.empty()) return bad_command("the ledger's name is empty");
    opts.ledger = std::string(arg);
    ledger_given = true;
  }
  // This waits for the end of the loop because --bulletin may follow -n or -c.
  if (!opts.bulletin && (opts.top || opts.colours)) return bad_command("-n and -c are for the bulletin (--bulletin)");
  // Also checked last, since -o may come before the ledger's name. The default name is compared as
  // well when no ledger was given.
  if (opts.page && same_file(opts.ledger, *opts.page)) {
    return bad_command("the page " + *opts.page + " would take the place of the ledger " + opts.ledger);
  }
  return std::nullopt;
}

// Tells on standard error the ledger's damaged lines and, when it gives no
// chart, why not; whether it gives one.
bool usable(const ledger_file& file, const std::string& name) {
  // Damaged lines are told first, whatever the outcome, and alone do not make the ledger unusable:
  // its whole rows are still drawn.
  const ledger_parser& parser = file.parser;
  for (const damage& d : parser.damaged()) {
    console::tell(program_name, name + ": line " + std::to_string(d.line) + ": " + d.why + "; skipped");
  }
  // The parser may count more damaged lines than it lists. With 25 counted and 20 listed, one
  // closing message speaks of 5 more.
  if (parser.damaged_count() > parser.damaged().size()) {
    const std::uint64_t more = parser.damaged_count() - parser.damaged().size();
    console::tell(program_name,
                  name + ": " + std::to_string(more) + " more damaged " + (more == 1 ? "line" : "lines") + " skipped");
  }
  if (file.failure) {
    console::tell_cause(program_name, *file.failure);
    // The hint is for the default name only; for another name the cause alone is told.
    if (dos::absent(file.failure->error) && name == ledger_name) {
      console::tell(program_name, "no ledger here: conftaly -t keeps one in the directory it runs in");
    } else if (file.opened) {
      // A ledger read in part is refused, as its sums would be too low without showing it.
      console::tell(program_name, name + ": the ledger could not be read to its end; no page is made");
    }
    return false;
  }
  if (parser.empty()) {
    console::tell(program_name, name + ": the ledger is empty: nothing to draw");
    return false;
  }
  if (parser.not_a_ledger()) {
    console::tell(program_name,
                  name + ": not a ledger of conftaly: its first line is not " + std::string(ledger_header));
    return false;
  }
  // This check also lets talychart read an empty result of build_chart as too many bins, the only
  // cause left.
  if (parser.data().reports.empty()) {
    console::tell(program_name,
                  name + (parser.damaged_count() == 0 ? ": the ledger holds no rows: nothing to draw"
                                                      : ": no row of the ledger is whole: nothing to draw"));
    return false;
  }
  return true;
}

// Takes the finished text, so nothing is written until the whole page or bulletin has been made.
int write_out(const options& opts, const std::string& page) {
  if (!opts.page) {
    console::out(page);
    // The flush decides the status: output still held in a buffer has not been written yet.
    if (!console::flush()) {
      console::tell(program_name, "standard output could not be written");
      return no_page;
    }
    return drawn;
  }
  const std::string what = opts.bulletin ? "bulletin" : "page";
  // The page is written beside PAGE and renamed onto it, in PAGE's folder:
  // never through a link to a file elsewhere.
  if (is_link(*opts.page)) {
    console::tell(program_name, "the " + what + " " + *opts.page + " is a symbolic link: it is not written through it");
    return no_page;
  }
  dos::replacement file;
  // Each step runs only if the one before it succeeded, and commit comes last, so a page that
  // failed part way does not take the place of the old one.
  if (!file.create(*opts.page) || !file.write(page) || !file.seal() || !file.commit()) {
    if (file.failure()) console::tell_cause(program_name, *file.failure());
    console::tell(program_name, "the " + what + " " + *opts.page + " could not be written");
    return no_page;
  }
  return drawn;
}

}  // namespace

int talychart(std::span<const std::string_view> args) {
  options opts;
  if (const std::optional<int> status = read_options(args, opts)) {
    // The usage text or the version went to standard output.
    if (*status == drawn && !console::flush()) {
      console::tell(program_name, "standard output could not be written");
      return no_page;
    }
    return *status;
  }
  const ledger_file file = read_ledger(opts.ledger);
  if (!usable(file, opts.ledger)) return no_ledger;
  const ledger_data& data = file.parser.data();
  if (opts.bulletin) {
    bulletin_options wanted;
    wanted.unit = opts.unit.value_or(binning::month);
    // Without -n the default held by bulletin_options stays.
    wanted.top = opts.top.value_or(wanted.top);
    if (opts.colours) wanted.colours = board_colours;
    return write_out(opts, write_bulletin(data, wanted));
  }
  // The unit is passed on as it was given or left out; build_chart chooses one from the span when
  // there is none.
  const std::optional<chart_data> chart = build_chart(data, opts.unit);
  if (!chart) {
    // The message names -b only if the user gave it. Per day, a ledger that spans more than 200000
    // days, some 547 years, ends here with bad_usage.
    const std::string unit = opts.unit ? "-b " + std::string(binning_name(*opts.unit)) : "the unit";
    return bad_command(unit + " would need more than " + std::to_string(max_bins) +
                       " bins for this ledger; take a longer one");
  }
  return write_out(opts, write_page(*chart, opts.ledger, file.parser.damaged_count()));
}
