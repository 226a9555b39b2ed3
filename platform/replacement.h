// Replacing a file whole, so that no reader ever meets a part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/fdhandle.h"

namespace dos {

// A file written beside the one it replaces, as "<name>.new", and renamed
// onto it in one step: a reader meets the old content or the new one whole,
// never a part, whenever the writer stops.  A symbolic link keeps pointing
// at the file it names, and the new file takes the old one's permissions.
//
// Where the directory refuses the new file or the rename (a read-only
// directory, a sticky one where the file is another user's) but the file
// itself may be written, it is written in place, as a program that knows no
// replacement would: its new content is held until commit(), then written
// over it from the start, cut to its length and synced.  A run stopped in
// the middle of that write leaves a part-written file.
class replacement {
 public:
  replacement() = default;
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  ~replacement() { abandon(); }

  // Opens the scratch file for `dos_path` (an existing case-variant of the
  // name is the one replaced).  An existing file that this run may not
  // write, or that is no regular file, is not replaced: false, with why.
  bool create(std::string_view dos_path);
  bool write(std::string_view bytes);
  // Starts putting what is written so far on disk, so that seal() waits
  // less: for a long file written in parts.
  void start_sync();
  // Syncs and closes the scratch file: its content is safe on disk, and
  // only the rename is left.  Written in place, nothing is written yet.
  bool seal();
  // Renames the sealed scratch file onto the file it replaces, or writes
  // the file in place.
  bool commit();
  bool sealed() const { return sealed_; }
  // Removes a scratch file that was never put in place; a file to be
  // written in place is left as it is.
  void abandon();
  // The first call that failed.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  bool fail(const std::string& path);
  // Opens the file itself to be written in place.
  bool open_in_place();
  // The sealed scratch file's content taken back, to be written in place.
  bool take_back_scratch();
  bool write_in_place();

  fd_handle fd_;
  std::string target_;   // host path the scratch file is renamed onto
  std::string scratch_;  // host path of the scratch file while it exists
  bool existing_ = false;
  // Written in place: the file itself, open for writing, and what is
  // written over it at commit().
  fd_handle in_place_;
  std::string content_;
  bool sealed_ = false;
  std::optional<fault> failure_;
};

}  // namespace dos
