// Fuzz target: CONFTALY's argument list, sorted and parsed on its own, then
// the whole run with it over a fixed board and log, whose status, output
// and history file must be what the rules of the command line give.
//
// Input: the arguments, separated by zero bytes (at most 16).  Standard
// input is /dev/null, so -p ends at its first question with message 18 and
// never writes the directory file.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzzsupport.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/conftaly.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"

namespace {

constexpr std::size_t maxargs = 16;
constexpr const char* histname = "conftaly.his";
constexpr const char* fixedlog =
    "wcUUCP Starting Export 07:30 pm 03/14/96\r\n"
    "Exported: 12 messages for conference (3)\r\n"
    "Exported: 2 messages for conference (99)\r\n"
    "!!! End Of File\r\n"
    "wcUUCP Starting Import 10:15 pm 03/14/96\r\n"
    "*** Imported 5 messages into conference: Ham Radio\r\n"
    "*** Imported 3 messages into conference: I-Book Talk\r\n"
    "Import Rate: 3 per minute\r\n";

std::size_t origin(const std::vector<std::string>& args, std::string_view sorted) {
  std::size_t i = 0;
  while (args[i].data() != sorted.data()) ++i;
  return i;
}

// The sort gives every argument once, in order, equal ones as given.
void checksorted(const std::vector<std::string>& args, const std::vector<std::string_view>& sorted) {
  FUZZ_CHECK(sorted.size() == args.size());
  std::vector<bool> seen(args.size(), false);
  for (std::string_view arg : sorted) {
    const std::size_t i = origin(args, arg);
    FUZZ_CHECK(!seen[i] && arg.size() == args[i].size());
    seen[i] = true;
  }
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const int order = argcompare(sorted[i], sorted[i + 1]);
    FUZZ_CHECK(order <= 0);
    if (order == 0) FUZZ_CHECK(origin(args, sorted[i]) < origin(args, sorted[i + 1]));
  }
}

struct expectation {
  std::optional<msg> ended;      // an argument ends the handling: 9, or -p
  std::optional<runmode> asked;  // or asks for the usage text or the version
  runopts opts;
};

// What the options must come to, by the rules of the command line.
expectation expect(const std::vector<std::string_view>& sorted) {
  expectation e;
  for (std::string_view arg : sorted) {
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" || arg == "--version") {
      e.asked = arg == "--version" ? runmode::version : runmode::help;
      return e;
    }
    if (arg.size() < 2) {
      e.ended = msg::cmdline;
      return e;
    }
    const std::string_view rest = arg.substr(2);
    switch (arg[1]) {
      case 'c': e.opts.colours = {"@02@", "@07@", "@03@", "@05@"}; break;
      case 'e': {
        // A number beyond 16 bits names no conference: an error at once.
        const std::int64_t value = texttoint(rest);
        if (value < -32768 || value > 32767) {
          e.ended = msg::cmdline;
          return e;
        }
        e.opts.emailconf = static_cast<std::int16_t>(value);
        break;
      }
      case 'l': e.opts.localnames = true; break;
      case 't': e.opts.ledger = true; break;
      case 'p': e.ended = msg::inputended; return e;
      case 's':
        if (rest.starts_with('a')) e.opts.sortmode = sortorder::alphabetical;
        if (rest.starts_with('n')) e.opts.sortmode = sortorder::bynumber;
        if (rest.starts_with('v')) e.opts.sortmode = sortorder::byactivity;
        break;
      default: e.ended = msg::cmdline; return e;
    }
  }
  return e;
}

bool sameopts(const runopts& a, const runopts& b) {
  const auto colours = [](const colourset& c) {
    return std::tuple(std::string_view(c.title), std::string_view(c.rownum), std::string_view(c.data),
                      std::string_view(c.dim));
  };
  return a.emailconf == b.emailconf && a.sortmode == b.sortmode && a.localnames == b.localnames &&
         a.ledger == b.ledger && colours(a.colours) == colours(b.colours);
}

