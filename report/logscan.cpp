#include "report/logscan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/numtext.h"
#include "platform/readfile.h"
#include "platform/sysfile.h"
#include "platform/textrules.h"
#include "report/daytraffic.h"
#include "report/inorder.h"
#include "report/logfacts.h"

namespace {

struct session {
  event_time time = 0;  // 0: the log has ended, or the stamp does not convert
  run_kind kind = run_kind::none;
  std::optional<std::uint64_t> unreadable;  // where a start line whose stamp does not convert begins
};

// The facts of the log in log order, chunk after chunk.
class fact_cursor {
 public:
  explicit fact_cursor(in_order<chunk_facts, classifier>& chunks) : chunks_(chunks) {}

  // The facts of the chunk being walked not yet taken; none at the end of
  // the log's text, or where a read of it failed.
  std::span<const piece_fact> rest() {
    while (!chunk_ || at_ == chunk_->facts.size()) {
      if (!next_chunk()) return {};
    }
    return std::span<const piece_fact>(chunk_->facts).subspan(at_);
  }
  // Takes the first `count` of them.
  void take(std::size_t count) { at_ += count; }

  // The chunk of the facts rest() gave.
  const chunk_facts& chunk() const { return *chunk_; }
  // The error of the read that ended the log; 0: none.
  int error() const { return error_; }

 private:
  bool next_chunk() {
    if (ended_) return false;
    if (chunk_) {
      error_ = chunk_->error;
      // Nothing after a failed read was read, nothing after the text's end is text.
      if (error_ != 0 || chunk_->text_ended) {
        ended_ = true;
        return false;
      }
    }
    chunk_ = chunks_.next();
    at_ = 0;
    ended_ = !chunk_;
    return chunk_.has_value();
  }

  in_order<chunk_facts, classifier>& chunks_;
  std::optional<chunk_facts> chunk_;
  std::size_t at_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// The next start line's time and kind; sets `ended` whenever the time is 0.
session next_session(fact_cursor& log, bool& ended) {
  session found;
  for (std::span<const piece_fact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    const auto start = std::find_if(facts.begin(), facts.end(), [](const piece_fact& f) { return f.is_start(); });
    if (start == facts.end()) {
      log.take(facts.size());
      continue;
    }
    // The rest of a start line is no line of its run.
    auto after = start + 1;
    while (after != facts.end() && after->same_piece) ++after;
    log.take(static_cast<std::size_t>(after - facts.begin()));
    switch (start->kind) {
      case fact_kind::export_start: found.kind = run_kind::export_run; break;
      case fact_kind::import_start: found.kind = run_kind::import_run; break;
      case fact_kind::stalled_start: found.unreadable = log.chunk().stalls[start->value]; break;
      default: break;
    }
    found.time = start->kind == fact_kind::stalled_start ? 0 : start->value;
    break;
  }
  if (found.time == 0) ended = true;
  return found;
}

// The counts of the scan, kept apart from the entries, whose names the
// classifying threads read meanwhile: a credit written into an entry takes
// its cache line away from them (a third more time, with ten conferences
// as with thousands).  They go into the table at the end.
struct tally {
  std::int64_t exported = 0;
  std::int64_t imported = 0;
};

// The facts that a run of one kind looks at, what they credit, and how its
// not-found lines are told.
struct run_facts {
  fact_kind end;
  fact_kind count;
  fact_kind missing;
  std::int64_t tally::*counter;
  void (scan_report::*not_found)(std::string_view);
  bool exports;  // its counts are exported ones
};
constexpr run_facts export_facts{fact_kind::export_end, fact_kind::export_count,        fact_kind::export_missing,
                                 &tally::exported,      &scan_report::number_not_found, true};
constexpr run_facts import_facts{fact_kind::import_end, fact_kind::import_count,      fact_kind::import_missing,
                                 &tally::imported,      &scan_report::name_not_found, false};

// Where a taken run's counts go: to the report (its tallies and its
// not-found lines), when it takes the run, and to the ledger's days, when
// they take it.
struct run_takers {
  std::span<tally> tallies;  // empty: not the report's
  scan_report* report = nullptr;
  traffic_by_day* days = nullptr;
};

// Tallies the pieces of one taken run up to its last line; false when the
// log ends first.  A piece has at most one fact of the run's kinds.  A run
// that only the ledger takes, one the report passed over before, also ends
// at the next start line, where the report's seeking stopped.
bool tally_run(fact_cursor& log, const run_takers& to, const run_facts& run) {
  const bool ledger_only = to.report == nullptr;
  for (std::span<const piece_fact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    for (std::size_t i = 0; i < facts.size(); ++i) {
      const piece_fact& fact = facts[i];
      if (fact.kind == run.end) {
        log.take(i + 1);
        return true;
      }
      if (ledger_only && fact.is_start()) {
        log.take(i);
        return true;
      }
      if (fact.kind == run.count) {
        const auto entry = static_cast<std::size_t>(fact.entry);
        const std::int64_t count = log.chunk().count_of(fact);
        if (to.report != nullptr) {
          std::int64_t& counter = to.tallies[entry].*run.counter;
          counter = saturated_sum(counter, count);
        }
        if (to.days != nullptr) to.days->credit(entry, count, run.exports);
      } else if (fact.kind == run.missing && to.report != nullptr) {
        (to.report->*run.not_found)(log.chunk().missing_text(fact));
      }
    }
    log.take(facts.size());
  }
  return false;
}

// Days summed and kept in a list, for the caller to take at the end.
class day_list final : public day_sink {
 public:
  day_list(std::vector<day_traffic>& days, std::size_t entries) : days_(&days), counter_(entries) {}
  void take(const day_traffic& day) override {
    day_traffic summed;
    counter_.sum_day(day, day.credits, summed);
    days_->push_back(std::move(summed));
  }

