// The text reader: a file's or standard input's bytes in line pieces.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/sysfile.h"

namespace dos {

textreader::textreader() { buf_.assign(textblock, 0); }

bool textreader::open(std::string_view dospath) {
  openedfile file = openread(dospath);
  failure_ = file.failure();
  owned_ = std::move(file.fd);
  fd_ = owned_.get();
  pos_ = end_ = 0;
  eof_ = !owned_.isopen();
  path_ = std::move(file.path);
  return owned_.isopen();
}

void textreader::attach(int fd) {
  owned_ = fdhandle();
  path_ = "standard input";
  failure_.reset();
  fd_ = fd;
  pos_ = end_ = 0;
  eof_ = false;
}

bool textreader::fill(std::size_t wanted) {
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (!eof_ && end_ < wanted) {
    const long long n = sys::readsome(fd_, buf_.data() + end_, buf_.size() - end_);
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

std::string_view textreader::readpiece(std::size_t maxchars) {
  maxchars = std::clamp<std::size_t>(maxchars, 1, linechunk);
  const std::size_t wanted = maxchars + 1;
  std::size_t window = 0;
  for (;;) {
    window = std::min(end_ - pos_, wanted);
    if (window >= wanted || eof_ || std::memchr(buf_.data() + pos_, '\n', window) != nullptr) break;
    fill(wanted);
  }
  char* const start = buf_.data() + pos_;
  const char* const lf = static_cast<const char*>(std::memchr(start, '\n', window));
  const piececut cut = cutpiecein(start, maxchars, window, lf == nullptr ? none : static_cast<std::size_t>(lf - start));
  pos_ += cut.consumed;
  return {start, cut.length};
}

bool textreader::readline(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    std::string_view piece = readpiece(linechunk);
    if (piece.empty()) return any;
    any = true;
    if (piece.back() == '\n') {
      line.append(piece.substr(0, piece.size() - 1));
      return true;
    }
    line.append(piece);
  }
}

void textreader::skipline() {
  for (;;) {
    std::string_view piece = readpiece(linechunk);
    if (piece.empty() || piece.back() == '\n') return;
  }
}

}  // namespace dos
