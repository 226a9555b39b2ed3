// Maps of where line ends stand in a buffer and where one of a few texts may
// begin, a bit a byte, for the text readers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dos {

// A piece cut from a text: its length, the bytes it takes from the text,
// and whether it ends with a CR LF, whose CR is then its last character,
// delivered as an LF.
struct piece_cut {
  std::size_t length;
  std::size_t consumed;
  bool cr_lf;
};

// Cuts the piece at `start` from the `window` bytes there (at most one more
// than `max_chars`), whose first LF stands at `lf` (npos: none): up to and with
// its line end, or `max_chars` characters.  The byte after the bound shows
// whether a CR at the bound starts a CR LF, which is delivered as one LF.
inline piece_cut cut_piece_in(const char* start, std::size_t max_chars, std::size_t window, std::size_t lf) {
  std::size_t length = window < max_chars ? window : max_chars;
  std::size_t consumed = length;
  if (lf != std::string_view::npos) {
    if (lf > 0 && start[lf - 1] == '\r') return {lf, lf + 1, true};
    if (lf < max_chars) length = consumed = lf + 1;
  }
  return {length, consumed, false};
}

// What a text may begin at, for each of a few texts: its first byte alone
// when that is rare in a log's lines (a capital or a sign), else its first
// two bytes, as one lower-case letter is common where two together are
// rare.  Several texts may share a key.
struct text_keys {
  static constexpr std::size_t most = 8;
  std::array<unsigned char, most> first{};
  std::array<unsigned char, most> second{};  // of a key of two bytes
  std::array<bool, most> alone{};            // a key of its first byte alone
  std::size_t count = 0;
  // Bit k of first_of[c]: key k begins with c; of second_of[c]: key k is
  // one byte, or its second is c.
  std::array<std::uint8_t, 256> first_of{};
  std::array<std::uint8_t, 256> second_of{};
  // Every byte may begin a text (a text shorter than two bytes, none, or
  // more keys than there is room for).
  bool every = true;

  // The key of a text (of two bytes at least), added unless there is one;
  // false when there are `most` already.
  bool add(std::string_view text);
  // The keys that the bytes `a` then `b` begin, a bit each.
  std::uint8_t keys_of(unsigned char a, unsigned char b) const { return first_of[a] & second_of[b]; }
  // How many keys are of one byte alone.
  std::size_t lone_count() const;
};

// How the maps are made: a byte at a time, as any processor can; 16 bytes
// at a time with SSE2 where the build has it (else as plain); the widest
// this processor has (AVX2's 32 bytes, else as sse2).
enum class map_code : std::uint8_t { plain, sse2, fast };

// What the mapped bytes hold beside line ends and keys.
struct map_flags {
  bool zero = false;   // a zero byte
  bool ctrlz = false;  // a Ctrl-Z byte
};

// Maps the line ends and the keys' places of buf from word `first_word` up
// to byte `end`: bit i % 64 of line_ends[i / 64] is set when byte i is an
// LF, that of starts when a key begins at byte i (every byte, when
// `keys.every`).  Nothing at or beyond `end` is mapped; the buffer reaches
// a whole word beyond `end`, and byte `end` is no second byte of a key.
map_flags map_words(const char* buf, std::size_t first_word, std::size_t end, const text_keys& keys, map_code code,
                    std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts);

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
