#include "platform/replacement.h"

#include <cerrno>
#include <utility>

#include "platform/dosfile.h"
#include "platform/readfile.h"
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

// Whether a directory's refusal, of a new file or of a rename, leaves the
// file itself to be written: no write access to the directory, or a sticky
// one where the name is another user's (the file, or a scratch file left
// there that cannot be removed).
bool refused_by_directory(int error) { return error == EACCES || error == EPERM || error == EEXIST; }

}  // namespace

bool replacement::fail(const std::string& path) {
  if (!failure_) failure_ = fault{path, errno};
  return false;
}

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
      failure_ = fault{*found, sys::irregular_error(*old)};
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

void replacement::start_sync() {
  if (fd_.is_open() && !failure_) sys::start_sync(fd_.get());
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
  fd_handle scratch(sys::open_file(scratch_, sys::openmode::read));
  const std::optional<sys::file_info> info = scratch.is_open() ? sys::info_of(scratch.get()) : std::nullopt;
  if (!info || !open_in_place()) return false;
  content_.resize(info->size);
  bool failed = false;
  if (read_all_at(scratch.get(), content_, 0, failed) != content_.size() || failed) {
    in_place_.close();
    content_.clear();
    return false;
  }
  // Windows removes no file that is open.
  scratch.close();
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

}  // namespace dos
