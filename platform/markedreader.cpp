// The marked-piece reader: blocks read, mapped and cut into pieces, on a
// thread of their own for a file of several blocks, a few blocks ahead of
// the caller.
#include "platform/markedreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/bytemap.h"

namespace dos {

namespace {

// Blocks in memory: the one whose pieces are taken and two read ahead.
constexpr std::size_t slots = 3;

constexpr std::size_t none = std::string_view::npos;

// Room before a block for the uncut end of the block before it, which is
// shorter than a piece's window; whole words.
constexpr std::size_t reststart = (markedreader::maxbound + 1 + 63) / 64 * 64;

// Bytes beyond the end of a block, so that the maps cover whole words.
constexpr std::size_t slack = 64;

// Where the marked bytes stand in the `length` bytes from `at`.
bytemarks marksat(const std::vector<std::uint64_t>& marks, std::size_t at, std::size_t length) {
  return {{wordat(marks, at) & lowbits(length), length > 64 ? wordat(marks, at + 64) & lowbits(length - 64) : 0}};
}

}  // namespace

static_assert(std::is_trivially_default_constructible_v<markedpiece>);

struct markedreader::block {
  // Reads the next block of the file behind the uncut end of `before` (none
  // for the first block), maps it and cuts it into pieces.
  void fill(const block* before, int fd, std::string_view marked, std::size_t maxchars);
  void cut(std::size_t from, std::size_t maxchars);
  std::size_t findzero(std::size_t from) const {
    const void* zero = std::memchr(buf.data() + from, 0, end - from);
    return zero == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zero) - buf.data());
  }

  std::vector<char> buf = std::vector<char>(reststart + readblock + slack, 0);
  std::vector<std::uint64_t> lineends = std::vector<std::uint64_t>(buf.size() / 64 + 3, 0);
  std::vector<std::uint64_t> marks = std::vector<std::uint64_t>(lineends.size(), 0);
  // The pieces that hold a marked byte, at most one a byte.
  std::unique_ptr<markedpiece[]> pieces = std::make_unique_for_overwrite<markedpiece[]>(reststart + readblock);
  std::size_t count = 0;
  std::size_t end = 0;   // the end of the bytes in buf
  std::size_t rest = 0;  // where the bytes that the next block takes begin
  bool ended = false;    // the text ends in this block
};

void markedreader::block::fill(const block* before, int fd, std::string_view marked, std::size_t maxchars) {
  const std::size_t restlength = before == nullptr ? 0 : before->end - before->rest;
  const std::size_t start = reststart - restlength;
  if (restlength > 0) std::memcpy(buf.data() + start, before->buf.data() + before->rest, restlength);
  ssize_t n = 0;
  do {
    n = ::read(fd, buf.data() + reststart, readblock);
  } while (n < 0 && errno == EINTR);
  // A read error ends the text like the end of the file.
  std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
  ended = n <= 0;
  if (const void* textend = std::memchr(buf.data() + reststart, ctrlz, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(textend) - (buf.data() + reststart));
    ended = true;
  }
  end = reststart + got;
  mapwords(buf.data(), start / 64, end, marked, lineends, &marks);
  cut(start, maxchars);
}

// The pieces of textreader::readstring.
void markedreader::block::cut(std::size_t pos, std::size_t maxchars) {
  const std::size_t window = maxchars + 1;  // the byte after the bound tells a CR LF
  std::size_t zero = findzero(pos);
  count = 0;
  while (pos < end) {
    // Most lines end within 64 bytes and hold no zero byte: their piece is
    // the line, and its marks lie in one word of the map.
    if (const std::uint64_t ends = wordat(lineends, pos); ends != 0) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(ends));
      if (lf < maxchars && zero > pos + lf) {
        const auto [length, consumed] = cutpiecein(buf.data() + pos, maxchars, lf + 1, lf);
        if (const std::uint64_t found = wordat(marks, pos) & lowbits(length); found != 0) {
          pieces[count++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length), found};
        }
        pos += consumed;
        continue;
      }
    }
    const std::size_t available = std::min(end - pos, window);
    std::size_t lf = none;
    if (const std::uint64_t ends = wordat(lineends, pos) & lowbits(available); ends != 0) {
      lf = static_cast<std::size_t>(std::countr_zero(ends));
    } else if (available > 64) {
      if (const std::uint64_t later = wordat(lineends, pos + 64) & lowbits(available - 64); later != 0) {
        lf = 64 + static_cast<std::size_t>(std::countr_zero(later));
      }
    }
    // Without a line end in sight the piece may go on in the next block.
    if (lf == none && available < window && !ended) break;
    const auto [length, consumed] = cutpiecein(buf.data() + pos, maxchars, available, lf);
    // A zero byte ends what is seen of the piece.
    std::size_t seen = length;
    if (zero < pos + length) {
      seen = zero - pos;
      zero = findzero(pos + length);
    }
    if (seen > 0) {
      const bytemarks found = marksat(marks, pos, seen);
      if ((found.word[0] | found.word[1]) != 0) {
        pieces[count++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(seen), found.word[0]};
      }
    }
    pos += consumed;
  }
  rest = pos;
}

