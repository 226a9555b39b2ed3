// Appending to a file in place, where an append that went wrong can be cut away.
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

// A file of the program's own that only grows at its end (a ledger of
// records), created when absent; a regular file only.  Each append is one
// write followed by a sync, and an append that went wrong can be cut away.
class growing_file {
 public:
  bool open(std::string_view dos_path);
  std::uint64_t size() const { return size_; }
  // Reads up to out.size() bytes at `offset`; the count read, or none after
  // a read error.
  std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> out);
  // Writes `bytes` at the end, and syncs the file unless told not to (a
  // write in parts syncs with its last).
  bool append(std::string_view bytes, bool synced = true);
  // Cuts the file back to `size` bytes, synced.
  bool cut(std::uint64_t size);
  const std::string& path() const { return path_; }
  // The first call that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  bool fail();

  fd_handle fd_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::optional<fault> failure_;
};

}  // namespace dos
