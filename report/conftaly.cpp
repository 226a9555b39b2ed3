// CONFTALY's run driver: it owns the run's state, calls each phase once and
// alone decides how the run ends.
#include "report/conftaly.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/console.h"
#include "platform/dirlock.h"
#include "platform/fault.h"
#include "platform/replacement.h"
#include "platform/textreader.h"
#include "report/errmsg.h"
#include "report/ledger.h"
#include "report/loadconf.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"
#include "report/silence.h"

namespace {

// The most threads that make a new ledger's rows: beyond them its writes,
// one after another, set the pace.
constexpr unsigned max_row_threads = 4;

void tell_causes(std::span<const dos::fault> causes) {
  for (const dos::fault& cause : causes) console::tell_cause(program_name, cause);
}

// The ledger as the run found it, and the days of gateway runs it takes.
struct ledger_step {
  ledger& book;
  const ledger_look& look;
  std::span<const day_traffic> days;
  const conf_table& table;
};

// Adds the days to the ledger; whether they were refused (message 21).
bool add_to_ledger(const ledger_step& step) {
  if (!step.book.has_days(step.days)) return false;
  ledger_result added;
  if (step.look.usable) {
    added = step.book.append(step.days, step.table);
  } else {
    added = {false, step.look.notes, step.look.cause};
  }
  if (!added.appended) err_msg(msg::ledger_write);
  for (const std::string& note : added.notes) console::tell(program_name, note);
  if (!added.appended && added.cause) console::tell_cause(program_name, *added.cause);
  return !added.appended;
}

// Writes the run's output out; false, after message 14, when it could not
// be written whole.
bool deliver() {
  if (console::deliver()) return true;
  err_msg(msg::output);
  return false;
}

// Ends a run that stores nothing: `exit_status` once its output is out.
int end_run(int exit_status) { return deliver() ? exit_status : status(msg::output); }

// Ends a failed run, which stores nothing, with message `code` and its
// number as the status, its causes, when there are any, on standard error.
int fail(msg code, std::span<const dos::fault> causes = {}) {
  err_msg(code);
  tell_causes(causes);
  return end_run(status(code));
}

int fail(msg code, const std::optional<dos::fault>& cause) {
  return cause ? fail(code, std::span(&*cause, 1)) : fail(code);
}

// Stores what a delivered report stands for: the ledger's rows (with -t),
// then `next_hist`, the history file's next content, when it is ready.  The
// rows are taken back when the history cannot follow: rows are in the
// ledger only with their report delivered and its history stored.  Gives
// the run's status: `exit_status` when all is stored.
int commit(int exit_status, dos::replacement& next_hist, const ledger_step* step) {
  if (!next_hist.sealed()) return exit_status;  // message 8 was told
  const bool refused = step != nullptr && add_to_ledger(*step);
  if (!next_hist.commit()) {
    err_msg(msg::hist_store);
    console::tell_cause(program_name, *next_hist.failure());
    if (step != nullptr) {
      if (const std::optional<dos::fault> failure = step->book.take_back()) console::tell_cause(program_name, *failure);
    }
    return status(msg::hist_store);
  }
  return refused ? status(msg::ledger_write) : exit_status;
}

// Ends a report run: its output delivered, and only then committed.  A
// report that was not delivered leaves the ledger and the history where
// they were, so that the next run reports the same gateway runs.
int deliver_and_commit(int exit_status, dos::replacement& next_hist, const ledger_step* step) {
  if (!deliver()) return status(msg::output);
  return commit(exit_status, next_hist, step);
}

// Tells on standard error when the ledger and the history part: the
// ledger takes the runs after its own last one all the same.
void tell_ledger_lag(event_time ledger_last, event_time hist_last, const scan_result& scan) {
  const std::string ledger_text = iso_text(ledger_last).value_or("?");
  const std::string hist_text = iso_text(hist_last).value_or("?");
  if (hist_last < ledger_last && scan.status == scan_status::reported) {
    console::tell(program_name, std::string(ledger_name) + ": this report begins at " + hist_text +
                                    ", before the ledger's last gateway run at " + ledger_text +
                                    "; only the runs after that are added");
  } else if (ledger_last < hist_last && !scan.days.empty()) {
    console::tell(program_name, std::string(ledger_name) + ": its last gateway run at " + ledger_text +
                                    " is before this report begins at " + hist_text +
                                    "; the runs missing in between are added too");
  }
}

// Waits for this run's turn in the working directory, as long as the
// environment allows; says so when there is no lock to wait for.
turn take_turn() {
  turn mine = wait_turn(turn_wait(std::getenv(turn_wait_setting)));
  if (mine.unlocked) console::tell(program_name, *mine.unlocked);
  return mine;
}

// Ends the run when another one held the directory for the whole wait;
// none when the turn came.
std::optional<int> missed_turn(const turn& mine) {
  if (!mine.missed) return std::nullopt;
  err_msg(msg::turn_missed);
  console::tell(program_name, *mine.missed);
  return end_run(status(msg::turn_missed));
}

int setup() {
  dos::text_reader in = console::input();
  const setup_answers answers = ask_dirs(in);
  if (answers.failure) return fail(*answers.failure, answers.cause);
  // The dialogue waits for the sysop without the lock: the nightly run
  // goes on meanwhile.  Only the write takes a turn.
  const turn mine = take_turn();
  if (const std::optional<int> missed = missed_turn(mine)) return *missed;
  if (const setup_end end = write_dirs(answers); end.failure) return fail(*end.failure, end.cause);
  return end_run(0);
}

int report(const run_opts& opts) {
  const turn mine = take_turn();
  if (const std::optional<int> missed = missed_turn(mine)) return *missed;
  const dirs_read dirs = load_dirs();
  if (!dirs.paths) return fail(msg::dir_missing, dirs.failure);
  // A history that is there but unreadable says nothing of where the last
  // report ended: the run ends before it reports anything.
  const hist_value history = read_hist();
  if (history.failure) return fail(msg::hist_read, history.failure);
  table_load load = load_conf(*dirs.paths, opts.email_conf);
  for (msg code : load.messages) err_msg(code);
  if (!load.table) return fail(msg::load_conf, load.causes);
  tell_causes(load.causes);
  conf_table& table = *load.table;

  // The ledger takes the runs after the last one it holds, whatever the
  // history says; a new one, those of the report.
  ledger book;
  ledger_look look;
  if (opts.ledger) look = book.read_back();
  std::optional<event_time> ledger_after;
  if (opts.ledger) ledger_after = look.usable ? look.last_run.value_or(history.value) : history.value;
  const unsigned threads = scan_threads(std::getenv(threads_setting));
  // A new ledger's rows are made and written while the scan goes on, on a
  // quarter of the threads (four at the most), taken from the scan's: its
  // walk sets the pace with many threads, and more threads than CPUs slow
  // it.  An existing ledger's rows wait for the report.
  const unsigned row_threads = std::min(threads / 4, max_row_threads);
  day_sink* const streamed = opts.ledger && look.usable ? book.stream_rows(table, row_threads) : nullptr;
  const unsigned scanning = streamed != nullptr ? threads - row_threads : threads;
  report_printer printer(opts, lacking_route(std::getenv(lacking_setting)));
  const scan_result scan = scan_log(dirs.paths->log_path, table, printer, history.value,
                                    scan_options{.threads = scanning,
                                                 .chunk_bytes = scan_chunk_bytes(scanning),
                                                 .block_bytes = scan_block_bytes(scanning),
                                                 .ledger_after = ledger_after,
                                                 .ledger_days = streamed});
  // A log that cannot be opened is told alone: the history file does not matter then.
  if (scan.status == scan_status::no_log) return fail(msg::log_load, scan.causes);
  // The runs taken were never reported whole: the history file keeps its value.
  if (scan.status == scan_status::cut_in_run) return fail(msg::log_process, scan.causes);
  tell_causes(scan.causes);
  if (scan.stalled_at != 0) {
    console::tell(program_name, scan.log_path + ": line " + std::to_string(scan.stalled_at) +
                                    ": start line whose time stamp cannot be read; no later gateway run is reported");
  }
  const std::uint32_t silence = silence_days(std::getenv(silence_setting));
  if (const std::optional<std::string> alarm = silence_alarm(silence, scan.last_event, std::time(nullptr))) {
    console::tell(program_name, *alarm);
  }
  // The next history is made ready before the report, which then tells
  // whether it will be stored, and put in place only once the report is out.
  dos::replacement next_hist;
  if (const std::optional<dos::fault> failure = prepare_hist(scan.last_event, next_hist)) {
    err_msg(msg::hist_write);
    console::tell_cause(program_name, *failure);
  }
  const ledger_step step{book, look, scan.days, table};
  const ledger_step* const keeping = opts.ledger ? &step : nullptr;
  if (opts.ledger && look.usable && look.last_run) tell_ledger_lag(*look.last_run, history.value, scan);
  // No new gateway run: message 11 ends the run, which still stores the
  // history and the days the ledger lacks.
  if (scan.status == scan_status::nothing_new) {
    err_msg(msg::no_events, scan.last_event);
    return deliver_and_commit(status(msg::no_events), next_hist, keeping);
  }
  print_table(table, opts);
  return deliver_and_commit(0, next_hist, keeping);
}

// Message 9, and on standard error what was wrong.
int bad_line(std::span<const std::string> hints) {
  err_msg(msg::cmd_line);
  for (const std::string& hint : hints) console::tell(program_name, hint);
  return end_run(status(msg::cmd_line));
}

}  // namespace

int conftaly(std::span<const std::string_view> args) {
  if (args.empty()) {
    usage();
    return end_run(0);
  }
  std::vector<std::string_view> sorted(args.begin(), args.end());
  sort_args(sorted);
  cmd_line line = parse_args(sorted);
  switch (line.mode) {
    case run_mode::bad_line: return bad_line(line.hints);
    case run_mode::help: help(); return end_run(0);
    case run_mode::version: console::out_f("%s %s\n", program_name, version); return end_run(0);
    case run_mode::setup: return setup();
    case run_mode::report: break;
  }
  if (line.opts.email_conf == 0) {
    line.hints.push_back(email_hint(line.email_arg));
    return bad_line(line.hints);
  }
  return report(line.opts);
}
