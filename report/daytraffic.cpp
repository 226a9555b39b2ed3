#include "report/daytraffic.h"

#include "platform/textrules.h"

bool traffic_by_day::run_starts(event_time start, run_kind kind) {
  if (!takes(start)) return false;
  // The zone's offset as the memo knows it, asked of the system once a day.
  const std::int64_t local = std::int64_t{start} + zones_.at(start).east;
  const std::int64_t day_number = day_of(local);
  if (days_.empty() || days_.back().local_day != day_number) {
    if (!iso_text(start)) {
      // A day that cannot be written is not guessed: the ledger ends before
      // it, and takes no later run.
      after_ = ~event_time{0};
      return false;
    }
    close_day();
    day_traffic day;
    if (!days_.empty()) {
      day.from = days_.back().to;
    } else if (after_ != 0) {
      day.from = after_;
    }
    day.local_day = day_number;
    days_.push_back(std::move(day));
  }
  day_traffic& day = days_.back();
  day.to = start;
  if (kind == run_kind::export_run) ++day.export_runs;
  if (kind == run_kind::import_run) ++day.import_runs;
  after_ = start;
  return true;
}

std::int64_t& traffic_by_day::slot(std::size_t entry, bool exported) {
  entry_traffic& credit = credits_[entry];
  if (!marked_[entry]) {
    marked_[entry] = true;
    credit.entry = static_cast<std::uint32_t>(entry);
    touched_.push_back(credit.entry);
  }
  return exported ? credit.exported : credit.imported;
}

void traffic_by_day::credit_export(std::size_t entry, std::int64_t count) {
  std::int64_t& counter = slot(entry, true);
  counter = saturated_sum(counter, count);
}

void traffic_by_day::credit_import(std::size_t entry, std::int64_t count) {
  std::int64_t& counter = slot(entry, false);
  counter = saturated_sum(counter, count);
}

void traffic_by_day::close_day() {
  if (days_.empty()) return;
  std::vector<entry_traffic>& counts = days_.back().counts;
  counts.reserve(touched_.size());
  for (const std::uint32_t entry : touched_) {
    entry_traffic& credit = credits_[entry];
    if (credit.exported != 0 || credit.imported != 0) counts.push_back(credit);
    credit = {};
    marked_[entry] = false;
  }
  touched_.clear();
}

std::vector<day_traffic> traffic_by_day::finish() {
  close_day();
  return std::move(days_);
}
