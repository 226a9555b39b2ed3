// The piece reader: blocks read with explicit offsets, mapped and cut into
// pieces, the range's first and last line found in the maps.
#include "platform/piecereader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/sysfile.h"

namespace dos {

namespace {

constexpr std::size_t rest_start = piece_reader::rest_room;

// Bytes beyond the end of a block, so that the maps cover whole words.
constexpr std::size_t slack = 64;

// A piece's line end is looked for in the two words of the map from its
// place on.
static_assert(piece_reader::max_bound + 1 <= 2 * 64);

}  // namespace

piece_reader::piece_reader(int fd, const text_set& texts, std::size_t max_chars, byte_range range, map_code code,
                           std::size_t block_bytes)
    : fd_(fd),
      keys_(texts.keys()),
      code_(code),
      max_chars_(std::clamp<std::size_t>(max_chars, 1, max_bound)),
      block_bytes_(std::max<std::size_t>(block_bytes, 1)),
      buf_(rest_start + block_bytes_ + slack, 0),
      line_ends_(buf_.size() / 64 + 3, 0),
      starts_(line_ends_.size(), 0) {
  restart(range);
}

void piece_reader::restart(byte_range range) {
  restore_cr();
  range_ = range;
  // A range after the file's start begins after the line end at or after
  // the byte before it.
  offset_ = block_at_ = range.from > 0 ? range.from - 1 : 0;
  line_at_ = range.from;
  seeking_line_ = range.from > 0;
  start_ = end_ = next_ = rest_start;
  holds_zero_ = false;
  ended_ = range.to <= range.from;
  text_ended_ = false;
  error_ = 0;
}

void piece_reader::restore_cr() {
  if (cr_at_ == none) return;
  buf_[cr_at_] = '\r';
  cr_at_ = none;
}

std::size_t piece_reader::first_line_end(std::size_t from) const {
  for (std::size_t at = from; at < end_; at += 64) {
    if (const std::uint64_t ends = word_at(line_ends_, at) & low_bits(end_ - at); ends != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(ends));
    }
  }
  return none;
}

std::uint64_t piece_reader::line_start(std::size_t at) const {
  for (std::size_t word = at / 64; word >= start_ / 64; --word) {
    const std::uint64_t ends = word == at / 64 ? line_ends_[word] & low_bits(at % 64) : line_ends_[word];
    if (ends != 0) return place(word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(ends)) + 1);
    if (word == 0) break;
  }
  return line_at_;
}

// Reads the next block behind the end of the one before, maps it, and
// finds where the range's lines begin and end in it.
void piece_reader::fill() {
  restore_cr();
  // The end of the block before stays: a piece that its end cut, or a
  // text whose first byte ends it, is looked at again with the new block.
  const std::size_t keep = std::min(end_ - start_, rest_room);
  const std::size_t kept_from = end_ - keep;
  if (kept_from > start_) line_at_ = line_start(kept_from);
  std::memmove(buf_.data() + rest_start - keep, buf_.data() + kept_from, keep);
  next_ = next_ > kept_from ? next_ - kept_from + rest_start - keep : rest_start - keep;
  start_ = rest_start - keep;
  block_at_ = offset_;
  const long long n = sys::read_at(fd_, buf_.data() + rest_start, block_bytes_, offset_);
  std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
  offset_ += got;
  ended_ = n <= 0;
  text_ended_ = n == 0;
  error_ = n < 0 ? errno : 0;
  end_ = rest_start + got;
  buf_[end_] = 0;  // no text's second byte
  const map_flags holds = map_words(buf_.data(), start_ / 64, end_, keys_, code_, line_ends_, starts_);
  // What was mapped before the kept bytes is no place of theirs.
  line_ends_[start_ / 64] &= ~low_bits(start_ % 64);
  starts_[start_ / 64] &= ~low_bits(start_ % 64);
  holds_zero_ = holds.zero;
  if (holds.ctrlz) {
    if (const void* text_end = std::memchr(buf_.data() + rest_start, ctrlz, got)) {
      end_ = static_cast<std::size_t>(static_cast<const char*>(text_end) - buf_.data());
      ended_ = text_ended_ = true;
    }
  }
  if (seeking_line_) seek_first_line();
  // The range's last line ends at the first line end from its last byte on.
  if (!seeking_line_ && range_.to != byte_range::to_end && range_.to - 1 < place(end_)) {
    if (const std::size_t lf = first_line_end(index_of(std::max(range_.to - 1, place(start_)))); lf != none) {
      end_ = lf + 1;
      ended_ = true;
      text_ended_ = false;
    }
  }
}

