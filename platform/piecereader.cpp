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
constexpr std::uint64_t endless = byterange{}.to;

constexpr std::size_t reststart = piecereader::restroom;

// Bytes beyond the end of a block, so that the maps cover whole words.
constexpr std::size_t slack = 64;

// Whether a key byte stands in the `length` bytes from `at`.
bool keyedat(const std::vector<std::uint64_t>& marks, std::size_t at, std::size_t length) {
  return (wordat(marks, at) & lowbits(length)) != 0 ||
         (length > 64 && (wordat(marks, at + 64) & lowbits(length - 64)) != 0);
}

// How rare a byte is in a gateway's log lines: lower is rarer.
int rarity(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 0;
  if (c >= 'a' && c <= 'z') return 2;
  if (c == ' ') return 3;
  return 1;
}

}  // namespace

piecereader::piecereader(int fd, std::string_view keys, std::size_t maxchars, byterange range)
    : fd_(fd),
      keys_(keys),
      maxchars_(std::clamp<std::size_t>(maxchars, 1, maxbound)),
      buf_(reststart + readblock + slack, 0),
      lineends_(buf_.size() / 64 + 3, 0),
      marks_(lineends_.size(), 0),
      pieces_(std::make_unique_for_overwrite<piecespan[]>(reststart + readblock)),
      base_(buf_.data()) {
  static_assert(std::is_trivially_default_constructible_v<piecespan>);
  restart(range);
}

void piecereader::restart(byterange range) {
  range_ = range;
  // A range after the file's start begins after the line end at or after
  // the byte before it.
  offset_ = range.from > 0 ? range.from - 1 : 0;
  seekingline_ = range.from > 0;
  count_ = taken_ = end_ = rest_ = 0;
  ended_ = range.to <= range.from;
  textended_ = false;
  error_ = 0;
}

piecereader::~piecereader() = default;

std::size_t piecereader::findzero(std::size_t from) const {
  const void* zero = std::memchr(buf_.data() + from, 0, end_ - from);
  return zero == nullptr ? none : static_cast<std::size_t>(static_cast<const char*>(zero) - buf_.data());
}

std::size_t piecereader::firstlineend(std::size_t from) const {
  for (std::size_t at = from; at < end_; at += 64) {
    if (const std::uint64_t ends = wordat(lineends_, at) & lowbits(end_ - at); ends != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(ends));
    }
  }
  return none;
}

// Reads the next block behind the uncut end of the one before, maps it,
// finds where the range's lines begin and end in it and cuts it into pieces.
void piecereader::fill() {
  const std::size_t restlength = end_ - rest_;
  const std::size_t start = reststart - restlength;
  if (restlength > 0) std::memmove(buf_.data() + start, buf_.data() + rest_, restlength);
  const std::uint64_t blockat = blockat_ = offset_;
  const long long n = sys::readat(fd_, buf_.data() + reststart, readblock, offset_);
  // A read error ends the text; the reader then tells it from its end.
  std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
  offset_ += got;
  ended_ = textended_ = n <= 0;
  error_ = n < 0 ? errno : 0;
  if (const void* textend = std::memchr(buf_.data() + reststart, ctrlz, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(textend) - (buf_.data() + reststart));
    ended_ = textended_ = true;
  }
  end_ = reststart + got;
  mapwords(buf_.data(), start / 64, end_, keys_, lineends_, marks_);
  count_ = taken_ = 0;
  std::size_t from = start;
  if (seekingline_) {
    const std::size_t lf = firstlineend(reststart);
    if (lf == none) {  // all of it belongs to a line of the range before
      rest_ = end_;
      return;
    }
    seekingline_ = false;
    from = lf + 1;
    if (blockat + (from - reststart) >= range_.to) {  // no line starts in the range
      end_ = rest_ = from;
      ended_ = true;
      textended_ = false;
      return;
    }
  }
  // The range's last line ends at the first line end from its last byte on.
  if (range_.to != endless && range_.to - 1 < blockat + got) {
    const std::uint64_t last = range_.to - 1;
    const std::size_t at = last >= blockat ? reststart + static_cast<std::size_t>(last - blockat) : reststart;
    if (const std::size_t lf = firstlineend(std::max(at, from)); lf != none) {
      end_ = lf + 1;
      ended_ = true;
      textended_ = false;
    }
  }
  cut(from);
}

// The text reader's pieces, each cut at its first zero byte.
void piecereader::cut(std::size_t pos) {
  const std::size_t window = maxchars_ + 1;  // the byte after the bound tells a CR LF
  const bool everypiece = keys_.empty();
  char* const buf = buf_.data();
  std::size_t zero = findzero(pos);
  while (pos < end_) {
    // Most lines end within 64 bytes and hold no zero byte: their piece is
    // the line, and its key bytes lie in one word of the map.
    if (const std::uint64_t ends = wordat(lineends_, pos); ends != 0) {
      const auto lf = static_cast<std::size_t>(std::countr_zero(ends));
      if (lf < maxchars_ && zero > pos + lf) {
        const auto [length, consumed] = cutpiecein(buf + pos, maxchars_, lf + 1, lf);
        if (everypiece || (wordat(marks_, pos) & lowbits(length)) != 0) {
          pieces_[count_++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)};
        }
        pos += consumed;
        continue;
      }
    }
    const std::size_t available = std::min(end_ - pos, window);
    std::size_t lf = none;
    if (const std::uint64_t ends = wordat(lineends_, pos) & lowbits(available); ends != 0) {
      lf = static_cast<std::size_t>(std::countr_zero(ends));
    } else if (available > 64) {
      if (const std::uint64_t later = wordat(lineends_, pos + 64) & lowbits(available - 64); later != 0) {
        lf = 64 + static_cast<std::size_t>(std::countr_zero(later));
      }
    }
    // Without a line end in sight the piece may go on in the next block.
    if (lf == none && available < window && !ended_) break;
    const auto [length, consumed] = cutpiecein(buf + pos, maxchars_, available, lf);
    // A zero byte ends what is seen of the piece.
    std::size_t seen = length;
    if (zero < pos + length) {
      seen = zero - pos;
      zero = findzero(pos + length);
    }
    if (everypiece || (seen > 0 && keyedat(marks_, pos, seen))) {
      pieces_[count_++] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(seen)};
    }
    pos += consumed;
  }
  rest_ = pos;
}

bool piecereader::nextslow(std::string_view& piece) {
  while (!ended_) {
    fill();
    if (count_ > 0) return next(piece);
  }
  return false;
}

std::optional<std::uint64_t> lineendsbefore(int fd, std::uint64_t upto) {
  std::vector<char> block(readblock);
  std::uint64_t ends = 0;
  for (std::uint64_t at = 0; at < upto;) {
    const long long n =
        sys::readat(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(readblock, upto - at)), at);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    ends += static_cast<std::uint64_t>(std::count(block.data(), block.data() + n, '\n'));
    at += static_cast<std::uint64_t>(n);
  }
  return ends;
}

std::string keybytes(std::span<const std::string_view> texts) {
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
      std::size_t besttexts = 0;
      std::size_t bestcount = 0;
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
        if (holders > besttexts || (holders == besttexts && count > bestcount)) {
          besttexts = holders;
          bestcount = count;
          best = byte;
        }
      }
      if (besttexts == 0) break;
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
