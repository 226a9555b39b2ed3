// The ledger conftaly.csv: with -t, what each delivered report counted, so
// that the board's traffic can be drawn over weeks and years (talychart).
// A CSV file (RFC 4180, UTF-8, CR LF):
//
//   from,to,number,conference,exported,imported
//
// one row for each conference with a nonzero count in a report, `from` and
// `to` the period it covers as ISO 8601 local times with their offset.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/dosfile.h"
#include "report/conftable.h"

// The rows of one report of `table`, the period from `from` (the last
// gateway run captured before) to `to` (the last one taken); none when a
// time has no local text.
std::optional<std::string> ledger_rows(const conf_table& table, event_time from, event_time to);

enum class ledger_outcome {
  appended,
  setback,  // the report begins before the ledger's last period ends: nothing appended
  refused,  // the ledger is not of this form, or could not be written: nothing appended
};

struct ledger_result {
  ledger_outcome outcome = ledger_outcome::appended;
  // What standard error tells: a torn last line cut, a set-back, a refusal.
  std::vector<std::string> notes;
  std::optional<dos::fault> cause;  // the call that failed
};

// The ledger of the working directory, for one report's rows.
class ledger {
 public:
  // Appends `rows`, those of a report of the period from `from` to `to`,
  // as one synced write, after cutting a torn last line; an empty ledger
  // gets the header first.  Rows of a last report that began at `from` too
  // (a run stopped before its history was stored) are replaced.  No rows
  // touch nothing; rows that could not be made (none) are refused.
  ledger_result append(const std::optional<std::string>& rows, event_time from, event_time to);
  // Takes the appended rows back (the history could not be stored); none
  // when done, else why not.
  std::optional<dos::fault> take_back();

 private:
  dos::growing_file file_;
  std::uint64_t before_ = 0;
  bool appended_ = false;
};
