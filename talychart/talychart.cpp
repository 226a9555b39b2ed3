/*
 * Runs the chart program from its arguments to its exit status. The command line is read first and
 * may end the run; then the ledger is read and its damage told, the chart is built in the chosen
 * unit, and the page goes to a file or standard output. Each stage hands on either its result or a
 * status, so nothing is written for a ledger that gives no chart. Messages go through
 * console::tell, apart from the page.
 */
#include "talychart/talychart.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "talychart/ledgerread.h"
#include "talychart/page.h"
#include "talychart/series.h"

namespace {

using namespace chart;

constexpr const char* programname = "talychart";
constexpr const char* defaultledger = "conftaly.csv";

// An empty optional also tells readoptions that the option has not been given yet, which is how it
// notices a repeat.
struct options {
  std::string ledger = defaultledger;
  std::optional<std::string> page;  // none: standard output
  std::optional<binning> unit;      // none: chosen from the ledger's span
};

void usage() {
  console::out(
      "Usage: talychart [LEDGER] [-o PAGE] [-b day|week|month]\n"
      "\n"
      "Draws the ledger that conftaly -t keeps (conftaly.csv in the current\n"
      "directory unless LEDGER is given) as one HTML page: the whole board's\n"
      "messages exported and imported per day, week or month, the ten busiest\n"
      "conferences, and every conference with its totals and trend.  The page\n"
      "goes to standard output, or with -o to the file PAGE.  The span of the\n"
      "ledger chooses the unit unless -b gives it.\n");
}

// Returns the status so that a caller can tell the error and leave in one statement.
int badcommand(const std::string& why) {
  console::tell(programname, why);
  console::tell(programname, "see talychart --help");
  return badusage;
}

// The value of an option given as "-oPAGE" or "-o PAGE".
std::optional<std::string> optionvalue(std::span<const std::string_view> args, std::size_t& i) {
  // "-oa.html" gives "a.html". For "-o a.html" the index moves on, so the loop does not take the
  // value for a ledger. The next argument is taken whatever it looks like: "-o -b" names a page
  // "-b".
  if (args[i].size() > 2) return std::string(args[i].substr(2));
  if (i + 1 >= args.size()) return std::nullopt;
  return std::string(args[++i]);
}

// Whether the two paths name one file that exists.
bool samefile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The overload with an error code does not throw. A page that does not exist yet, or a path that
  // cannot be examined, counts as a different file.
  return std::filesystem::equivalent(std::filesystem::path(dos::hostpath(a)), std::filesystem::path(dos::hostpath(b)),
                                     error) &&
         !error;
}

// Reads the command line; a status when the run ends there.
std::optional<int> readoptions(std::span<const std::string_view> args, options& opts) {
  // Needed because opts.ledger holds the default name from the start and cannot show whether one
  // was given.
  bool ledgergiven = false;
  bool optionsend = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Arguments act in their order: "--help -b x" prints the usage, while "-b x --help" ends with
    // the error about -b.
    if (!optionsend && console::ishelp(arg)) {
      usage();
      return drawn;
    }
    if (!optionsend && console::isversion(arg)) {
      console::outf("%s %s\n", programname, CONFTALY_VERSION);
      return drawn;
    }
    // Whatever follows is a ledger's name, so one that begins with "-" can be given.
    if (!optionsend && arg == "--") {
      optionsend = true;
      continue;
    }
    // A lone "-" is too short for an option and is taken as a ledger's name.
    if (!optionsend && arg.size() > 1 && arg[0] == '-') {
      // Only the first two characters are compared, so "-output" asks for a page named "utput".
      if (arg.starts_with("-o")) {
        if (opts.page) return badcommand("-o is given twice");
        opts.page = optionvalue(args, i);
        // Catches both "-o" as the last argument and "-o" followed by an empty one.
        if (!opts.page || opts.page->empty()) return badcommand("-o needs the name of the page's file");
        continue;
      }
      if (arg.starts_with("-b")) {
        if (opts.unit) return badcommand("-b is given twice");
        const std::optional<std::string> word = optionvalue(args, i);
        if (!word) return badcommand("-b needs day, week or month");
        opts.unit = binningnamed(*word);
        if (!opts.unit) return badcommand("-b takes day, week or month, not \"" + *word + "\"");
        continue;
      }
      return badcommand("unknown option " + std::string(arg));
    }
    if (ledgergiven) return badcommand("more than one ledger is given: " + opts.ledger + " and " + std::string(arg));
    if (arg.empty()) return badcommand("the ledger's name is empty");
    opts.ledger = std::string(arg);
    ledgergiven = true;
  }
  // Waits for the end of the loop because the ledger may follow -o. The default name is covered
  // too: "-o conftaly.csv" alone is refused where that file exists.
  if (opts.page && samefile(opts.ledger, *opts.page)) {
    return badcommand("the page " + *opts.page + " would take the place of the ledger " + opts.ledger);
  }
  return std::nullopt;
}

