#include "platform/dosfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/sysfile.h"

namespace dos {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long long n = sys::write_some(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    // A write that takes nothing would never end: the disk is full.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to out.size() bytes at `offset`, read after read: the count read,
// fewer at the file's end or where a read failed, which sets `failed` and
// leaves its errno.
std::size_t read_all_at(int fd, std::span<char> out, std::uint64_t offset, bool& failed) {
  std::size_t got = 0;
  failed = false;
  while (got < out.size()) {
    const long long n = sys::read_at(fd, out.data() + got, out.size() - got, offset + got);
    failed = n < 0;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A name holding a zero byte would name only its beginning: it names nothing.
bool holds_zero(std::string_view dos_path) { return dos_path.find('\0') != std::string_view::npos; }

// Why such a name opens nothing, told by what is seen of it.
fault names_nothing(std::string_view dos_path) { return {host_path(dos_path.substr(0, dos_path.find('\0'))), ENOENT}; }

}  // namespace

std::string describe(const fault& failure) {
  if (failure.error == not_regular) return failure.path + ": not a regular file";
  if (failure.error == sys::device_error) return failure.path + ": the name of a device, not of a directory";
  return failure.path + ": " + std::strerror(failure.error);
}

bool absent(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

std::string host_path(std::string_view dos_path) { return sys::native_separators(std::string(dos_path)); }

std::optional<std::string> find_path(std::string_view dos_path) { return sys::case_path(host_path(dos_path)); }

bool exists(std::string_view dos_path) {
  if (holds_zero(dos_path)) {
    errno = ENOENT;
    return false;
  }
  return sys::path_exists(host_path(dos_path));
}

std::uint16_t get_le16(std::span<const unsigned char> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t get_le32(std::span<const unsigned char> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void put_le32(std::uint32_t value, std::span<unsigned char, 4> bytes) {
  for (unsigned char& b : bytes) {
    b = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// --- fd_handle ---------------------------------------------------------------

fd_handle& fd_handle::operator=(fd_handle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

fd_handle::~fd_handle() { close(); }

int fd_handle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool fd_handle::close() {
  if (fd_ < 0) return true;
  int fd = release();
  // After a failed close the descriptor is gone all the same: never retry.
  return sys::close_file(fd);
}

opened_file open_read(std::string_view dos_path) {
  if (holds_zero(dos_path)) {
    fault none = names_nothing(dos_path);
    return {{}, std::move(none.path), none.error};
  }
  const std::optional<std::string> found = find_path(dos_path);
  if (!found) return {{}, host_path(dos_path), errno};
  opened_file file{{}, *found, 0};
  file.fd = fd_handle(sys::open_file(file.path, sys::openmode::read));
  std::optional<sys::file_info> info;
  if (!file.fd.is_open() || !(info = sys::info_of(file.fd.get()))) {
    file.error = errno;
  } else if (info->directory) {
    file.error = EISDIR;
  } else if (!info->regular) {
    // A FIFO would wait for a writer, a device may never end.
    file.error = not_regular;
  } else {
    file.size = info->size;
  }
  if (file.error != 0) file.fd.close();
  return file;
}

// --- binary_file -------------------------------------------------------------

bool binary_file::open(std::string_view dos_path) {
  opened_file file = open_read(dos_path);
  failure_ = file.failure();
  fd_ = std::move(file.fd);
  path_ = std::move(file.path);
  length_ = file.size;
  return fd_.is_open();
}

std::size_t binary_file::read_at(std::uint64_t offset, std::span<unsigned char> out) const {
  if (!fd_.is_open()) return 0;
  bool failed = false;
  const std::size_t got = read_all_at(fd_.get(), {reinterpret_cast<char*>(out.data()), out.size()}, offset, failed);
  if (failed && !failure_) failure_ = fault{path_, errno};
  return got;
}

// --- growing_file ------------------------------------------------------------

bool growing_file::fail() {
  if (!failure_) failure_ = fault{path_, errno};
  return false;
}

bool growing_file::open(std::string_view dos_path) {
  if (holds_zero(dos_path)) {
    failure_ = names_nothing(dos_path);
    return false;
  }
  const std::optional<std::string> found = find_path(dos_path);
  path_ = found ? *found : host_path(dos_path);
  if (!found) return fail();
  fd_ = fd_handle(sys::open_file(path_, sys::openmode::read_write));
  if (!fd_.is_open()) return fail();
  const std::optional<sys::file_info> info = sys::info_of(fd_.get());
  if (!info) return fail();
  if (!info->regular) {
    failure_ = fault{path_, info->directory ? EISDIR : not_regular};
    fd_.close();
    return false;
  }
  size_ = info->size;
  return true;
}

std::optional<std::size_t> growing_file::read_at(std::uint64_t offset, std::span<char> out) {
  bool failed = false;
  const std::size_t got = read_all_at(fd_.get(), out, offset, failed);
  if (failed) {
    fail();
    return std::nullopt;
  }
  return got;
}

bool growing_file::append(std::string_view bytes, bool synced) {
  for (std::size_t done = 0; done < bytes.size();) {
    const long long n = sys::write_at(fd_.get(), bytes.data() + done, bytes.size() - done, size_ + done);
    if (n < 0) return fail();
    // A write that takes nothing would never end: the disk is full.
    if (n == 0) {
      errno = ENOSPC;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += bytes.size();
  return !synced || sys::sync_file(fd_.get()) || fail();
}

bool growing_file::cut(std::uint64_t size) {
  if (!sys::truncate_file(fd_.get(), size) || !sys::sync_file(fd_.get())) return fail();
  size_ = size;
  return true;
}

// --- replacement ------------------------------------------------------------

bool replacement::fail(const std::string& path) {
  if (!failure_) failure_ = fault{path, errno};
  return false;
}

namespace {

// Whether a directory's refusal, of a new file or of a rename, leaves the
// file itself to be written: no write access to the directory, or a sticky
// one where the name is another user's (the file, or a scratch file left
// there that cannot be removed).
bool refused_by_directory(int error) { return error == EACCES || error == EPERM || error == EEXIST; }

}  // namespace

bool replacement::create(std::string_view dos_path) {
  if (holds_zero(dos_path)) {
    failure_ = names_nothing(dos_path);
    return false;
  }
  const std::optional<std::string> found = find_path(dos_path);
  if (!found) return fail(host_path(dos_path));
  target_ = sys::linked_path(*found);
  unsigned permissions = 0;
  if (const std::optional<sys::file_info> old = sys::info_at(target_)) {
    // What this run could not have written in place it does not replace.
    if (old->directory || !old->regular) {
      failure_ = fault{*found, old->directory ? EISDIR : not_regular};
      return false;
    }
    if (!sys::may_write(target_)) return fail(*found);
    permissions = old->permissions;
    existing_ = true;
  } else if (!absent(errno)) {
    return fail(*found);
  }
  scratch_ = target_ + ".new";
  // Made anew, never opened through what lies there: a scratch file left by
  // a run that was stopped goes, and a link of that name is not followed.
  sys::remove_file(scratch_);
  fd_ = fd_handle(sys::open_file(scratch_, sys::openmode::create_new));
  if (!fd_.is_open()) {
    const int error = errno;
    const std::string refused = std::move(scratch_);
    scratch_.clear();
    if (existing_ && refused_by_directory(error) && open_in_place()) return true;
    errno = error;
    return fail(refused);
  }
  if (permissions != 0) sys::set_permissions(fd_.get(), permissions);
  return true;
}

bool replacement::open_in_place() {
  in_place_ = fd_handle(sys::open_file(target_, sys::openmode::read_write));
  const std::optional<sys::file_info> info = in_place_.is_open() ? sys::info_of(in_place_.get()) : std::nullopt;
  if (info && info->regular) return true;
  in_place_.close();
  return false;
}

bool replacement::write(std::string_view bytes) {
  if (failure_) return false;
  if (in_place_.is_open()) {
    content_.append(bytes);
    return true;
  }
  if (!fd_.is_open()) return false;
  return write_all(fd_.get(), bytes) || fail(scratch_);
}

bool replacement::seal() {
  if (failure_) return false;
  if (in_place_.is_open()) {
    sealed_ = true;
    return true;
  }
  if (!fd_.is_open()) return false;
  // The old file is replaced only by a new one that is safely on disk.
  if (!sys::sync_file(fd_.get())) fail(scratch_);
  if (!fd_.close()) fail(scratch_);
  sealed_ = !failure_;
  return sealed_;
}

bool replacement::commit() {
  if (!sealed_) return false;
  if (in_place_.is_open()) return write_in_place();
  if (sys::replace_file(scratch_, target_)) {
    scratch_.clear();
    sealed_ = false;
    return true;
  }
  const int error = errno;
  if (existing_ && refused_by_directory(error) && take_back_scratch()) return write_in_place();
  errno = error;
  return fail(target_);
}

bool replacement::take_back_scratch() {
  const fd_handle scratch(sys::open_file(scratch_, sys::openmode::read));
  const std::optional<sys::file_info> info = scratch.is_open() ? sys::info_of(scratch.get()) : std::nullopt;
  if (!info || !open_in_place()) return false;
  content_.resize(info->size);
  bool failed = false;
  if (read_all_at(scratch.get(), content_, 0, failed) != content_.size() || failed) {
    in_place_.close();
    content_.clear();
    return false;
  }
  sys::remove_file(scratch_);
  scratch_.clear();
  return true;
}

bool replacement::write_in_place() {
  const int fd = in_place_.get();
  if (!write_all(fd, content_) || !sys::truncate_file(fd, content_.size()) || !sys::sync_file(fd)) fail(target_);
  if (!in_place_.close()) fail(target_);
  content_.clear();
  sealed_ = false;
  return !failure_;
}

void replacement::abandon() {
  in_place_.close();
  content_.clear();
  sealed_ = false;
  if (scratch_.empty()) return;
  fd_.close();
  sys::remove_file(scratch_);
  scratch_.clear();
}

// --- text_writer -------------------------------------------------------------

void text_writer::write(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    buf_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  buf_.append(text);
  if (buf_.size() >= text_block) flush_buffer();
}

bool text_writer::flush_buffer() {
  const bool written = file_.write(buf_);
  buf_.clear();
  return written;
}

bool text_writer::finish() {
  if (flush_buffer() && file_.seal() && file_.commit()) return true;
  file_.abandon();
  return false;
}

}  // namespace dos