std::string messages(std::initializer_list<msg> codes) {
  return fuzz::capture([codes] {
    for (msg code : codes) errmsg(code);
  });
}

// The report of the fixed log with these options, from the run's phases;
// gives the last run taken, which the run stores.
eventtime reportof(const runopts& opts, std::string& printed) {
  const std::optional<dirpaths> paths = loaddirs().paths;
  FUZZ_CHECK(paths);
  tableload load = loadconf(*paths, opts.emailconf);
  FUZZ_CHECK(load.table && load.messages.empty());
  reportprinter printer(opts);
  scanresult scan;
  printed = fuzz::capture([&] {
    scan = scanlog(paths->logpath, *load.table, printer, readhist().value);
    printtable(*load.table, opts);
  });
  FUZZ_CHECK(scan.status == scanstatus::reported);
  return scan.lastevent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dirtext = fuzz::dirfile("board");
  if (fuzz::enterscratch()) {
    fuzz::writeboard("board");
    fuzz::writefile("board/WCUUCP.LOG", fixedlog);
    fuzz::writefile("conftaly.dir", dirtext);
  }
  fuzz::removefile(histname);
  fuzz::removefile("conftaly.csv");

  std::vector<std::string> args;
  std::string_view input = fuzz::text(data, size);
  while (!input.empty() && args.size() < maxargs) {
    const std::size_t zero = input.find('\0');
    args.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  }
  const std::vector<std::string_view> given(args.begin(), args.end());

  std::vector<std::string_view> sorted = given;
  sortargs(sorted);
  checksorted(args, sorted);
  const expectation e = expect(sorted);
  const cmdline line = parseargs(sorted);
  FUZZ_CHECK((line.mode == runmode::badline) == (e.ended == msg::cmdline));
  FUZZ_CHECK((line.mode == runmode::setup) == (e.ended == msg::inputended));
  FUZZ_CHECK((line.mode == runmode::help || line.mode == runmode::version) == e.asked.has_value());
  if (e.asked) FUZZ_CHECK(line.mode == *e.asked);
  if (line.mode == runmode::report) FUZZ_CHECK(sameopts(line.opts, e.opts));

  // What the whole run must print, end with and store.
  std::string expected;
  int expectedstatus = 0;
  std::optional<std::string> stored;
  if (args.empty() || e.asked == runmode::help) {
    expected = fuzz::capture(usage);
  } else if (e.asked == runmode::version) {
    expected = "conftaly 1.20\n";
  } else if (e.ended == msg::cmdline || (!e.ended && e.opts.emailconf == 0)) {
    expected = messages({msg::cmdline});
    expectedstatus = status(msg::cmdline);
  } else if (e.ended == msg::inputended) {
    // After the first question, which the target does not spell out.
    expected = messages({msg::inputended});
    expectedstatus = status(msg::inputended);
  } else if (e.opts.emailconf < 0) {
    // The list file's read-back rejects the e-mail conference's entry.
    expected = messages({msg::confrange, msg::getconf, msg::loadconf});
    expectedstatus = status(msg::loadconf);
  } else {
    stored = fuzz::le32(reportof(e.opts, expected));
  }

  int result = -1;
  const std::string printed = fuzz::capture([&] { result = conftaly(given); });
  FUZZ_CHECK(result == expectedstatus);
  if (e.ended == msg::inputended) {
    FUZZ_CHECK(printed.ends_with(expected) && printed.size() > expected.size());
  } else {
    FUZZ_CHECK(fuzz::withoutclock(printed) == fuzz::withoutclock(expected));
  }
  FUZZ_CHECK(fuzz::readfile(histname) == stored);
  // The setup dialogue never got an answer: the directory file is untouched.
  FUZZ_CHECK(fuzz::readfile("conftaly.dir") == dirtext);
  FUZZ_CHECK(!fuzz::readfile("conftaly.dir.new"));
  return 0;
}
