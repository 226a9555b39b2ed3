// A file opened for reading, and a binary file read with explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/fdhandle.h"

namespace dos {

// A file opened for reading: the descriptor, the path it was opened by, and
// when it is not open (a directory, or the open failed), why.
struct opened_file {
  fd_handle fd;
  std::string path;
  int error = 0;
  std::uint64_t size = 0;  // the length when it was opened

  // Why it is not open; none when it is.
  std::optional<fault> failure() const {
    if (fd.is_open()) return std::nullopt;
    return fault{path, error};
  }
};

// Opens a regular file read-only, untranslated; a directory fails with
// EISDIR and any other kind of file with not_regular, before a byte is read.
opened_file open_read(std::string_view dos_path);
// The same, for reading and writing: created when absent, never truncated.
opened_file open_read_write(std::string_view dos_path);

// A binary file read with explicit offsets.
class binary_file {
 public:
  bool open(std::string_view dos_path);
  bool is_open() const { return fd_.is_open(); }
  // Length in bytes when it was opened; 0 when not open.
  std::uint64_t length() const { return length_; }
  // Reads up to out.size() bytes at `offset`; gives the count read, fewer
  // at the end of the file or after a read error.
  std::size_t read_at(std::uint64_t offset, std::span<unsigned char> out) const;
  // Why the file could not be opened, or the first read that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  fd_handle fd_;
  std::string path_;
  std::uint64_t length_ = 0;
  mutable std::optional<fault> failure_;
};

// Reads up to out.size() bytes at `offset`, read after read: the count read,
// fewer at the file's end or where a read failed, which sets `failed` and
// leaves its errno.
std::size_t read_all_at(int fd, std::span<char> out, std::uint64_t offset, bool& failed);

}  // namespace dos
