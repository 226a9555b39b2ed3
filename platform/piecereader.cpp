// The piece reader: blocks read with explicit offsets, mapped and cut into
// pieces, the range's first and last line found in the maps.
#include "platform/piecereader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/sysfile.h"

namespace dos {

namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::uint64_t endless = byte_range{}.to;

constexpr std::size_t rest_start = piece_reader::rest_room;

// Bytes beyond the end of a block, so that the maps cover whole words.
constexpr std::size_t slack = 64;

// Whether a key byte stands in the `length` bytes from `at`.
bool keyed_at(const std::vector<std::uint64_t>& marks, std::size_t at, std::size_t length) {
  return (word_at(marks, at) & low_bits(length)) != 0 ||
         (length > 64 && (word_at(marks, at + 64) & low_bits(length - 64)) != 0);
}

// How rare a byte is in a gateway's log lines: lower is rarer.
int rarity(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 0;
  if (c >= 'a' && c <= 'z') return 2;
  if (c == ' ') return 3;
  return 1;
}

}  // namespace

piece_reader::piece_reader(int fd, std::string_view keys, std::size_t max_chars, byte_range range)
    : fd_(fd),
      keys_(keys),
      max_chars_(std::clamp<std::size_t>(max_chars, 1, max_bound)),
      buf_(rest_start + read_block + slack, 0),
      line_ends_(buf_.size() / 64 + 3, 0),
      marks_(line_ends_.size(), 0),
      pieces_(std::make_unique_for_overwrite<piece_span[]>(rest_start + read_block)),
      base_(buf_.data()) {
  static_assert(std::is_trivially_default_constructible_v<piece_span>);
  restart(range);
}

void piece_reader::restart(byte_range range) {
  range_ = range;
  // A range after the file's start begins after the line end at or after
  // the byte before it.
  offset_ = range.from > 0 ? range.from - 1 : 0;
  seeking_line_ = range.from > 0;
  count_ = taken_ = end_ = rest_ = 0;
  ended_ = range.to <= range.from;
  text_ended_ = false;
  error_ = 0;
}

piece_reader::~piece_reader() = default;

std::size_t piece_reader::find_zero(std::size_t from) const {
  const void* zero = std::memchr(buf_.data() + from, 0, end_ - from);
  return zero == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zero) - buf_.data());
}

std::size_t piece_reader::first_line_end(std::size_t from) const {
  for (std::size_t at = from; at < end_; at += 64) {
    if (const std::uint64_t ends = word_at(line_ends_, at) & low_bits(end_ - at); ends != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(ends));
    }
  }
  return none;
}

// Reads the next block behind the uncut end of the one before, maps it,
// finds where the range's lines begin and end in it and cuts it into pieces.
void piece_reader::fill() {
  const std::size_t rest_length = end_ - rest_;
  const std::size_t start = rest_start - rest_length;
  if (rest_length > 0) std::memmove(buf_.data() + start, buf_.data() + rest_, rest_length);
  const std::uint64_t block_at = block_at_ = offset_;
  const long long n = sys::read_at(fd_, buf_.data() + rest_start, read_block, offset_);
  count_ = taken_ = 0;
  if (n < 0) {
    // Nothing after a failed read is known, not even where the line it
    // cut ends: that line is no piece, and the reader ends there.
    error_ = errno;
    ended_ = true;
    end_ = rest_ = start;
    return;
  }
  std::size_t got = static_cast<std::size_t>(n);
  offset_ += got;
  ended_ = text_ended_ = n == 0;
  if (const void* text_end = std::memchr(buf_.data() + rest_start, ctrlz, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(text_end) - (buf_.data() + rest_start));
    ended_ = text_ended_ = true;
  }
  end_ = rest_start + got;
  map_words(buf_.data(), start / 64, end_, keys_, line_ends_, marks_);
  std::size_t from = start;
  if (seeking_line_) {
    const std::size_t lf = first_line_end(rest_start);
    if (lf == none) {  // all of it belongs to a line of the range before
      rest_ = end_;
      // A line starts in the range only after a line end before its last
      // byte: once those bytes are read, the line that goes on past them
      // is the range before's to read, however long it is.
      if (offset_ >= range_.to - 1) ended_ = true;
      return;
    }
    seeking_line_ = false;
    from = lf + 1;
    if (block_at + (from - rest_start) >= range_.to) {  // no line starts in the range
      end_ = rest_ = from;
      ended_ = true;
      text_ended_ = false;
      return;
    }
  }
  // The range's last line ends at the first line end from its last byte on.
  if (range_.to != endless && range_.to - 1 < block_at + got) {
    const std::uint64_t last = range_.to - 1;
    const std::size_t at = last >= block_at ? rest_start + static_cast<std::size_t>(last - block_at) : rest_start;
    if (const std::size_t lf = first_line_end(std::max(at, from)); lf != none) {
      end_ = lf + 1;
      ended_ = true;
      text_ended_ = false;
    }
  }
  cut(from);
}

