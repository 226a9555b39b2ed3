// The traffic of the gateway runs that the ledger takes, by the local day
// each run started on: what every conference exported and imported that
// day, and how many runs of each kind started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/history.h"

// One conference's counts on one day; `entry` indexes the conference table.
struct entry_traffic {
  std::uint32_t entry = 0;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
};

// The runs of one local day that the ledger takes, from after `from` (the
// last run held before them, or the start of the report; none when
// nothing was) up to `to`, the start of the day's last one.
struct day_traffic {
  std::optional<event_time> from;
  event_time to = 0;
  std::int64_t local_day = 0;  // days from 1970-01-01 to the local date
  std::uint32_t export_runs = 0;
  std::uint32_t import_runs = 0;
  std::vector<entry_traffic> counts;  // in the order of their first count that day, nonzero only
};

// The kind a gateway run's start line names.
enum class run_kind { none, export_run, import_run };

// Takes the gateway runs later than `after`, in the order the scan meets
// them; a run no later than the last one taken is not taken.
class traffic_by_day {
 public:
  traffic_by_day(std::size_t entries, event_time after) : after_(after), credits_(entries), marked_(entries) {}

  // Whether a run starting at `start` is taken.
  bool takes(event_time start) const { return start > after_; }
  // A taken run begins; false when its local day cannot be told (it is not
  // taken then, and no later one is).
  bool run_starts(event_time start, run_kind kind);
  void credit_export(std::size_t entry, std::int64_t count);
  void credit_import(std::size_t entry, std::int64_t count);
  // The days taken, the last one closed.
  std::vector<day_traffic> finish();

 private:
  void close_day();
  std::int64_t& slot(std::size_t entry, bool exported);

  event_time after_;  // the last run taken, else the one given
  std::vector<day_traffic> days_;
  zone_memo zones_;
  // The open day's counts, by entry, and the entries it touched.
  std::vector<entry_traffic> credits_;
  std::vector<bool> marked_;
  std::vector<std::uint32_t> touched_;
};
