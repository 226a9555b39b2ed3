// The ledger conftaly.csv: with -t, the board's traffic by the local day of
// each gateway run, so that it can be drawn over weeks and years
// (talychart).  A CSV file (RFC 4180, UTF-8, CR LF):
//
//   from,to,number,conference,exported,imported,export_runs,import_runs
//
// For each day with gateway runs, one row for each conference with a
// nonzero count that day (in the order the log first counts them), then the day's own row, which leaves number,
// conference and the counts empty and gives how many export and import
// runs started that day.  All of a day's rows share `from`, the last run
// the ledger held before (empty when the log shows none), and `to`, the
// start of the day's last run: ISO 8601 local times with their offset.
// The days between a `from` and its `to` were covered and had no run.
//
// A ledger of 1.20 (header of the first six fields, one row per report and
// conference for the report's period) is read and appended to as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/ledgerfile.h"
#include "platform/fault.h"
#include "platform/growingfile.h"
#include "report/conftable.h"
#include "report/daytraffic.h"
#include "report/ledgerstream.h"

// What the ledger held when a run looked at it.
struct ledger_look {
  bool usable = true;  // false: refused, and nothing is ever written to it
  // The start of the last gateway run it holds; none: it holds none.
  std::optional<event_time> last_run;
  std::vector<std::string> notes;   // why it was refused
  std::optional<dos::fault> cause;  // the call that failed
};

struct ledger_result {
  bool appended = true;  // false: refused, or the write failed
  // What standard error tells: a torn last line cut, why nothing was added.
  std::vector<std::string> notes;
  std::optional<dos::fault> cause;  // the call that failed
};

// The ledger of the working directory.
class ledger {
 public:
  // Opens the ledger, when there is one, and reads back the end of its
  // whole rows: it writes nothing.
  ledger_look read_back();
  // When the ledger holds nothing yet (there is none, or it is empty), a
  // sink that writes the rows of the days it is handed into the new ledger
  // beside it, put in place by append(); else none, and the days wait for
  // append().  `threads`: the threads of their own that make the rows.
  // Only after a read_back that found it usable.
  day_sink* stream_rows(const conf_table& table, unsigned threads);
  // Appends the rows of `days`, synced, after taking away a
  // torn last line and the rows of a day whose own row is missing (a write
  // cut short); an empty ledger gets its header first.  Rows streamed
  // instead are put in place.  No days touch nothing.  Only after a
  // read_back that found it usable.
  ledger_result append(std::span<const day_traffic> days, const conf_table& table);
  // Whether there are days to append: `days`, or days streamed.
  bool has_days(std::span<const day_traffic> days) const { return !days.empty() || (stream_ && stream_->holds_days()); }
  // Takes the appended rows back (the history could not be stored); none
  // when done, else why not.
  std::optional<dos::fault> take_back();

 private:
  ledger_result put_stream_in_place();

  dos::growing_file file_;
  std::optional<ledger_stream> stream_;
  bool opened_ = false;
  std::uint64_t whole_ = 0;  // where its whole rows end
  std::string cut_note_;     // what is taken away there, when the file goes on after it
  bool needs_header_ = true;
  std::string_view line_end_ = ledger_line_end;  // the header's own
  std::uint64_t before_ = 0;
  bool appended_ = false;
};
