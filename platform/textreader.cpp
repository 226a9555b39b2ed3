// The text reader: a file's or standard input's bytes in line pieces.
#include "platform/textreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/readfile.h"
#include "platform/sysfile.h"

namespace dos {

text_reader::text_reader() { buf_.assign(text_block, 0); }

bool text_reader::open(std::string_view dos_path) {
  opened_file file = open_read(dos_path);
  failure_ = file.failure();
  owned_ = std::move(file.fd);
  fd_ = owned_.get();
  pos_ = end_ = 0;
  // After a failed open the text is already at its end, so reads give an empty piece without
  // touching the descriptor.
  eof_ = !owned_.is_open();
  path_ = std::move(file.path);
  return owned_.is_open();
}

void text_reader::attach(int fd) {
  owned_ = fd_handle();
  path_ = "standard input";
  failure_.reset();
  fd_ = fd;
  pos_ = end_ = 0;
  eof_ = false;
}

// Makes at most one read, so true does not promise `wanted` bytes: read_piece() looks again after
// each call.
bool text_reader::fill(std::size_t wanted) {
  // The unread bytes move to the front to make room behind them, which spoils the last view.
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < wanted) {
    const long long n = sys::read_some(fd_, buf_.data() + end_, buf_.size() - end_);
    // A read error ends the text, and failure() tells it from its end.
    if (n < 0) failure_ = fault{path_, errno};
    if (n <= 0) {
      eof_ = true;
      break;
    }
    const char* fresh = buf_.data() + end_;
    end_ += static_cast<std::size_t>(n);
    // Ctrl-Z ends the text: the buffer ends there and nothing more is read.
    if (const void* stop = std::memchr(fresh, ctrlz, static_cast<std::size_t>(n))) {
      end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buf_.data());
      eof_ = true;
    }
    // A console delivers a line at a time: return with what came.
    return true;
  }
  return end_ >= wanted;
}

std::string_view text_reader::read_piece(std::size_t max_chars) {
  max_chars = std::clamp<std::size_t>(max_chars, 1, line_chunk);
  // One byte beyond the limit lets a CR LF there be seen whole: "ab\r\n" at max_chars 3 takes 4
  // bytes.
  const std::size_t wanted = max_chars + 1;
  std::size_t window = 0;
  for (;;) {
    window = std::min(end_ - pos_, wanted);
    // A line end in the window is enough, so a short console line does not wait for more.
    if (window >= wanted || eof_ || std::memchr(buf_.data() + pos_, '\n', window) != nullptr) break;
    fill(wanted);
  }
  char* const start = buf_.data() + pos_;
  const char* const lf = static_cast<const char*>(std::memchr(start, '\n', window));
  const piece_cut cut =
      cut_piece_in(start, max_chars, window, lf == nullptr ? none : static_cast<std::size_t>(lf - start));
  // The view lies in buf_ itself, so the LF is written over the CR: "ab\r\n" becomes "ab\n",
  // length 3.
  if (cut.cr_lf) start[cut.length - 1] = '\n';
  pos_ += cut.consumed;
  return {start, cut.length};
}

bool text_reader::read_line(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    std::string_view piece = read_piece(line_chunk);
    // An empty line comes as "\n", so an empty piece is the end; a last line without LF still
    // returns true.
    if (piece.empty()) return any;
    any = true;
    if (piece.back() == '\n') {
      line.append(piece.substr(0, piece.size() - 1));
      return true;
    }
    line.append(piece);
  }
}

// After a piece that ended in LF, this passes over the whole next line.
void text_reader::skip_line() {
  for (;;) {
    std::string_view piece = read_piece(line_chunk);
    if (piece.empty() || piece.back() == '\n') return;
  }
}

}  // namespace dos