 private:
  std::vector<day_traffic>* days_;
  day_counter counter_;
};

// Whether another start line follows in the log.
bool start_follows(fact_cursor& log) {
  for (std::span<const piece_fact> facts = log.rest(); !facts.empty(); facts = log.rest()) {
    if (std::any_of(facts.begin(), facts.end(), [](const piece_fact& f) { return f.is_start(); })) return true;
    log.take(facts.size());
  }
  return false;
}

}  // namespace

unsigned scan_threads(const char* setting) {
  if (const std::optional<std::uint32_t> threads = setting_number(setting);
      threads && *threads >= 1 && *threads <= max_scan_threads) {
    return *threads;
  }
  return std::clamp(dos::sys::usable_cpus(), 1u, default_scan_threads);
}

std::uint64_t scan_chunk_bytes(unsigned threads) {
  constexpr std::uint64_t least = std::uint64_t{1} << 18;
  constexpr std::uint64_t most = std::uint64_t{1} << 20;
  constexpr std::uint64_t held = 16 * most;  // the chunks' bytes of all threads at once
  if (threads <= 1) return least;
  return std::clamp(held / threads, least, most);
}

std::size_t scan_block_bytes(unsigned threads) {
  constexpr std::size_t least = std::size_t{1} << 14;
  constexpr std::size_t held = std::size_t{1} << 20;  // the blocks of all threads at once
  constexpr std::size_t page = 4096;                  // whole pages, as the kernel copies them
  return std::clamp(held / std::max(threads, 1u) / page * page, least, dos::read_block);
}

scan_result scan_log(const std::string& log_path, conf_table& table, scan_report& report, event_time last_event,
                     const scan_options& options) {
  scan_result result;
  result.last_event = last_event;
  const dos::opened_file file = dos::open_read(log_path);
  result.log_path = file.path;
  if (std::optional<dos::fault> failure = file.failure()) {
    result.status = scan_status::no_log;
    result.causes.push_back(std::move(*failure));
    return result;
  }

  // Chunk k takes the lines that start in its bytes; the last one those
  // to the text's end, however far the log has grown since it was opened.
  const std::uint64_t chunk_bytes = std::max<std::uint64_t>(options.chunk_bytes, 1);
  const std::uint64_t chunks = std::max<std::uint64_t>((file.size + chunk_bytes - 1) / chunk_bytes, 1);
  const dos::text_set texts = log_texts();
  const int fd = file.fd.get();
  const conf_table& lookups = table;
  const auto classify = [&](std::size_t k, classifier& mine) {
    dos::byte_range range{k * chunk_bytes, k * chunk_bytes + chunk_bytes};
    if (k + 1 == chunks) range.to = dos::byte_range::to_end;
    return classify_chunk(fd, texts, range, lookups, mine, options.maps, options.names, options.block_bytes);
  };
  in_order<chunk_facts, classifier> classified(static_cast<std::size_t>(chunks), options.threads, classify);
  fact_cursor log(classified);
  std::vector<tally> tallies;
  for (const conf_rec& entry : table.entries()) tallies.push_back({entry.exported, entry.imported});

  // The ledger's days take the runs later than its last one, whatever the
  // report takes.
  std::optional<day_list> kept;
  if (options.ledger_after && options.ledger_days == nullptr) kept.emplace(result.days, tallies.size());
  std::optional<traffic_by_day> days;
  if (options.ledger_after) {
    days.emplace(*options.ledger_after,
                 options.ledger_days != nullptr ? *options.ledger_days : static_cast<day_sink&>(*kept));
  }
  const auto ledger_takes = [&](event_time start) { return days && days->takes(start); };

  session current;
  bool ended = false;
  bool header = false;
  for (;;) {
    while (current.time <= result.last_event && !ledger_takes(current.time) && !ended) {
      current = next_session(log, ended);
    }
    if (ended) break;
    const bool reported = current.time > result.last_event;
    if (reported && !header) {
      report.header(current.time);
      header = true;
    }
    run_takers takers;
    if (reported) takers = {tallies, &report, nullptr};
    if (days && days->run_starts(current.time, current.kind)) takers.days = &*days;
    bool complete = true;
    switch (current.kind) {
      case run_kind::export_run: complete = tally_run(log, takers, export_facts); break;
      case run_kind::import_run: complete = tally_run(log, takers, import_facts); break;
      case run_kind::none:
        if (reported) report.no_kind(result.last_event);
        break;
    }
    // A run the report passed over may end with the log.
    if (!complete && reported) break;
    if (reported) result.last_event = current.time;
  }
  if (days) days->finish();
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    table.entries()[i].exported = tallies[i].exported;
    table.entries()[i].imported = tallies[i].imported;
  }
  // A read that failed is never the end of the log: the runs after it
  // were not seen, so none of the scan may be stored.
  if (log.error() != 0) {
    result.status = scan_status::cut_in_run;
    result.causes.push_back({file.path, log.error()});
  } else if (!ended) {
    result.status = scan_status::cut_in_run;
  } else {
    result.status = header ? scan_status::reported : scan_status::nothing_new;
    // Nothing after such a line is ever taken: the sysop must hear of it,
    // unless no run follows it anyway.
    if (current.unreadable && start_follows(log)) {
      // A read that fails here only costs the message its line.
      if (const std::optional<std::uint64_t> ends = dos::line_ends_before(fd, *current.unreadable)) {
        result.stalled_at = *ends + 1;
      }
    }
  }
  return result;
}