// Finds the range's first line start: after the first line end at or
// after the byte before the range.
void piece_reader::seek_first_line() {
  const std::size_t lf = first_line_end(rest_start);
  if (lf == none) {  // all of it belongs to a line of the range before
    next_ = end_;
    // A line starts in the range only after a line end before its last
    // byte: once those bytes are read, the line that goes on past them is
    // the range before's to read, however long it is.
    if (offset_ >= range_.to - 1) ended_ = true;
    return;
  }
  seeking_line_ = false;
  next_ = lf + 1;
  if (place(next_) >= range_.to) {  // no line starts in the range
    end_ = lf + 1;
    ended_ = true;
    text_ended_ = false;
  }
}

bool piece_reader::next(std::string_view& piece, piece_starts& starts) {
  restore_cr();
  const std::size_t window = max_chars_ + 1;  // the byte after the bound tells a CR LF
  char* const buf = buf_.data();
  for (;;) {
    // The next place where a text may begin, from the next piece to cut on.
    std::size_t at = end_;
    for (std::size_t from = next_; from < end_; from = (from / 64 + 1) * 64) {
      if (const std::uint64_t bits = starts_[from / 64] & ~low_bits(from % 64); bits != 0) {
        at = from / 64 * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        break;
      }
    }
    if (at >= end_) {
      if (ended_) return false;
      fill();
      continue;
    }
    // The first line end from the place on, within the two words from it
    // (a piece and the byte after it are shorter): whether the piece ends
    // there, and where the next one begins, waits on nothing else.  Line
    // ends at or past end_ stay in the map (after a Ctrl-Z, or past the
    // range's last line): they end no piece.
    std::size_t lf_at = none;
    if (const std::uint64_t after = word_at(line_ends_, at); after != 0) {
      lf_at = at + static_cast<std::size_t>(std::countr_zero(after));
    } else if (const std::uint64_t later = word_at(line_ends_, at + 64); later != 0) {
      lf_at = at + 64 + static_cast<std::size_t>(std::countr_zero(later));
    }
    // Its piece: the line's pieces but the last are `max_chars_` long.
    // Mostly the line begins in the same word.
    const std::size_t word = at / 64;
    std::size_t pos = 0;
    if (const std::uint64_t before = line_ends_[word] & low_bits(at % 64); before != 0) {
      pos = word * 64 + 64 - static_cast<std::size_t>(std::countl_zero(before));
      if (at - pos >= max_chars_) pos += (at - pos) / max_chars_ * max_chars_;
    } else {
      const std::uint64_t line = line_start(at);
      const std::uint64_t into_line = place(at) - line;
      pos = index_of(into_line < max_chars_ ? line : line + into_line / max_chars_ * max_chars_);
    }
    piece_cut cut{};
    if (lf_at < end_ && lf_at - pos < max_chars_) {
      // Mostly the piece is the rest of its line, its line end included:
      // the cut cut_piece_in makes of a line end within the bound.
      const bool cr_lf = lf_at > pos && buf[lf_at - 1] == '\r';
      cut = {lf_at + 1 - pos - (cr_lf ? 1 : 0), lf_at + 1 - pos, cr_lf};
      next_ = lf_at + 1;
    } else {
      const std::size_t available = std::min(end_ - pos, window);
      const std::size_t lf = lf_at < pos + available ? lf_at - pos : none;
      // Without a line end in sight the piece may go on in the next block;
      // only the text's end, never a failed read, ends it here.
      if (lf == none && available < window && !text_ended_) {
        if (ended_) return false;
        fill();
        continue;
      }
      cut = cut_piece_in(buf + pos, max_chars_, available, lf);
      next_ = pos + cut.consumed;
    }
    // A zero byte ends what is seen of the piece.
    std::size_t seen = cut.length;
    if (holds_zero_) {
      if (const void* zero = std::memchr(buf + pos, 0, cut.length)) {
        seen = static_cast<std::size_t>(static_cast<const char*>(zero) - (buf + pos));
      }
    }
    starts = {word_at(starts_, pos) & low_bits(seen), seen > 64 ? word_at(starts_, pos + 64) & low_bits(seen - 64) : 0};
    if (!keys_.every && starts[0] == 0 && starts[1] == 0) continue;
    if (cut.cr_lf && seen == cut.length) {
      cr_at_ = pos + cut.length - 1;
      buf[cr_at_] = '\n';
    }
    piece = {buf + pos, seen};
    return true;
  }
}

std::optional<std::uint64_t> line_ends_before(int fd, std::uint64_t up_to) {
  std::vector<char> block(read_block);
  std::uint64_t ends = 0;
  for (std::uint64_t at = 0; at < up_to;) {
    const long long n =
        sys::read_at(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(read_block, up_to - at)), at);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    ends += static_cast<std::uint64_t>(std::count(block.data(), block.data() + n, '\n'));
    at += static_cast<std::uint64_t>(n);
  }
  return ends;
}

}  // namespace dos
