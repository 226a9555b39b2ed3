/*
 * Gathers text with CR LF ends in buf_ and passes it on in blocks; finish() then commits the
 * replacement or abandons it.
 */
#include "platform/textwriter.h"

#include "platform/dosfile.h"

namespace dos {

void text_writer::write(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    buf_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  buf_.append(text);
  if (buf_.size() >= text_block) flush_buffer();
}

bool text_writer::flush_buffer() {
  const bool written = file_.write(buf_);
  buf_.clear();
  return written;
}

bool text_writer::finish() {
  // Each step runs only if the one before succeeded.
  if (flush_buffer() && file_.seal() && file_.commit()) return true;
  file_.abandon();
  return false;
}

}  // namespace dos
