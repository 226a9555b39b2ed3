#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dos {

namespace {

constexpr char ctrlz = 0x1A;
constexpr std::size_t readblock = 128 * 1024;

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameblind(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

bool writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name holding a zero byte would name only its beginning: it names nothing.
bool holdszero(std::string_view dospath) { return dospath.find('\0') != std::string_view::npos; }

}  // namespace

std::string hostpath(std::string_view dospath) {
  std::string path(dospath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string findpath(std::string_view dospath) {
  std::string path = hostpath(dospath);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;

  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (name.empty()) return path;

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return path;
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (sameblind(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  if (best.empty()) return path;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
}

bool exists(std::string_view dospath) {
  if (holdszero(dospath)) return false;
  struct stat st {};
  return ::stat(hostpath(dospath).c_str(), &st) == 0;
}

std::uint16_t getle16(std::span<const unsigned char> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t getle32(std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void putle32(std::uint32_t value, std::span<unsigned char, 4> bytes) {
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// --- fdhandle ---------------------------------------------------------------

fdhandle& fdhandle::operator=(fdhandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

fdhandle::~fdhandle() { close(); }

int fdhandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool fdhandle::close() {
  if (fd_ < 0) return true;
  int fd = release();
  // After a failed close the descriptor is gone all the same: never retry.
  return ::close(fd) == 0;
}

fdhandle openread(std::string_view dospath) {
  if (holdszero(dospath)) return {};
  std::string path = findpath(dospath);
  fdhandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.isopen() && (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))) fd.close();
  return fd;
}

// --- binaryfile -------------------------------------------------------------

bool binaryfile::open(std::string_view dospath) {
  fd_ = openread(dospath);
  return fd_.isopen();
}

std::uint64_t binaryfile::length() const {
  struct stat st {};
  if (!fd_.isopen() || ::fstat(fd_.get(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t binaryfile::readat(std::uint64_t offset, std::span<unsigned char> out) const {
  if (!fd_.isopen()) return 0;
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// --- textreader -------------------------------------------------------------

textreader::textreader()
    : buf_(readblock + linechunk + 1 + slack), lineends_(buf_.size() / 64 + 3), marks_(lineends_.size()) {}

void textreader::markbytes(std::string_view bytes) {
  marked_ = bytes.substr(0, 3);
  mapbytes();
}

bool textreader::open(std::string_view dospath) {
  owned_ = openread(dospath);
  fd_ = owned_.get();
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = !owned_.isopen();
  return owned_.isopen();
}

void textreader::close() {
  owned_.close();
  fd_ = -1;
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = true;
}

void textreader::attach(int fd) {
  owned_ = fdhandle();
  fd_ = fd;
  pos_ = end_ = 0;
  zero_ = none;
  eof_ = false;
}

bool textreader::fill(std::size_t wanted) {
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

void textreader::mapbytes() {
  const std::size_t words = (end_ + 63) / 64;
#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
  const __m128i lf = _mm_set1_epi8('\n');
  // Fewer than three marked bytes: the first stands for the missing ones.
  const auto wanted = [this](std::size_t k) {
    return _mm_set1_epi8(marked_.empty() ? '\n' : marked_[k < marked_.size() ? k : 0]);
  };
  const __m128i first = wanted(0);
  const __m128i second = wanted(1);
  const __m128i third = wanted(2);
  for (std::size_t word = 0; word < words; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t marks = 0;
    for (std::size_t block = 0; block < 4; ++block) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_.data() + word * 64 + block * 16));
      const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                                          _mm_cmpeq_epi8(bytes, third));
      ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))} << (block * 16);
      marks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(marked))} << (block * 16);
    }
    lineends_[word] = ends;
    marks_[word] = marked_.empty() ? 0 : marks;
  }
#else
  const auto mapof = [this](std::vector<std::uint64_t>& map, char byte) {
    for (std::size_t i = 0; i < end_; ++i) {
      const void* found = std::memchr(buf_.data() + i, byte, end_ - i);
      if (found == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(found) - buf_.data());
      map[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  };
  std::fill_n(lineends_.begin(), words, 0);
  std::fill_n(marks_.begin(), words, 0);
  mapof(lineends_, '\n');
  for (const char byte : marked_) mapof(marks_, byte);
#endif
  // Nothing beyond the bytes read is mapped.
  for (std::vector<std::uint64_t>* map : {&lineends_, &marks_}) {
    if (end_ % 64 != 0) (*map)[words - 1] &= (std::uint64_t{1} << (end_ % 64)) - 1;
    std::fill(map->begin() + static_cast<std::ptrdiff_t>(words), map->end(), 0);
  }
}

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

// --- textwriter -------------------------------------------------------------

bool textwriter::create(std::string_view dospath) {
  failed_ = true;
  if (holdszero(dospath)) return false;
  std::string path = findpath(dospath);
  fd_ = fdhandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  failed_ = !fd_.isopen();
  return !failed_;
}

bool textwriter::createreplacement(std::string_view dospath) {
  failed_ = true;
  if (holdszero(dospath)) return false;
  target_ = findpath(dospath);
  scratch_ = target_ + ".new";
  fd_ = fdhandle(::open(scratch_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  failed_ = !fd_.isopen();
  if (failed_) scratch_.clear();
  return !failed_;
}

void textwriter::write(std::string_view text) {
  if (failed_) return;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    buf_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  buf_.append(text);
  if (buf_.size() >= readblock) flushbuffer();
}

bool textwriter::flushbuffer() {
  if (!failed_ && !writeall(fd_.get(), buf_)) failed_ = true;
  buf_.clear();
  return !failed_;
}

bool textwriter::finish() {
  if (!fd_.isopen()) return false;
  flushbuffer();
  // The old file is replaced only by a new one that is safely on disk.
  if (!scratch_.empty() && !failed_ && ::fsync(fd_.get()) != 0) failed_ = true;
  if (!fd_.close()) failed_ = true;
  if (!scratch_.empty()) {
    if (!failed_ && ::rename(scratch_.c_str(), target_.c_str()) != 0) failed_ = true;
    if (failed_) ::unlink(scratch_.c_str());
    scratch_.clear();
  }
  return !failed_;
}

textwriter::~textwriter() {
  if (!scratch_.empty()) {
    fd_.close();
    ::unlink(scratch_.c_str());
  }
}

}  // namespace dos
