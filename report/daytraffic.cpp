#include "report/daytraffic.h"

#include <utility>

#include "history/localclock.h"
#include "platform/textrules.h"

day_traffic runs_of(const day_traffic& day) {
  return {day.from, day.to, day.local_day, day.export_runs, day.import_runs, {}, {}};
}

void day_counter::sum(std::span<const count_credit> credits, std::vector<entry_traffic>& counts) {
  for (const count_credit& credit : credits) {
    entry_traffic& sum = sums_[credit.entry];
    if (!marked_[credit.entry]) {
      marked_[credit.entry] = true;
      sum.entry = credit.entry;
      touched_.push_back(credit.entry);
    }
    std::int64_t& counter = credit.exported ? sum.exported : sum.imported;
    counter = saturated_sum(counter, credit.count);
  }
  counts.clear();
  for (const std::uint32_t entry : touched_) {
    entry_traffic& sum = sums_[entry];
    if (sum.exported != 0 || sum.imported != 0) counts.push_back(sum);
    sum = {};
    marked_[entry] = false;
  }
  touched_.clear();
}

void day_counter::sum_day(const day_traffic& day, std::span<const count_credit> credits, day_traffic& summed) {
  std::vector<entry_traffic> counts = std::move(summed.counts);
  summed = runs_of(day);
  sum(credits, counts);
  summed.counts = std::move(counts);
}

bool traffic_by_day::run_starts(event_time start, run_kind kind) {
  if (!takes(start)) return false;
  // The zone's offset as the memo knows it, asked of the system once a day.
  const std::int64_t local = std::int64_t{start} + zones_.at(start).east;
  const std::int64_t day_number = day_of(local);
  if (!is_open_ || open_.local_day != day_number) {
    if (!local_clock(start)) {
      // A day whose local time cannot be told (nor written) is not
      // guessed: the ledger ends before it, and takes no later run.
      after_ = ~event_time{0};
      return false;
    }
    close_day();
    // The credits keep their room from day to day.
    open_ = {std::nullopt, 0, day_number, 0, 0, {}, std::move(open_.credits)};
    // The last run taken before, the day before's last one after the first.
    if (after_ != 0) open_.from = after_;
    is_open_ = true;
  }
  day_traffic& day = open_;
  day.to = start;
  if (kind == run_kind::export_run) ++day.export_runs;
  if (kind == run_kind::import_run) ++day.import_runs;
  after_ = start;
  return true;
}

void traffic_by_day::close_day() {
  if (!is_open_) return;
  sink_->take(open_);
  open_.credits.clear();
  is_open_ = false;
}

void traffic_by_day::finish() { close_day(); }
