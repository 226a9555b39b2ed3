// Maps of where line ends and chosen bytes stand in a buffer, a bit a byte,
// for the text readers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dos {

// Maps the line ends and the marked bytes of buf from word `firstword` up to
// byte `end`: bit i % 64 of lineends[i / 64] is set when byte i is an LF, the
// same in marks for the marked bytes (at most three).  Unless `ending` is
// false, nothing at or beyond `end` is mapped.  The maps and the buffer reach
// a whole word beyond `end`.
void mapwords(const char* buf, std::size_t firstword, std::size_t end, std::string_view marked,
              std::vector<std::uint64_t>& lineends, std::vector<std::uint64_t>& marks, bool ending = true);

// The 64 bits of a map from byte `at` on; the map reaches a word beyond them.
inline std::uint64_t wordat(const std::vector<std::uint64_t>& map, std::size_t at) {
  const std::size_t word = at / 64;
  const std::size_t shift = at % 64;
  // Two shifts for the second word, so that no shift is by 64.
  return (map[word] >> shift) | ((map[word + 1] << 1) << (63 - shift));
}

// The lowest `bits` bits set (all of them from 64 on).
inline std::uint64_t lowbits(std::size_t bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

}  // namespace dos
