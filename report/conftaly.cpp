// CONFTALY's run driver: it owns the run's state, calls each phase once and
// alone decides how the run ends.
#include "report/conftaly.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "history/history.h"
#include "platform/console.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"

namespace {

void tellcauses(std::span<const dos::fault> causes) {
  for (const dos::fault& cause : causes) console::tellcause(programname, cause);
}

// Ends the run with `status` once the output is written.  When it cannot
// be, the history file goes back to `histbefore`, the value before this
// run stored its own, so that the next run reports the same gateway runs
// (0, and so every run, when the file could not be read).
int endrun(int exitstatus, std::optional<eventtime> histbefore = std::nullopt) {
  if (console::flush()) return exitstatus;
  errmsg(msg::output);
  if (histbefore) {
    if (const std::optional<dos::fault> failure = writehist(*histbefore)) console::tellcause(programname, *failure);
  }
  return status(msg::output);
}

// Ends the run with a fatal message and its number as the status, its
// cause, when there is one, on standard error.
int fatal(msg code, std::span<const dos::fault> causes = {}, std::optional<eventtime> histbefore = std::nullopt,
          eventtime lastcaptured = 0) {
  errmsg(code, lastcaptured);
  tellcauses(causes);
  return endrun(status(code), histbefore);
}

int fatal(msg code, const std::optional<dos::fault>& cause) {
  return cause ? fatal(code, std::span(&*cause, 1)) : fatal(code);
}

int setup() {
  dos::textreader in = console::input();
  if (const setupend end = setupdirs(in); end.failure) return fatal(*end.failure, end.cause);
  return endrun(0);
}

int report(const runopts& opts) {
  const dirsread dirs = loaddirs();
  if (!dirs.paths) return fatal(msg::dirmissing, dirs.failure);
  tableload load = loadconf(*dirs.paths, opts.emailconf);
  for (msg code : load.messages) errmsg(code);
  if (!load.table) return fatal(msg::loadconf, load.causes);
  tellcauses(load.causes);
  conftable& table = *load.table;

  reportprinter printer(opts);
  const scanresult scan = scanlog(dirs.paths->logpath, table, printer);
  if (scan.status == scanstatus::nolog) return fatal(msg::logload, scan.causes);
  // The runs taken were never reported whole: the history file keeps its value.
  if (scan.status == scanstatus::cutinrun) return fatal(msg::logprocess, scan.causes);
  tellcauses(scan.causes);
  std::optional<eventtime> histbefore;
  if (const std::optional<dos::fault> failure = writehist(scan.lastevent)) {
    errmsg(msg::histwrite);
    // A history file that could be neither read nor written is told once.
    const auto told = [&](const dos::fault& cause) {
      return cause.path == failure->path && cause.error == failure->error;
    };
    if (std::none_of(scan.causes.begin(), scan.causes.end(), told)) console::tellcause(programname, *failure);
  } else {
    histbefore = scan.before;
  }
  if (scan.status == scanstatus::nothingnew) return fatal(msg::noevents, {}, histbefore, scan.lastevent);
  printtable(table, opts);
  return endrun(0, histbefore);
}

}  // namespace

int conftaly(std::span<const std::string_view> args) {
  if (args.empty()) {
    usage();
    return endrun(0);
  }
  std::vector<std::string_view> sorted(args.begin(), args.end());
  sortargs(sorted);
  const std::optional<cmdline> line = parseargs(sorted);
  if (!line) return fatal(msg::cmdline);
  if (line->mode == runmode::setup) return setup();
  if (line->opts.emailconf == 0) return fatal(msg::cmdline);
  return report(line->opts);
}