struct markedreader::readahead {
  ~readahead() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
  void work(block* blocks, int fd, const std::string& marked, std::size_t maxchars);

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t filled = 0;    // blocks filled so far
  std::size_t released = 0;  // blocks the reader is done with
  bool stop = false;
  std::thread thread;
};

// Fills the blocks in turn while a slot is free: the reader holds the
// slot of block `released` until it takes the next block.
void markedreader::readahead::work(block* blocks, int fd, const std::string& marked, std::size_t maxchars) {
  for (std::size_t k = 0;; ++k) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this, k] { return stop || k < released + slots; });
      if (stop) return;
    }
    block& next = blocks[k % slots];
    next.fill(k == 0 ? nullptr : &blocks[(k - 1) % slots], fd, marked, maxchars);
    {
      const std::lock_guard lock(mutex);
      filled = k + 1;
    }
    changed.notify_all();
    if (next.ended) return;
  }
}

markedreader::markedreader() = default;
markedreader::~markedreader() { ahead_.reset(); }
markedreader::markedreader(markedreader&& other) noexcept { *this = std::move(other); }

// The reader moved from keeps nothing: it gives no piece until it opens again.
markedreader& markedreader::operator=(markedreader&& other) noexcept {
  if (this == &other) return *this;
  ahead_ = std::move(other.ahead_);
  fd_ = std::move(other.fd_);
  marked_ = std::move(other.marked_);
  maxchars_ = other.maxchars_;
  blocks_ = std::move(other.blocks_);
  current_ = std::exchange(other.current_, 0);
  started_ = std::exchange(other.started_, false);
  base_ = std::exchange(other.base_, nullptr);
  marks_ = std::exchange(other.marks_, nullptr);
  pieces_ = std::exchange(other.pieces_, nullptr);
  count_ = std::exchange(other.count_, 0);
  taken_ = std::exchange(other.taken_, 0);
  return *this;
}

bool markedreader::open(std::string_view dospath, std::string_view marked, std::size_t maxchars) {
  close();
  marked_ = marked.substr(0, 3);
  maxchars_ = std::clamp<std::size_t>(maxchars, 1, maxbound);
  fd_ = openread(dospath);
  if (!fd_.isopen()) return false;
  if (blocks_ == nullptr) blocks_ = std::make_unique<block[]>(slots);
  // A file of more than one block is read ahead by a thread.
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > readblock) {
    try {
      ahead_ = std::make_unique<readahead>();
      ahead_->thread = std::thread(&readahead::work, ahead_.get(), blocks_.get(), fd_.get(), marked_, maxchars_);
    } catch (const std::exception&) {
      ahead_.reset();  // no thread to be had: the blocks are read in turn
    }
  }
  return true;
}

void markedreader::close() {
  ahead_.reset();
  fd_.close();
  started_ = false;
  current_ = 0;
  base_ = nullptr;
  marks_ = nullptr;
  pieces_ = nullptr;
  count_ = taken_ = 0;
}

bool markedreader::nextslow(std::string_view& piece, bytemarks& marks) {
  if (!fd_.isopen()) return false;
  for (;;) {
    if (started_ && blocks_[current_ % slots].ended) return false;
    nextblock();
    if (taken_ < count_) return next(piece, marks);
  }
}

// Takes the block after the current one, read by the thread or here.
void markedreader::nextblock() {
  const std::size_t wanted = started_ ? current_ + 1 : 0;
  if (ahead_ != nullptr) {
    std::unique_lock lock(ahead_->mutex);
    if (started_) {
      ahead_->released = wanted;
      ahead_->changed.notify_all();
    }
    ahead_->changed.wait(lock, [this, wanted] { return ahead_->filled > wanted; });
  } else {
    blocks_[wanted % slots].fill(started_ ? &blocks_[current_ % slots] : nullptr, fd_.get(), marked_, maxchars_);
  }
  current_ = wanted;
  started_ = true;
  base_ = blocks_[wanted % slots].buf.data();
  marks_ = &blocks_[wanted % slots].marks;
  pieces_ = blocks_[wanted % slots].pieces.get();
  count_ = blocks_[wanted % slots].count;
  taken_ = 0;
}

}  // namespace dos
