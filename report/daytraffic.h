// The traffic of the gateway runs that the ledger takes, by the local day
// each run started on: what every conference exported and imported that
// day, and how many runs of each kind started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "history/history.h"

// One conference's counts on one day; `entry` indexes the conference table.
struct entry_traffic {
  std::uint32_t entry = 0;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
};

// One count line's count, as the scan hands it over.
struct count_credit {
  std::uint32_t entry = 0;
  bool exported = false;  // else imported
  std::int64_t count = 0;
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
  // As the scan hands a day over, its counts are each count line's, in log
  // order, until they are summed (day_counter).
  std::vector<count_credit> credits;
};

// The day's own fields, without its counts.
day_traffic runs_of(const day_traffic& day);

// Sums count lines' counts by conference.  It holds a slot for each entry
// of the table: one for each thread that sums.
class day_counter {
 public:
  explicit day_counter(std::size_t entries) : sums_(entries), marked_(entries) {}
  // Each conference's sum of `credits` in `counts`, in the order of its
  // first credit, nonzero only.
  void sum(std::span<const count_credit> credits, std::vector<entry_traffic>& counts);
  // `day`'s own fields into `summed`, with the sums of `credits` (the
  // day's, or those kept apart for it) as its counts, in the room its
  // counts had.
  void sum_day(const day_traffic& day, std::span<const count_credit> credits, day_traffic& summed);

 private:
  std::vector<entry_traffic> sums_;
  std::vector<bool> marked_;
  std::vector<std::uint32_t> touched_;
};

// Where the days go, each as soon as it is closed, in the order of the
// log, with its credits and no counts: the scan hands them over as they
// come, which costs it no look-up in a table of every conference.  The day
// is valid during the call only.
class day_sink {
 public:
  virtual void take(const day_traffic& day) = 0;

 protected:
  ~day_sink() = default;
};

// The kind a gateway run's start line names.
enum class run_kind { none, export_run, import_run };

// Takes the gateway runs later than `after`, in the order the scan meets
// them, and hands each day to `sink` when a run of a later day starts or
// the scan finishes; a run no later than the last one taken is not taken.
class traffic_by_day {
 public:
  traffic_by_day(event_time after, day_sink& sink) : after_(after), sink_(&sink) {}

  // Whether a run starting at `start` is taken.
  bool takes(event_time start) const { return start > after_; }
  // A taken run begins; false when its local day cannot be told (it is not
  // taken then, and no later one is).
  bool run_starts(event_time start, run_kind kind);
  // A count of the last run taken, exported or imported.
  void credit(std::size_t entry, std::int64_t count, bool exported) {
    open_.credits.push_back({static_cast<std::uint32_t>(entry), exported, count});
  }
  // Closes the last day.
  void finish();

 private:
  void close_day();

  event_time after_;  // the last run taken, else the one given
  day_sink* sink_;
  bool is_open_ = false;
  day_traffic open_;  // the day of the last run taken, when open
  zone_memo zones_;
};
