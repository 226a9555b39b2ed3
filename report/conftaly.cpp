// CONFTALY's run driver: it owns the run's state, calls each phase once and
// alone decides how the run ends.
#include "report/conftaly.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/turns.h"
#include "platform/console.h"
#include "report/errmsg.h"
#include "report/ledger.h"
#include "report/loadconf.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"

namespace {

void tellcauses(std::span<const dos::fault> causes) {
  for (const dos::fault& cause : causes) console::tellcause(programname, cause);
}

// A delivered report's rows for the ledger, and where its period begins.
struct ledgerentry {
  std::optional<std::string> rows;  // none: the period has no local time to write
  eventtime from = 0;
  eventtime to = 0;
};

// Ends the run with `status` once the output is written whole.  Only then
// does `nexthist`, the history file's next content when it is ready, take
// the old one's place: a report that was not delivered leaves the history
// where it was, so that the next run reports the same gateway runs.  The
// ledger's rows go in just before, and are taken back when the history
// cannot follow: a period is in the ledger only with its report delivered
// and its history stored.
int endrun(int exitstatus, dos::replacement* nexthist = nullptr, const ledgerentry* entry = nullptr) {
  if (!console::deliver()) {
    errmsg(msg::output);
    return status(msg::output);
  }
  const bool storing = nexthist != nullptr && nexthist->sealed();
  ledger book;
  ledgerresult added;
  if (storing && entry != nullptr) added = book.append(entry->rows, entry->from, entry->to);
  const bool refused = added.outcome == ledgeroutcome::refused;
  if (refused) errmsg(msg::ledgerwrite);
  for (const std::string& note : added.notes) console::tell(programname, note);
  if (refused && added.cause) console::tellcause(programname, *added.cause);
  if (storing && !nexthist->commit()) {
    errmsg(msg::histstore);
    console::tellcause(programname, *nexthist->failure());
    if (const std::optional<dos::fault> failure = book.takeback()) console::tellcause(programname, *failure);
    return status(msg::histstore);
  }
  return refused ? status(msg::ledgerwrite) : exitstatus;
}

// Ends the run with a fatal message and its number as the status, its
// cause, when there is one, on standard error.
int fatal(msg code, std::span<const dos::fault> causes = {}, dos::replacement* nexthist = nullptr,
          eventtime lastcaptured = 0) {
  errmsg(code, lastcaptured);
  tellcauses(causes);
  return endrun(status(code), nexthist);
}

int fatal(msg code, const std::optional<dos::fault>& cause) {
  return cause ? fatal(code, std::span(&*cause, 1)) : fatal(code);
}

// Waits for this run's turn in the working directory, as long as the
// environment allows.
turn taketurn() { return waitturn(turnwait(std::getenv(turnwaitsetting))); }

// Ends the run when another one held the directory for the whole wait;
// none when the turn came.
std::optional<int> missedturn(const turn& mine) {
  if (!mine.missed) return std::nullopt;
  errmsg(msg::turnmissed);
  console::tell(programname, *mine.missed);
  return endrun(status(msg::turnmissed));
}

int setup() {
  dos::textreader in = console::input();
  const setupanswers answers = askdirs(in);
  if (answers.failure) return fatal(*answers.failure, answers.cause);
  // The dialogue waits for the sysop without the lock: the nightly run
  // goes on meanwhile.  Only the write takes a turn.
  const turn mine = taketurn();
  if (const std::optional<int> missed = missedturn(mine)) return *missed;
  if (const setupend end = writedirs(answers); end.failure) return fatal(*end.failure, end.cause);
  return endrun(0);
}

int report(const runopts& opts) {
  const turn mine = taketurn();
  if (const std::optional<int> missed = missedturn(mine)) return *missed;
  const dirsread dirs = loaddirs();
  if (!dirs.paths) return fatal(msg::dirmissing, dirs.failure);
  tableload load = loadconf(*dirs.paths, opts.emailconf);
  for (msg code : load.messages) errmsg(code);
  if (!load.table) return fatal(msg::loadconf, load.causes);
  tellcauses(load.causes);
  conftable& table = *load.table;

  const histvalue history = readhist();
  reportprinter printer(opts);
  const scanresult scan = scanlog(dirs.paths->logpath, table, printer, history.value,
                                  scanoptions{.threads = scanthreads(std::getenv(threadssetting))});
  // A log that cannot be opened is told alone: the history file does not matter then.
  if (scan.status == scanstatus::nolog) return fatal(msg::logload, scan.causes);
  if (history.failure) console::tellcause(programname, *history.failure);
  // The runs taken were never reported whole: the history file keeps its value.
  if (scan.status == scanstatus::cutinrun) return fatal(msg::logprocess, scan.causes);
  tellcauses(scan.causes);
  if (scan.stalledat != 0) {
    console::tell(programname, scan.logpath + ": line " + std::to_string(scan.stalledat) +
                                   ": start line whose time stamp cannot be read; no later gateway run is reported");
  }
  // The next history is made ready before the report, which then tells
  // whether it will be stored, and put in place only once the report is out.
  dos::replacement nexthist;
  if (const std::optional<dos::fault> failure = preparehist(scan.lastevent, nexthist)) {
    errmsg(msg::histwrite);
    // A history file that could be neither read nor written is told once.
    if (failure != history.failure) console::tellcause(programname, *failure);
  }
  if (scan.status == scanstatus::nothingnew) return fatal(msg::noevents, {}, &nexthist, scan.lastevent);
  // Made before the table is sorted, in the table's own order.
  std::optional<ledgerentry> entry;
  if (opts.ledger) {
    entry = ledgerentry{ledgerrows(table, history.value, scan.lastevent), history.value, scan.lastevent};
  }
  printtable(table, opts);
  return endrun(0, &nexthist, entry ? &*entry : nullptr);
}

// Message 9, and on standard error what was wrong.
int badline(std::span<const std::string> hints) {
  errmsg(msg::cmdline);
  for (const std::string& hint : hints) console::tell(programname, hint);
  return endrun(status(msg::cmdline));
}

}  // namespace

int conftaly(std::span<const std::string_view> args) {
  if (args.empty()) {
    usage();
    return endrun(0);
  }
  std::vector<std::string_view> sorted(args.begin(), args.end());
  sortargs(sorted);
  cmdline line = parseargs(sorted);
  switch (line.mode) {
    case runmode::badline: return badline(line.hints);
    case runmode::help: usage(); return endrun(0);
    case runmode::version: console::outf("%s %s\n", programname, version); return endrun(0);
    case runmode::setup: return setup();
    case runmode::report: break;
  }
  if (line.opts.emailconf == 0) {
    line.hints.push_back(emailhint(line.emailarg));
    return badline(line.hints);
  }
  return report(line.opts);
}
