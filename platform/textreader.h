// Reads a DOS text file, or standard input, in bounded pieces and lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/fdhandle.h"

namespace dos {

class text_reader {
 public:
  text_reader();
  bool open(std::string_view dos_path);
  // Reads from an already open descriptor (standard input); not owned.
  void attach(int fd);
  bool is_open() const { return fd_ >= 0; }

  // The next piece of at most `max_chars` characters (at least 1): it stops
  // after a line end, which is kept as one LF.  Empty at the end of the text.
  // The view stays valid until the next call.
  std::string_view read_piece(std::size_t max_chars);

  // The next whole line, however long, without its line end.  False at the
  // end of the text, when nothing at all is left.
  bool read_line(std::string& line);

  // Passes over the rest of the current line, its line end included.
  void skip_line();

  // Why the file could not be opened, or the read that failed: the text
  // then ends there, but it did not end as a text ends.
  const std::optional<fault>& failure() const { return failure_; }

 private:
  // read_line() and skip_line() take lines in pieces of this size.
  static constexpr std::size_t line_chunk = 4096;

  static constexpr std::size_t none = std::string_view::npos;

  bool fill(std::size_t wanted);

  fd_handle owned_;
  int fd_ = -1;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;  // no more bytes come from the descriptor
  std::string path_;
  std::optional<fault> failure_;
};

}  // namespace dos
