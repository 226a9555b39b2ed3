/*
 * Opens regular files by DOS path and reads them at explicit offsets. Both open calls share one
 * routine, which checks the descriptor it opened, so kind and size belong to the very file that is
 * read. The binary file takes over that descriptor and keeps its first failure.
 */
#include "platform/readfile.h"

#include <cerrno>
#include <utility>

#include "platform/dosfile.h"
#include "platform/sysfile.h"

namespace dos {

std::size_t read_all_at(int fd, std::span<char> out, std::uint64_t offset, bool& failed) {
  std::size_t got = 0;
  failed = false;
  // A short read is no end: with 100 bytes wanted and 60 got, the next read asks for 40 at offset
  // + 60.
  while (got < out.size()) {
    const long long n = sys::read_at(fd, out.data() + got, out.size() - got, offset + got);
    failed = n < 0;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

namespace {

opened_file open_regular(std::string_view dos_path, sys::openmode mode) {
  if (holds_zero(dos_path)) {
    fault none = names_nothing(dos_path);
    return {{}, std::move(none.path), none.error};
  }
  const std::optional<std::string> found = find_path(dos_path);
  if (!found) return {{}, host_path(dos_path), errno};
  opened_file file{{}, *found, 0};
  file.fd = fd_handle(sys::open_file(file.path, mode));
  std::optional<sys::file_info> info;
  if (!file.fd.is_open() || !(info = sys::info_of(file.fd.get()))) {
    file.error = errno;
  } else if (!info->regular) {
    // A FIFO would wait for a writer, a device may never end.
    file.error = sys::irregular_error(*info);
  } else {
    file.size = info->size;
  }
  // The cause is already in file.error, so closing cannot change it.
  if (file.error != 0) file.fd.close();
  return file;
}

}  // namespace

opened_file open_read(std::string_view dos_path) { return open_regular(dos_path, sys::openmode::read); }

opened_file open_read_write(std::string_view dos_path) { return open_regular(dos_path, sys::openmode::read_write); }

bool binary_file::open(std::string_view dos_path) {
  opened_file file = open_read(dos_path);
  // Taken before the moves below, since it looks at the descriptor and copies the path.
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
  // Later failures leave the first in place; the count still covers bytes read before the error.
  if (failed && !failure_) failure_ = fault{path_, errno};
  return got;
}

}  // namespace dos
