/*
 * Keeps a file's length in memory and writes each append at that offset. Every failing call goes
 * through one function that records the path and errno. A successful open must come first, and
 * opening again replaces the recorded failure.
 */
#include "platform/growingfile.h"

#include <cerrno>
#include <utility>

#include "platform/readfile.h"
#include "platform/sysfile.h"

namespace dos {

bool growing_file::fail() {
  // A later failure never overwrites the first; errno must still be that of the failed call.
  if (!failure_) failure_ = fault{path_, errno};
  return false;
}

bool growing_file::open(std::string_view dos_path) {
  opened_file file = open_read_write(dos_path);
  failure_ = file.failure();
  fd_ = std::move(file.fd);
  path_ = std::move(file.path);
  size_ = file.size;
  return fd_.is_open();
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
    // size_ has not moved yet, so cut(size()) removes a half-written append.
    if (n < 0) return fail();
    // A write that takes nothing would never end: the disk is full.
    if (n == 0) {
      errno = ENOSPC;
      return fail();
    }
    done += static_cast<std::size_t>(n);
  }
  // Counted before the sync: to undo an append whose sync failed, the caller needs the size from
  // before it.
  size_ += bytes.size();
  return !synced || sys::sync_file(fd_.get()) || fail();
}

bool growing_file::cut(std::uint64_t size) {
  if (!sys::truncate_file(fd_.get(), size) || !sys::sync_file(fd_.get())) return fail();
  size_ = size;
  return true;
}

}  // namespace dos
