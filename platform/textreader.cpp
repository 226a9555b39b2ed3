// The text reader: line pieces cut with a map of the line ends, and a
// file's next block read ahead on a thread of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/bytemap.h"
#include "platform/dosfile.h"

namespace dos {

struct textreader::readahead {
  readahead(std::size_t buffersize, std::size_t mapsize) : buf(buffersize), lineends(mapsize), marks(mapsize) {}
  ~readahead() {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
  void work(int fd);

  std::mutex mutex;
  std::condition_variable changed;
  // One block at a time is asked for, read, and taken.
  bool asked = false;  // the next block is to be read
  bool ready = false;  // it has been read
  bool stop = false;
  std::string marked;      // the marked bytes asked for
  std::string mappedwith;  // the marked bytes the ready block is mapped with
  // The block: `size` bytes from blockstart on, its first zero byte (or
  // none), and whether the text ends with it.
  std::vector<char> buf;
  std::vector<std::uint64_t> lineends;
  std::vector<std::uint64_t> marks;
  std::size_t size = 0;
  std::size_t zero = none;
  bool ended = false;
  std::thread thread;
};

void textreader::readahead::work(int fd) {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return stop || asked; });
    if (stop) return;
    asked = false;
    const std::string marking = marked;
    lock.unlock();
    char* const block = buf.data() + blockstart;
    ssize_t n = 0;
    do {
      n = ::read(fd, block, readblock);
    } while (n < 0 && errno == EINTR);
    // A read error ends the text like the end of the file.
    std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
    bool end = n <= 0;
    if (const void* textend = std::memchr(block, ctrlz, got)) {
      got = static_cast<std::size_t>(static_cast<const char*>(textend) - block);
      end = true;
    }
    const void* zeroat = std::memchr(block, 0, got);
    const std::size_t firstzero =
        zeroat == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zeroat) - buf.data());
    mapwords(buf.data(), blockstart / 64, blockstart + got, marking, lineends, marks);
    lock.lock();
    size = got;
    zero = firstzero;
    ended = end;
    mappedwith = marking;
    ready = true;
    changed.notify_all();
  }
}

textreader::textreader() { makebuffers(); }

void textreader::makebuffers() {
  // A reader moved from has none: it gets new ones when it opens again.
  if (!buf_.empty()) return;
  buf_.assign(blockstart + readblock + slack, 0);
  lineends_.assign(buf_.size() / 64 + 3, 0);
  marks_.assign(lineends_.size(), 0);
}

textreader::~textreader() { stopahead(); }
textreader::textreader(textreader&&) noexcept = default;
textreader& textreader::operator=(textreader&&) noexcept = default;

void textreader::markbytes(std::string_view bytes) {
  marked_ = bytes.substr(0, 3);
  mapbytes();
  if (ahead_ != nullptr) {
    const std::lock_guard lock(ahead_->mutex);
    ahead_->marked = marked_;
  }
}

bool textreader::open(std::string_view dospath) {
  stopahead();
  makebuffers();
  owned_ = openread(dospath);
  fd_ = owned_.get();
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = !owned_.isopen();
  // A file of more than one block is read a block ahead by a thread.
  struct stat st {};
  if (owned_.isopen() && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > readblock) {
    try {
      ahead_ = std::make_unique<readahead>(buf_.size(), lineends_.size());
      ahead_->marked = marked_;
      ahead_->asked = true;  // the first block at once
      ahead_->thread = std::thread([next = ahead_.get(), fd = fd_] { next->work(fd); });
    } catch (const std::exception&) {
      ahead_.reset();  // no thread to be had: the blocks are read in turn
    }
  }
  return owned_.isopen();
}

void textreader::stopahead() { ahead_.reset(); }

void textreader::close() {
  stopahead();
  owned_.close();
  fd_ = -1;
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = true;
}

void textreader::attach(int fd) {
  stopahead();
  makebuffers();
  owned_ = fdhandle();
  fd_ = fd;
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = false;
}

