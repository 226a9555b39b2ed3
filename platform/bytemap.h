// Maps of where line ends and chosen bytes stand in a buffer, a bit a byte,
// for the text readers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dos {

// A piece cut from a text: its length, and the bytes it takes from the text.
struct piece_cut {
  std::size_t length;
  std::size_t consumed;
};

// Cuts the piece at `start` from the `window` bytes there (at most one more
// than `max_chars`), whose first LF stands at `lf` (npos: none): up to and with
// its line end, or `max_chars` characters.  The byte after the bound shows
// whether a CR at the bound starts a CR LF, which is delivered as one LF.
inline piece_cut cut_piece_in(char* start, std::size_t max_chars, std::size_t window, std::size_t lf) {
  std::size_t length = window < max_chars ? window : max_chars;
  std::size_t consumed = length;
  if (lf != std::string_view::npos) {
    if (lf > 0 && start[lf - 1] == '\r') {
      start[lf - 1] = '\n';
      length = lf;
      consumed = lf + 1;
    } else if (lf < max_chars) {
      length = consumed = lf + 1;
    }
  }
  return {length, consumed};
}

// Maps the line ends and the marked bytes of buf from word `first_word` up to
// byte `end`: bit i % 64 of line_ends[i / 64] is set when byte i is an LF, the
// same in marks for the marked bytes (at most three; none: no bit is set).
// Nothing at or beyond `end` is mapped.  The buffer reaches a whole word
// beyond `end`.
void map_words(const char* buf, std::size_t first_word, std::size_t end, std::string_view marked,
               std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& marks);

// The 64 bits of a map from byte `at` on; the map reaches a word beyond them.
inline std::uint64_t word_at(const std::vector<std::uint64_t>& map, std::size_t at) {
  const std::size_t word = at / 64;
  const std::size_t shift = at % 64;
  // Two shifts for the second word, so that no shift is by 64.
  return (map[word] >> shift) | ((map[word + 1] << 1) << (63 - shift));
}

// The lowest `bits` bits set (all of them from 64 on).
inline std::uint64_t low_bits(std::size_t bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

}  // namespace dos
