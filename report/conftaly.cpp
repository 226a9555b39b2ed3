// CONFTALY's run driver: it owns the run's state, calls each phase once and
// alone decides how the run ends.
#include "report/conftaly.h"

#include <optional>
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

// Ends the run with `status` once the output is written.  When it cannot
// be, the history file goes back to `histbefore`, the value before this
// run stored its own, so that the next run reports the same gateway runs.
int endrun(int exitstatus, std::optional<eventtime> histbefore = std::nullopt) {
  if (console::flush()) return exitstatus;
  errmsg(msg::output);
  if (histbefore) writehist(*histbefore);
  return status(msg::output);
}

// Ends the run with a fatal message and its number as the status.
int fatal(msg code, std::optional<eventtime> histbefore = std::nullopt, eventtime lastcaptured = 0) {
  errmsg(code, lastcaptured);
  return endrun(status(code), histbefore);
}

int setup() {
  dos::textreader in = console::input();
  if (const std::optional<msg> failure = setupdirs(in)) return fatal(*failure);
  return endrun(0);
}

int report(const runopts& opts) {
  const std::optional<dirpaths> paths = loaddirs();
  if (!paths) return fatal(msg::dirmissing);
  tableload load = loadconf(*paths, opts.emailconf);
  for (msg code : load.messages) errmsg(code);
  if (!load.table) return fatal(msg::loadconf);
  conftable& table = *load.table;

  reportprinter printer(opts);
  const scanresult scan = scanlog(paths->logpath, table, printer);
  if (scan.status == scanstatus::nolog) return fatal(msg::logload);
  // The runs taken were never reported whole: the history file keeps its value.
  if (scan.status == scanstatus::cutinrun) return fatal(msg::logprocess);
  std::optional<eventtime> histbefore;
  if (writehist(scan.lastevent)) {
    histbefore = scan.before;
  } else {
    errmsg(msg::histwrite);
  }
  if (scan.status == scanstatus::nothingnew) return fatal(msg::noevents, histbefore, scan.lastevent);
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
