// The rows of a ledger that this run makes anew: written beside it while
// the scan goes on, each day as it closes, and put in place only once the
// report is out (ledger.h).  A first run over years of log writes hundreds
// of megabytes of rows: made meanwhile, on threads of their own, they cost
// the run a fraction of what they would after the scan, and no day waits
// long in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fault.h"
#include "platform/replacement.h"
#include "report/conftable.h"
#include "report/daytraffic.h"
#include "report/ledgerrows.h"

class ledger_stream final : public day_sink {
 public:
  // The rows made on `threads` threads of their own, written in the days'
  // order; with none, by take() itself.
  ledger_stream(const conf_table& table, unsigned threads);
  ledger_stream(const ledger_stream&) = delete;
  ledger_stream& operator=(const ledger_stream&) = delete;
  ~ledger_stream();

  // Makes the scratch file beside the ledger `dos_path` and writes the
  // header; false when it cannot be made.
  bool create(std::string_view dos_path);
  void take(const day_traffic& day) override;
  // Writes the last rows and seals the scratch file: whether every row is
  // safe on disk.  Only after the scan has handed over its last day.
  bool seal();
  // Whether a day came.
  bool holds_days() const { return days_ != 0; }
  // Renames the sealed file onto the ledger.
  bool commit() { return file_.commit(); }
  const std::optional<dos::fault>& failure() const { return file_.failure(); }

 private:
  // Days whose rows one thread makes at a time, numbered in their order:
  // their own fields, and their credits one after another.
  struct batch {
    std::size_t number = 0;
    std::vector<day_traffic> days;
    std::vector<count_credit> credits;
    std::vector<std::size_t> credit_ends;  // of each day's credits
  };
  void rows_of(const batch& days, day_counter& counter, day_traffic& summed, row_text& text) const;
  void hand_over();
  void work();
  void stop_workers(bool discard);

  dos::replacement file_;
  const ledger_rows rows_;
  std::size_t entries_;
  std::size_t days_ = 0;
  unsigned threads_;
  batch filling_;  // days not handed over yet
  // Made by take() without threads: its sums, and the rows not written yet.
  std::optional<day_counter> counter_;
  day_traffic summed_;
  row_text text_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<batch> waiting_;
  std::vector<batch> spare_;      // written, their room kept for more
  std::size_t next_written_ = 0;  // the number of the batch written next
  bool ending_ = false;           // no more batches come
  bool discarding_ = false;       // and none is written
  std::vector<std::thread> workers_;
};
