/*
 * Makes the ledger's rows on worker threads and writes them to the scratch file in the order the
 * days came. take() gathers days into a batch, hand_over() queues it, and a worker makes its rows
 * unlocked, then waits until next_written_ reaches the batch's number. One mutex guards the queue,
 * the spare batches, next_written_ and the end flags. create() comes before the first take(), and
 * seal() joins the workers before it seals the file. With no workers, take() makes and writes the
 * rows itself.
 */
#include "report/ledgerstream.h"

#include <span>
#include <system_error>
#include <utility>

#include "history/ledgerfile.h"

namespace {

// The count lines of a batch: their rows are some 1.5 MB.
constexpr std::size_t batch_credits = std::size_t{1} << 14;

// The batches that may wait for a thread, for each thread.
constexpr std::size_t waiting_per_thread = 2;

}  // namespace

ledger_stream::ledger_stream(const conf_table& table, unsigned threads)
    : rows_(table, ledger_line_end), entries_(table.entries().size()), threads_(threads) {}

// The workers use the members, so they are joined before those go. After seal() none are left and
// this does nothing.
ledger_stream::~ledger_stream() { stop_workers(true); }

bool ledger_stream::create(std::string_view dos_path) {
  if (!file_.create(dos_path)) return false;
  file_.write(std::string(ledger_header).append(ledger_line_end));
  for (unsigned i = 0; i < threads_; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the rows are the same
    }
  }
  // The threads that did start: this sets the queue's limit, and 0 makes take() use its own
  // counter.
  threads_ = static_cast<unsigned>(workers_.size());
  if (threads_ == 0) counter_.emplace(entries_);
  return true;
}

void ledger_stream::take(const day_traffic& day) {
  ++days_;
  if (threads_ == 0) {
    counter_->sum_day(day, day.credits, summed_);
    rows_.add(summed_, text_);
    // A failed write is remembered by the file, which writes nothing after it.
    if (text_.size() >= rows_write_block) {
      file_.write(text_.view());
      file_.start_sync();
      text_.clear();
    }
    return;
  }
  filling_.days.push_back(runs_of(day));
  filling_.credits.insert(filling_.credits.end(), day.credits.begin(), day.credits.end());
  filling_.credit_ends.push_back(filling_.credits.size());
  // Checked only after a whole day, so a batch may pass the 16384 credits but never splits a day.
  if (filling_.credits.size() >= batch_credits) hand_over();
}

void ledger_stream::hand_over() {
  if (filling_.days.empty()) return;
  std::unique_lock<std::mutex> held(lock_);
  // Holds up the scan while the queue is full, which bounds the memory: with 4 threads, 8 batches
  // may wait.
  changed_.wait(held, [this] { return waiting_.size() < waiting_per_thread * threads_; });
  const std::size_t number = filling_.number + 1;
  waiting_.push_back(std::move(filling_));
  filling_ = {};
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  // Set after the swap, as a spare still carries the number it was written under.
  filling_.number = number;
  changed_.notify_all();
}

void ledger_stream::rows_of(const batch& days, day_counter& counter, day_traffic& summed, row_text& text) const {
  std::size_t begin = 0;
  for (std::size_t d = 0; d < days.days.size(); ++d) {
    // Days of 3, 0 and 5 credits have the ends 3, 3 and 8; the second gets an empty span.
    const std::size_t end = days.credit_ends[d];
    counter.sum_day(days.days[d], std::span(days.credits).subspan(begin, end - begin), summed);
    rows_.add(summed, text);
    begin = end;
  }
}

void ledger_stream::work() {
  // Kept from batch to batch, with their memory.
  day_counter counter(entries_);
  day_traffic summed;
  row_text text;
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    changed_.wait(held, [this] { return ending_ || !waiting_.empty(); });
    // At a plain end the queue is emptied first; a discard leaves it as it is.
    if (waiting_.empty() || discarding_) return;
    batch mine = std::move(waiting_.front());
    waiting_.pop_front();
    // One condition serves the waits for room, for a batch and for the turn to write, so all
    // waiters are woken.
    changed_.notify_all();
    held.unlock();
    text.clear();
    rows_of(mine, counter, summed, text);
    held.lock();
    // The batches before it are written first.
    changed_.wait(held, [&] { return next_written_ == mine.number || discarding_; });
    if (discarding_) return;
    held.unlock();
    file_.write(text.view());
    // Put on disk meanwhile, the rows leave little for seal() to wait for.
    file_.start_sync();
    held.lock();
    // Raised only after the write, so no two workers use file_ at once though the lock is open.
    ++next_written_;
    mine.days.clear();
    mine.credits.clear();
    mine.credit_ends.clear();
    spare_.push_back(std::move(mine));
    changed_.notify_all();
  }
}

void ledger_stream::stop_workers(bool discard) {
  if (workers_.empty()) return;
  // The part-filled batch must be queued before ending_ is set, or the workers could leave without
  // it.
  if (!discard) hand_over();
  {
    const std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
    discarding_ = discard;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool ledger_stream::seal() {
  stop_workers(false);
  if (text_.size() != 0) file_.write(text_.view());
  text_.clear();
  return file_.seal();
}
