#include "platform/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sysfile.h"

namespace dos {

namespace {

bool writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long long n = sys::writesome(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name holding a zero byte would name only its beginning: it names nothing.
bool holdszero(std::string_view dospath) { return dospath.find('\0') != std::string_view::npos; }

// Why such a name opens nothing, told by what is seen of it.
fault namesnothing(std::string_view dospath) { return {hostpath(dospath.substr(0, dospath.find('\0'))), ENOENT}; }

}  // namespace

std::string describe(const fault& failure) { return failure.path + ": " + std::strerror(failure.error); }

std::string hostpath(std::string_view dospath) {
  std::string path(dospath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string findpath(std::string_view dospath) { return sys::casepath(hostpath(dospath)); }

bool exists(std::string_view dospath) {
  if (holdszero(dospath)) return false;
  return sys::pathexists(hostpath(dospath));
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
  return sys::closefile(fd);
}

openedfile openread(std::string_view dospath) {
  if (holdszero(dospath)) {
    fault none = namesnothing(dospath);
    return {{}, std::move(none.path), none.error};
  }
  openedfile file{{}, findpath(dospath), 0};
  file.fd = fdhandle(sys::openfile(file.path, sys::openmode::read));
  std::optional<sys::fileinfo> info;
  if (!file.fd.isopen() || !(info = sys::infoof(file.fd.get()))) {
    file.error = errno;
    file.fd.close();
  } else if (info->directory) {
    file.error = EISDIR;
    file.fd.close();
  }
  return file;
}

// --- binaryfile -------------------------------------------------------------

bool binaryfile::open(std::string_view dospath) {
  openedfile file = openread(dospath);
  fd_ = std::move(file.fd);
  path_ = std::move(file.path);
  failure_.reset();
  if (!fd_.isopen()) failure_ = fault{path_, file.error};
  return fd_.isopen();
}

std::uint64_t binaryfile::length() const {
  if (!fd_.isopen()) return 0;
  const std::optional<sys::fileinfo> info = sys::infoof(fd_.get());
  return info ? info->size : 0;
}

std::size_t binaryfile::readat(std::uint64_t offset, std::span<unsigned char> out) const {
  if (!fd_.isopen()) return 0;
  std::size_t got = 0;
  while (got < out.size()) {
    const long long n = sys::readat(fd_.get(), out.data() + got, out.size() - got, offset + got);
    if (n < 0 && !failure_) failure_ = fault{path_, errno};
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// --- textwriter -------------------------------------------------------------

void textwriter::fail(const std::string& path) {
  if (!failure_) failure_ = fault{path, errno};
  failed_ = true;
}

bool textwriter::create(std::string_view dospath) {
  failed_ = true;
  if (holdszero(dospath)) {
    failure_ = namesnothing(dospath);
    return false;
  }
  path_ = findpath(dospath);
  fd_ = fdhandle(sys::openfile(path_, sys::openmode::create));
  failed_ = false;
  if (!fd_.isopen()) fail(path_);
  return !failed_;
}

bool textwriter::createreplacement(std::string_view dospath) {
  failed_ = true;
  if (holdszero(dospath)) {
    failure_ = namesnothing(dospath);
    return false;
  }
  target_ = findpath(dospath);
  scratch_ = target_ + ".new";
  path_ = scratch_;
  fd_ = fdhandle(sys::openfile(scratch_, sys::openmode::create));
  failed_ = false;
  if (!fd_.isopen()) {
    fail(scratch_);
    scratch_.clear();
  }
  return !failed_;
}

void textwriter::write(std::string_view text) {
  if (failed_) return;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    buf_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  buf_.append(text);
  if (buf_.size() >= textblock) flushbuffer();
}

bool textwriter::flushbuffer() {
  if (!failed_ && !writeall(fd_.get(), buf_)) fail(path_);
  buf_.clear();
  return !failed_;
}

bool textwriter::finish() {
  if (!fd_.isopen()) return false;
  flushbuffer();
  // The old file is replaced only by a new one that is safely on disk.
  if (!scratch_.empty() && !failed_ && !sys::syncfile(fd_.get())) fail(path_);
  if (!fd_.close()) fail(path_);
  if (!scratch_.empty()) {
    if (!failed_ && !sys::replacefile(scratch_, target_)) fail(target_);
    if (failed_) sys::removefile(scratch_);
    scratch_.clear();
  }
  return !failed_;
}

textwriter::~textwriter() {
  if (!scratch_.empty()) {
    fd_.close();
    sys::removefile(scratch_);
  }
}

}  // namespace dos
