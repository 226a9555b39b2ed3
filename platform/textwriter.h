// The programs' own text files, written with DOS line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/replacement.h"

namespace dos {

// Writes a DOS text file as a replacement: every "\n" handed over becomes
// CR LF.  Failures are remembered, and finish() reports whether everything,
// the close and the rename included, went to disk.
class text_writer {
 public:
  bool create(std::string_view dos_path) { return file_.create(dos_path); }
  void write(std::string_view text);
  // Flushes, seals and renames into place.
  bool finish();
  // The first call that failed.
  const std::optional<fault>& failure() const { return file_.failure(); }

 private:
  bool flush_buffer();

  replacement file_;
  std::string buf_;
};

}  // namespace dos
