// The piece reader: blocks read, mapped and cut into pieces, on a thread of
// their own for a file of several blocks, a few blocks ahead of the caller.
#include "platform/piecereader.h"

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
#include "platform/sysfile.h"

namespace dos {

namespace {

// Blocks in memory: the one whose pieces are taken and two read ahead.
constexpr std::size_t slots = 3;

constexpr std::size_t none = std::string_view::npos;

// Room before a block for the uncut end of the block before it, which is
// shorter than a piece's window; whole words.
constexpr std::size_t reststart = (piecereader::maxbound + 1 + 63) / 64 * 64;

// Bytes beyond the end of a block, so that the maps cover whole words.
constexpr std::size_t slack = 64;

// Whether a key byte stands in the `length` bytes from `at`.
bool keyedat(const std::vector<std::uint64_t>& marks, std::size_t at, std::size_t length) {
  return (wordat(marks, at) & lowbits(length)) != 0 ||
         (length > 64 && (wordat(marks, at + 64) & lowbits(length - 64)) != 0);
}

// How rare a byte is in a gateway's log lines: lower is rarer.
int rarity(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 0;
  if (c >= 'a' && c <= 'z') return 2;
  if (c == ' ') return 3;
  return 1;
}

}  // namespace

struct piecereader::block {
  static_assert(std::is_trivially_default_constructible_v<piecespan>);

  // Reads the next block of the file behind the uncut end of `before` (none
  // for the first block), maps it and cuts it into pieces.
  void fill(const block* before, int fd, std::string_view keys, std::size_t maxchars);
  void cut(std::size_t from, std::size_t maxchars);
  std::size_t findzero(std::size_t from) const {
    const void* zero = std::memchr(buf.data() + from, 0, end - from);
    return zero == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zero) - buf.data());
  }

  std::vector<char> buf = std::vector<char>(reststart + readblock + slack, 0);
  std::vector<std::uint64_t> lineends = std::vector<std::uint64_t>(buf.size() / 64 + 3, 0);
  std::vector<std::uint64_t> marks = std::vector<std::uint64_t>(lineends.size(), 0);
  // The pieces handed over, at most one a byte.
  std::unique_ptr<piecespan[]> pieces = std::make_unique_for_overwrite<piecespan[]>(reststart + readblock);
  std::size_t count = 0;
  std::size_t end = 0;      // the end of the bytes in buf
  std::size_t rest = 0;     // where the bytes that the next block takes begin
  bool ended = false;       // the text ends in this block
  int error = 0;            // the read that ended it failed with this error
  bool everypiece = false;  // no key bytes: every piece is handed over
  // Line ends in the file before buf[reststart], and from there to `end`;
  // the uncut end of the block before holds none.
  std::uint64_t linesbefore = 0;
  std::uint64_t lines = 0;

  // Line ends in buf[reststart, to).
  std::uint64_t linesupto(std::size_t to) const {
    std::uint64_t count = 0;
    for (std::size_t word = reststart / 64; word < to / 64; ++word) count += std::popcount(lineends[word]);
    if (to % 64 != 0) count += std::popcount(lineends[to / 64] & lowbits(to % 64));
    return count;
  }
};

void piecereader::block::fill(const block* before, int fd, std::string_view keys, std::size_t maxchars) {
  const std::size_t restlength = before == nullptr ? 0 : before->end - before->rest;
  const std::size_t start = reststart - restlength;
  if (restlength > 0) std::memcpy(buf.data() + start, before->buf.data() + before->rest, restlength);
  const long long n = sys::readsome(fd, buf.data() + reststart, readblock);
  // A read error ends the text; the reader then tells it from its end.
  std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
  ended = n <= 0;
  error = n < 0 ? errno : 0;
  if (const void* textend = std::memchr(buf.data() + reststart, ctrlz, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(textend) - (buf.data() + reststart));
    ended = true;
  }
  end = reststart + got;
  everypiece = keys.empty();
  mapwords(buf.data(), start / 64, end, keys, lineends, &marks);
  linesbefore = before == nullptr ? 0 : before->linesbefore + before->lines;
  lines = linesupto(end);
  cut(start, maxchars);
}

// The pieces of textreader::readstring.
void piecereader::block::cut(std::size_t pos, std::size_t maxchars) {
  const std::size_t window = maxchars + 1;  // the byte after the bound tells a CR LF
  std::size_t zero = findzero(pos);
  count = 0;
  while (pos < end) {
    // Most lines end within 64 bytes and hold no zero byte: their piece is
    // the line, and its key bytes lie in one word of the map.
    if (const std::uint64_t ends = wordat(lineends, pos); ends != 0) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(ends));
      if (lf < maxchars && zero > pos + lf) {
        const auto [length, consumed] = cutpiecein(buf.data() + pos, maxchars, lf + 1, lf);
        if (everypiece || (wordat(marks, pos) & lowbits(length)) != 0) {
          pieces[count++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)};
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
    if (everypiece || (seen > 0 && keyedat(marks, pos, seen))) {
      pieces[count++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(seen)};
    }
    pos += consumed;
  }
  rest = pos;
}