// The text reader's pieces, each cut at its first zero byte.
void piece_reader::cut(std::size_t pos) {
  const std::size_t window = max_chars_ + 1;  // the byte after the bound tells a CR LF
  const bool every_piece = keys_.empty();
  char* const buf = buf_.data();
  std::size_t zero = find_zero(pos);
  while (pos < end_) {
    // Most lines end within 64 bytes and hold no zero byte: their piece is
    // the line, and its key bytes lie in one word of the map.
    if (const std::uint64_t ends = word_at(line_ends_, pos); ends != 0) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(ends));
      if (lf < max_chars_ && zero > pos + lf) {
        const auto [length, consumed] = cut_piece_in(buf + pos, max_chars_, lf + 1, lf);
        if (every_piece || (word_at(marks_, pos) & low_bits(length)) != 0) {
          pieces_[count_++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)};
        }
        pos += consumed;
        continue;
      }
    }
    const std::size_t available = std::min(end_ - pos, window);
    std::size_t lf = none;
    if (const std::uint64_t ends = word_at(line_ends_, pos) & low_bits(available); ends != 0) {
      lf = static_cast<std::size_t>(std::countr_zero(ends));
    } else if (available > 64) {
      if (const std::uint64_t later = word_at(line_ends_, pos + 64) & low_bits(available - 64); later != 0) {
        lf = 64 + static_cast<std::size_t>(std::countr_zero(later));
      }
    }
    // Without a line end in sight the piece may go on in the next block.
    if (lf == none && available < window && !ended_) break;
    const auto [length, consumed] = cut_piece_in(buf + pos, max_chars_, available, lf);
    // A zero byte ends what is seen of the piece.
    std::size_t seen = length;
    if (zero < pos + length) {
      seen = zero - pos;
      zero = find_zero(pos + length);
    }
    if (every_piece || (seen > 0 && keyed_at(marks_, pos, seen))) {
      pieces_[count_++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(seen)};
    }
    pos += consumed;
  }
  rest_ = pos;
}

bool piece_reader::next_slow(std::string_view& piece) {
  while (!ended_) {
    fill();
    if (count_ > 0) return next(piece);
  }
  return false;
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

std::string key_bytes(std::span<const std::string_view> texts) {
  constexpr std::size_t most = 3;  // what the map compares at a time
  std::vector<std::string_view> uncovered;
  for (std::string_view text : texts) {
    if (text.empty()) return {};
    uncovered.push_back(text);
  }
  std::string keys;
  // Rarest kind first; within it the byte that most texts lack a key for
  // hold, then the one they hold most often.
  for (int kind = 0; kind <= 3 && !uncovered.empty(); ++kind) {
    for (;;) {
      std::size_t best_texts = 0;
      std::size_t best_count = 0;
      unsigned char best = 0;
      for (unsigned c = 1; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (rarity(byte) != kind || byte == '\n' || byte == '\r' || byte == ctrlz) continue;
        std::size_t holders = 0;
        std::size_t count = 0;
        for (std::string_view text : uncovered) {
          const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), static_cast<char>(byte)));
          holders += n > 0 ? 1 : 0;
          count += n;
        }
        if (holders > best_texts || (holders == best_texts && count > best_count)) {
          best_texts = holders;
          best_count = count;
          best = byte;
        }
      }
      if (best_texts == 0) break;
      if (keys.size() == most) return {};
      keys.push_back(static_cast<char>(best));
      std::erase_if(uncovered, [best](std::string_view text) {
        return text.find(static_cast<char>(best)) != std::string_view::npos;
      });
    }
  }
  return uncovered.empty() ? keys : std::string();
}

}  // namespace dos