// The next block in place of the one worked through: the unread end of this
// one goes right before it, and the thread starts on the block after it.
void textreader::takeahead() {
  readahead& next = *ahead_;
  std::unique_lock lock(next.mutex);
  next.changed.wait(lock, [&next] { return next.ready; });
  next.ready = false;
  // fill() is called with fewer than linechunk + 1 bytes left: they fit.
  const std::size_t rest = end_ - pos_;
  const std::size_t start = blockstart - rest;
  std::memcpy(next.buf.data() + start, buf_.data() + pos_, rest);
  std::swap(buf_, next.buf);
  std::swap(lineends_, next.lineends);
  std::swap(marks_, next.marks);
  pos_ = start;
  end_ = blockstart + next.size;
  eof_ = next.ended;
  const bool remap = next.mappedwith != marked_;
  const std::size_t blockzero = next.zero;
  if (!eof_) {
    next.asked = true;
    next.changed.notify_all();
  }
  lock.unlock();
  const void* zeroinrest = std::memchr(buf_.data() + start, 0, rest);
  zero_ =
      zeroinrest != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zeroinrest) - buf_.data()) : blockzero;
  if (remap) {
    mapwords(buf_.data(), start / 64, end_, marked_, lineends_, marks_);
  } else {
    mapwords(buf_.data(), start / 64, blockstart, marked_, lineends_, marks_, false);
  }
}

bool textreader::fill(std::size_t wanted) {
  if (ahead_ != nullptr) {
    if (!eof_) takeahead();
    return end_ - pos_ >= wanted;
  }
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    zero_ = zero_ == none ? none : zero_ - std::min(zero_, pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < wanted) {
    ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - slack - end_);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the text like the end of the file.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    const std::size_t oldend = end_;
    const char* fresh = buf_.data() + end_;
    end_ += static_cast<std::size_t>(n);
    // Ctrl-Z ends the text: the buffer ends there and nothing more is read.
    if (const void* stop = std::memchr(fresh, ctrlz, static_cast<std::size_t>(n))) {
      end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buf_.data());
      eof_ = true;
    }
    if (zero_ == none) zero_ = findzero(oldend);
    mapbytes();
    // A console delivers a line at a time: return with what came.
    return true;
  }
  mapbytes();
  return end_ >= wanted;
}

void textreader::mapbytes() { mapwords(buf_.data(), 0, end_, marked_, lineends_, marks_); }

std::string_view textreader::readpieceslow(std::size_t maxchars) {
  maxchars = std::clamp<std::size_t>(maxchars, 1, linechunk);
  const std::size_t wanted = maxchars + 1;
  std::size_t window = 0;
  for (;;) {
    window = std::min(end_ - pos_, wanted);
    if (window >= wanted || eof_ || std::memchr(buf_.data() + pos_, '\n', window) != nullptr) break;
    fill(wanted);
  }
  return cutpiece(maxchars, window);
}

std::size_t textreader::findzero(std::size_t from) const {
  const void* zero = std::memchr(buf_.data() + from, 0, end_ - from);
  return zero == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zero) - buf_.data());
}

std::string_view textreader::cutatzero(std::string_view piece) {
  const auto first = static_cast<std::size_t>(piece.data() - buf_.data());
  if (zero_ < first) zero_ = findzero(first);  // that zero byte lay in an earlier piece
  if (zero_ < first + piece.size()) {
    const std::size_t after = first + piece.size();
    piece = piece.substr(0, zero_ - first);
    zero_ = findzero(after);
  }
  return piece;
}

bool textreader::readline(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    std::string_view piece = readpiece(linechunk);
    if (piece.empty()) return any;
    any = true;
    if (piece.back() == '\n') {
      line.append(piece.substr(0, piece.size() - 1));
      return true;
    }
    line.append(piece);
  }
}

void textreader::skipline() {
  for (;;) {
    std::string_view piece = readpiece(linechunk);
    if (piece.empty() || piece.back() == '\n') return;
  }
}

}  // namespace dos
