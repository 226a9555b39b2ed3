// Work on numbered items done on several threads, its results taken in the
// items' order: the log's chunks classified ahead of the walk through them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Each thread that makes results has a Workspace of its own, which make()
// may keep what it needs from item to item in.
template <typename Result, typename Workspace>
class in_order {
 public:
  using maker = std::function<Result(std::size_t, Workspace&)>;

  // Makes the results of items 0 to count - 1 with `make` on `threads`
  // threads: the calling thread, which makes results too while the one it
  // waits for is not ready, and threads - 1 of its own.  With one thread
  // (or no other to be had) each result is made when it is taken.  A few
  // more results than threads are made ahead of the one taken, so memory
  // stays bounded however many items there are.
  in_order(std::size_t count, unsigned threads, maker make)
      : count_(count), make_(std::move(make)), slots_(std::size_t{threads} + extra_slots) {
    if (threads <= 1 || count <= 1) return;
    for (unsigned i = 1; i < threads && i < count; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for; the results are the same
      }
    }
  }

  ~in_order() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    slot_free_.notify_all();
    workers_.clear();  // joins them
  }

  in_order(const in_order&) = delete;
  in_order& operator=(const in_order&) = delete;

  // The next item's result; none after the last.  A make that throws
  // (std::bad_alloc) throws here when the calling thread ran it; on another
  // thread it ends the program through std::terminate, as any exception
  // that leaves a thread does.  conftaly catches neither: the run aborts
  // with a failure's status, before anything of its report is stored.
  std::optional<Result> next() {
    if (taken_ == count_) return std::nullopt;
    if (workers_.empty()) return make_(taken_++, own_);
    std::unique_lock lock(mutex_);
    std::optional<Result>& mine = slots_[taken_ % slots_.size()];
    while (!mine) {
      if (handed_ < count_ && handed_ < taken_ + slots_.size()) {
        make_one(lock, own_);
      } else {
        made_.wait(lock);
      }
    }
    std::optional<Result> result = std::exchange(mine, std::nullopt);
    ++taken_;
    lock.unlock();
    slot_free_.notify_one();
    return result;
  }

 private:
  // Results made ahead beyond one a thread: a chunk that takes longer
  // than the others holds none of them up.
  static constexpr std::size_t extra_slots = 2;

  // Makes the next item not yet handed out, the lock let go meanwhile.
  void make_one(std::unique_lock<std::mutex>& lock, Workspace& workspace) {
    const std::size_t item = handed_++;
    lock.unlock();
    Result made = make_(item, workspace);
    lock.lock();
    slots_[item % slots_.size()].emplace(std::move(made));
  }

  // Takes the next item while its slot is free: item k's slot is that of
  // item k - slots, free once that one is taken.
  void work() {
    Workspace workspace;
    std::unique_lock lock(mutex_);
    for (;;) {
      slot_free_.wait(lock, [this] { return stop_ || handed_ == count_ || handed_ < taken_ + slots_.size(); });
      if (stop_ || handed_ == count_) return;
      make_one(lock, workspace);
      // Only the taker waits for a result.
      made_.notify_one();
    }
  }

  const std::size_t count_;
  const maker make_;
  Workspace own_;  // the calling thread's, when it makes them itself
  std::mutex mutex_;
  std::condition_variable made_;              // a result is in its slot
  std::condition_variable slot_free_;         // a result was taken
  std::vector<std::optional<Result>> slots_;  // each one empty until its result is made
  std::size_t handed_ = 0;                    // items handed to a thread
  std::size_t taken_ = 0;                     // results taken
  bool stop_ = false;
  // Last: the threads go first, while all they use is still there.
  std::vector<std::jthread> workers_;
};