struct piecereader::readahead {
  ~readahead() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
  void work(block* blocks, int fd, const std::string& keys, std::size_t maxchars);

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t filled = 0;    // blocks filled so far
  std::size_t released = 0;  // blocks the reader is done with
  bool stop = false;
  std::thread thread;
};

// Fills the blocks in turn while a slot is free: the reader holds the
// slot of block `released` until it takes the next block.
void piecereader::readahead::work(block* blocks, int fd, const std::string& keys, std::size_t maxchars) {
  for (std::size_t k = 0;; ++k) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this, k] { return stop || k < released + slots; });
      if (stop) return;
    }
    block& next = blocks[k % slots];
    next.fill(k == 0 ? nullptr : &blocks[(k - 1) % slots], fd, keys, maxchars);
    {
      const std::lock_guard lock(mutex);
      filled = k + 1;
    }
    changed.notify_all();
    if (next.ended) return;
  }
}

piecereader::piecereader() = default;
piecereader::~piecereader() { ahead_.reset(); }
bool piecereader::open(std::string_view dospath, std::span<const std::string_view> texts, std::size_t maxchars) {
  close();
  keys_ = keybytes(texts);
  maxchars_ = std::clamp<std::size_t>(maxchars, 1, maxbound);
  openedfile file = openread(dospath);
  fd_ = std::move(file.fd);
  path_ = std::move(file.path);
  failure_.reset();
  if (!fd_.isopen()) {
    failure_ = fault{path_, file.error};
    return false;
  }
  if (blocks_ == nullptr) blocks_ = std::make_unique<block[]>(slots);
  // A file of more than one block is read ahead by a thread.
  if (file.size > readblock) {
    try {
      ahead_ = std::make_unique<readahead>();
      ahead_->thread = std::thread(&readahead::work, ahead_.get(), blocks_.get(), fd_.get(), keys_, maxchars_);
    } catch (const std::exception&) {
      ahead_.reset();  // no thread to be had: the blocks are read in turn
    }
  }
  return true;
}

void piecereader::close() {
  ahead_.reset();
  fd_.close();
  started_ = false;
  current_ = 0;
  base_ = nullptr;
  pieces_ = nullptr;
  count_ = taken_ = 0;
}

std::uint64_t piecereader::linenumber(std::string_view piece) const {
  const block& current = blocks_[current_ % slots];
  const auto at = static_cast<std::size_t>(piece.data() - base_);
  return current.linesbefore + (at > reststart ? current.linesupto(at) : 0) + 1;
}

bool piecereader::nextslow(std::string_view& piece) {
  if (!fd_.isopen()) return false;
  for (;;) {
    if (started_ && blocks_[current_ % slots].ended) {
      if (const int error = blocks_[current_ % slots].error; error != 0 && !failure_) failure_ = fault{path_, error};
      return false;
    }
    nextblock();
    if (taken_ < count_) return next(piece);
  }
}

// Takes the block after the current one, read by the thread or here.
void piecereader::nextblock() {
  const std::size_t wanted = started_ ? current_ + 1 : 0;
  if (ahead_ != nullptr) {
    std::unique_lock lock(ahead_->mutex);
    if (started_) {
      ahead_->released = wanted;
      ahead_->changed.notify_all();
    }
    ahead_->changed.wait(lock, [this, wanted] { return ahead_->filled > wanted; });
  } else {
    blocks_[wanted % slots].fill(started_ ? &blocks_[current_ % slots] : nullptr, fd_.get(), keys_, maxchars_);
  }
  current_ = wanted;
  started_ = true;
  base_ = blocks_[wanted % slots].buf.data();
  pieces_ = blocks_[wanted % slots].pieces.get();
  count_ = blocks_[wanted % slots].count;
  taken_ = 0;
}

std::string keybytes(std::span<const std::string_view> texts) {
  constexpr std::size_t most = 3;  // what the map compares at a time
  std::vector<std::string_view> uncovered;
  for (std::string_view text : texts) {
    if (text.empty()) return {};
    uncovered.push_back(text);
  }
  std::string keys;
  // Rarest kind first; within it the byte that most texts lack a key for
  // hold, then the one they hold most often.
  for (int kind = 0; kind <= 3 && !uncovered.empty(); ++kind) {
    for (;;) {
      std::size_t besttexts = 0;
      std::size_t bestcount = 0;
      unsigned char best = 0;
      for (unsigned c = 1; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (rarity(byte) != kind || byte == '\n' || byte == '\r' || byte == ctrlz) continue;
        std::size_t holders = 0;
        std::size_t count = 0;
        for (std::string_view text : uncovered) {
          const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), static_cast<char>(byte)));
          holders += n > 0 ? 1 : 0;
          count += n;
        }
        if (holders > besttexts || (holders == besttexts && count > bestcount)) {
          besttexts = holders;
          bestcount = count;
          best = byte;
        }
      }
      if (besttexts == 0) break;
      if (keys.size() == most) return {};
      keys.push_back(static_cast<char>(best));
      std::erase_if(uncovered, [best](std::string_view text) {
        return text.find(static_cast<char>(best)) != std::string_view::npos;
      });
    }
  }
  return uncovered.empty() ? keys : std::string();
}

}  // namespace dos
