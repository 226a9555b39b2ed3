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

std::string describe(const fault& failure) {
  return failure.path + ": " + (failure.error == notregular ? "not a regular file" : std::strerror(failure.error));
}

bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

std::string hostpath(std::string_view dospath) {
  std::string path(dospath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::optional<std::string> findpath(std::string_view dospath) { return sys::casepath(hostpath(dospath)); }

bool exists(std::string_view dospath) {
  if (holdszero(dospath)) {
    errno = ENOENT;
    return false;
  }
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
  const std::optional<std::string> found = findpath(dospath);
  if (!found) return {{}, hostpath(dospath), errno};
  openedfile file{{}, *found, 0};
  file.fd = fdhandle(sys::openfile(file.path, sys::openmode::read));
  std::optional<sys::fileinfo> info;
  if (!file.fd.isopen() || !(info = sys::infoof(file.fd.get()))) {
    file.error = errno;
  } else if (info->directory) {
    file.error = EISDIR;
  } else if (!info->regular) {
    // A FIFO would wait for a writer, a device may never end.
    file.error = notregular;
  } else {
    file.size = info->size;
  }
  if (file.error != 0) file.fd.close();
  return file;
}

// --- binaryfile -------------------------------------------------------------

bool binaryfile::open(std::string_view dospath) {
  openedfile file = openread(dospath);
  failure_ = file.failure();
  fd_ = std::move(file.fd);
  path_ = std::move(file.path);
  length_ = file.size;
  return fd_.isopen();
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

// --- growingfile ------------------------------------------------------------

bool growingfile::fail() {
  if (!failure_) failure_ = fault{path_, errno};
  return false;
}

bool growingfile::open(std::string_view dospath) {
  if (holdszero(dospath)) {
    failure_ = namesnothing(dospath);
    return false;
  }
  const std::optional<std::string> found = findpath(dospath);
  path_ = found ? *found : hostpath(dospath);
  if (!found) return fail();
  fd_ = fdhandle(sys::openfile(path_, sys::openmode::readwrite));
  if (!fd_.isopen()) return fail();
  const std::optional<sys::fileinfo> info = sys::infoof(fd_.get());
  if (!info) return fail();
  if (!info->regular) {
    failure_ = fault{path_, info->directory ? EISDIR : notregular};
    fd_.close();
    return false;
  }
  size_ = info->size;
  return true;
}

std::optional<std::size_t> growingfile::readat(std::uint64_t offset, std::span<char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const long long n = sys::readat(fd_.get(), out.data() + got, out.size() - got, offset + got);
    if (n < 0) {
      fail();
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool growingfile::append(std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const long long n = sys::writeat(fd_.get(), bytes.data() + done, bytes.size() - done, size_ + done);
    if (n < 0) return fail();
    // A write that takes nothing would never end: the disk is full.
    if (n == 0) {
      errno = ENOSPC;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return sys::syncfile(fd_.get()) || fail();
}

bool growingfile::cut(std::uint64_t size) {
  if (!sys::truncatefile(fd_.get(), size) || !sys::syncfile(fd_.get())) return fail();
  size_ = size;
  return true;
}

// --- replacement ------------------------------------------------------------

bool replacement::fail(const std::string& path) {
  if (!failure_) failure_ = fault{path, errno};
  return false;
}

bool replacement::create(std::string_view dospath) {
  if (holdszero(dospath)) {
    failure_ = namesnothing(dospath);
    return false;
  }
  const std::optional<std::string> found = findpath(dospath);
  if (!found) return fail(hostpath(dospath));
  target_ = sys::linkedpath(*found);
  unsigned permissions = 0;
  if (const std::optional<sys::fileinfo> old = sys::infoat(target_)) {
    // What this run could not have written in place it does not replace.
    if (old->directory || !old->regular) {
      failure_ = fault{*found, old->directory ? EISDIR : notregular};
      return false;
    }
    if (!sys::maywrite(target_)) return fail(*found);
    permissions = old->permissions;
  } else if (!absent(errno)) {
    return fail(*found);
  }
  scratch_ = target_ + ".new";
  // Made anew, never opened through what lies there: a scratch file left by
  // a run that was stopped goes, and a link of that name is not followed.
  sys::removefile(scratch_);
  fd_ = fdhandle(sys::openfile(scratch_, sys::openmode::createnew));
  if (!fd_.isopen()) {
    fail(scratch_);
    scratch_.clear();
    return false;
  }
  if (permissions != 0) sys::setpermissions(fd_.get(), permissions);
  return true;
}

bool replacement::write(std::string_view bytes) {
  if (failure_ || !fd_.isopen()) return false;
  return writeall(fd_.get(), bytes) || fail(scratch_);
}

bool replacement::seal() {
  if (failure_ || !fd_.isopen()) return false;
  // The old file is replaced only by a new one that is safely on disk.
  if (!sys::syncfile(fd_.get())) fail(scratch_);
  if (!fd_.close()) fail(scratch_);
  sealed_ = !failure_;
  return sealed_;
}

bool replacement::commit() {
  if (!sealed_) return false;
  if (!sys::replacefile(scratch_, target_)) return fail(target_);
  scratch_.clear();
  sealed_ = false;
  return true;
}

void replacement::abandon() {
  if (scratch_.empty()) return;
  fd_.close();
  sys::removefile(scratch_);
  scratch_.clear();
  sealed_ = false;
}

// --- textwriter -------------------------------------------------------------

void textwriter::write(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    buf_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  buf_.append(text);
  if (buf_.size() >= textblock) flushbuffer();
}

bool textwriter::flushbuffer() {
  const bool written = file_.write(buf_);
  buf_.clear();
  return written;
}

bool textwriter::finish() {
  if (flushbuffer() && file_.seal() && file_.commit()) return true;
  file_.abandon();
  return false;
}

}  // namespace dos