// Tells on standard error the ledger's damaged lines and, when it gives no
// chart, why not; whether it gives one.
bool usable(const ledgerfile& file, const std::string& name) {
  const ledgerparser& parser = file.parser;
  for (const damage& d : parser.damaged()) {
    console::tell(programname, name + ": line " + std::to_string(d.line) + ": " + d.why + "; skipped");
  }
  // The parser may keep fewer damaged lines than it counts: with 20 kept of 25, "5 more" are told.
  // The test also keeps the unsigned difference from wrapping.
  if (parser.damagedcount() > parser.damaged().size()) {
    const std::uint64_t more = parser.damagedcount() - parser.damaged().size();
    console::tell(programname,
                  name + ": " + std::to_string(more) + " more damaged " + (more == 1 ? "line" : "lines") + " skipped");
  }
  // Comes before the tests of the content, so a ledger read in part gives no chart even if some
  // rows were whole.
  if (file.failure) {
    console::tellcause(programname, *file.failure);
    // Compares the name, so the hint also appears when the default name was typed out.
    if (dos::absent(file.failure->error) && name == defaultledger) {
      console::tell(programname, "no ledger here: conftaly -t keeps one in the directory it runs in");
    } else if (file.opened) {
      console::tell(programname, name + ": the ledger could not be read to its end; no page is made");
    }
    return false;
  }
  if (parser.empty()) {
    console::tell(programname, name + ": the ledger is empty: nothing to draw");
    return false;
  }
  if (parser.notaledger()) {
    console::tell(
        programname,
        name + ": not a ledger of conftaly: its first line is not from,to,number,conference,exported,imported");
    return false;
  }
  if (parser.data().rows.empty()) {
    // Without damage the ledger has no row lines to draw; with damage, none of its rows could be
    // used.
    console::tell(programname,
                  name + (parser.damagedcount() == 0 ? ": the ledger holds no rows: nothing to draw"
                                                     : ": no row of the ledger is whole: nothing to draw"));
    return false;
  }
  // Damaged lines alone do not stop the chart; it is drawn from the rows that are whole.
  return true;
}

int writeout(const options& opts, const std::string& page) {
  if (!opts.page) {
    console::out(page);
    // Output may still be buffered, so a full disk can show up only here; without this test the
    // run would report success.
    if (!console::flush()) {
      console::tell(programname, "standard output could not be written");
      return nopage;
    }
    return drawn;
  }
  dos::replacement file;
  // Each step runs only if the one before succeeded, so a page that was not wholly written does
  // not reach commit().
  if (!file.create(*opts.page) || !file.write(page) || !file.seal() || !file.commit()) {
    // A cause may be absent, so the general message follows in either case.
    if (file.failure()) console::tellcause(programname, *file.failure());
    console::tell(programname, "the page " + *opts.page + " could not be written");
    return nopage;
  }
  return drawn;
}

}  // namespace

int talychart(std::span<const std::string_view> args) {
  options opts;
  // A value means the run is over: help, version or a bad command. None means opts is ready.
  if (const std::optional<int> status = readoptions(args, opts)) {
    // The usage text or the version went to standard output.
    if (*status == drawn && !console::flush()) {
      console::tell(programname, "standard output could not be written");
      return nopage;
    }
    return *status;
  }
  const ledgerfile file = readledger(opts.ledger);
  if (!usable(file, opts.ledger)) return noledger;
  // Refers into `file`, which must therefore live until the page is written.
  const ledgerdata& data = file.parser.data();
  const std::optional<chartdata> chart = buildchart(data, opts.unit);
  // usable() has turned away a ledger without rows, and each row belongs to a report, so what
  // remains is a unit with too many bins.
  if (!chart) {
    const std::string unit = opts.unit ? "-b " + std::string(binningname(*opts.unit)) : "the unit";
    return badcommand(unit + " would need more than " + std::to_string(maxbins) +
                      " bins for this ledger; take a longer one");
  }
  // The count of damaged lines goes along to the page writer, beyond what was told on standard
  // error.
  return writeout(opts, writepage(*chart, opts.ledger, file.parser.damagedcount()));
}
