// Fuzz target: CONFTALY's argument list, handled the way the program's
// entry does it: sorted, each argument parsed, the e-mail conference
// checked, then the load, the scan of a fixed log and the report.
//
// Input: the arguments, separated by zero bytes (at most 16).  Standard
// input is /dev/null, so -p ends at its first question with message 18 and
// never writes the directory file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/console.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/state.h"
#include "tablecheck.h"

namespace {

constexpr std::size_t maxargs = 16;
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
  std::optional<int> ended;  // the status an argument ends the run with
  std::int16_t emailconf = 0;
  std::int16_t sortmode = 1;
  bool localnames = false;
  bool colours = false;
};

// What the options must come to, by the rules of the command line.
expectation expect(const std::vector<std::string_view>& sorted) {
  expectation e;
  for (std::string_view arg : sorted) {
    if (arg.size() < 2) {
      e.ended = err::cmdline;
      return e;
    }
    const std::string_view rest = arg.substr(2);
    switch (arg[1]) {
      case 'c': e.colours = true; break;
      case 'e': {
        // A number beyond 16 bits names no conference: an error at once.
        const std::int64_t value = texttoint(rest);
        if (value < -32768 || value > 32767) {
          e.ended = err::cmdline;
          return e;
        }
        e.emailconf = static_cast<std::int16_t>(value);
        break;
      }
      case 'l': e.localnames = true; break;
      case 'p': e.ended = err::inputended; return e;
      case 's':
        if (rest.starts_with('a')) e.sortmode = 1;
        if (rest.starts_with('n')) e.sortmode = 2;
        if (rest.starts_with('v')) e.sortmode = 3;
        break;
      default: e.ended = err::cmdline; return e;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dirtext = fuzz::dirfile("board");
  if (fuzz::enterscratch()) {
    fuzz::writeboard("board");
    fuzz::writefile("board/WCUUCP.LOG", fixedlog);
    fuzz::writefile("conftaly.dir", dirtext);
  }
  fuzz::removefile("conftaly.his");

  std::vector<std::string> args;
  std::string_view input = fuzz::text(data, size);
  while (!input.empty() && args.size() < maxargs) {
    const std::size_t zero = input.find('\0');
    args.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  }

  expectation e;
  bool parsed = false;
  const std::optional<int> ended = fuzz::untilend([&] {
    if (args.empty()) {
      usage();
      endrun(0);
    }
    std::vector<std::string_view> sorted(args.begin(), args.end());
    sortargs(sorted);
    checksorted(args, sorted);
    e = expect(sorted);
    run.opts.sortmode = 1;
    for (std::string_view arg : sorted) parseopt(arg);
    parsed = true;
    if (run.opts.emailconf == 0) errmsg(err::cmdline, true);
    if (!loadconf(run.opts.emailconf)) errmsg(err::loadconf, true);
    const int result = scanlog();
    if (result != 0) errmsg(result, true);
    printtable();
    endrun(0);
  });

  // Every path of the program's entry ends the run.
  FUZZ_CHECK(ended);
  if (args.empty()) {
    FUZZ_CHECK(*ended == 0);
  } else if (e.ended) {
    FUZZ_CHECK(!parsed && *ended == *e.ended);
  } else {
    FUZZ_CHECK(parsed);
    FUZZ_CHECK(run.opts.emailconf == e.emailconf && run.opts.sortmode == e.sortmode);
    FUZZ_CHECK(run.opts.localnames == e.localnames);
    FUZZ_CHECK((*run.opts.colours.title != '\0') == e.colours);
    // No number: message 9; a negative one is rejected by the load (7, 6, 1);
    // any other gives the report of the fixed log.
    FUZZ_CHECK(*ended == (e.emailconf == 0 ? err::cmdline : e.emailconf < 0 ? err::loadconf : 0));
  }
  // The setup dialogue never got an answer: the directory file is untouched.
  FUZZ_CHECK(fuzz::readfile("conftaly.dir") == dirtext);
  FUZZ_CHECK(!fuzz::readfile("conftaly.dir.new"));
  // Fresh for the next input; the first one finds the state as the program starts.
  run = runstate{};
  return 0;
}
