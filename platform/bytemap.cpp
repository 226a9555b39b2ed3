// The maps of line ends and of the places where a text may begin: 16 bytes
// at a time with SSE2, else a byte at a time through the pairs' tables.
#include "platform/bytemap.h"

#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
#include <emmintrin.h>
#define CONFTALY_SSE2 1
#endif

#include <algorithm>
#include <utility>

namespace dos {

bool byte_pairs::add(unsigned char a, unsigned char b) {
  if (pairs_of(a, b) != 0) return true;
  if (count == most) return false;
  first[count] = a;
  second[count] = b;
  first_of[a] |= static_cast<std::uint8_t>(1u << count);
  second_of[b] |= static_cast<std::uint8_t>(1u << count);
  ++count;
  return true;
}

namespace {

map_flags map_plain(const char* buf, std::size_t first_word, std::size_t end, const byte_pairs& pairs,
                    std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  map_flags flags;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buf);
  for (std::size_t word = first_word; word * 64 < end; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (std::size_t bit = 0; bit < 64; ++bit) {
      const std::size_t i = word * 64 + bit;
      const unsigned char c = bytes[i];
      ends |= std::uint64_t{c == '\n'} << bit;
      found |= std::uint64_t{pairs.every || pairs.pairs_of(c, bytes[i + 1]) != 0} << bit;
      flags.zero |= c == 0 && i < end;
      flags.ctrlz |= c == 0x1A && i < end;
    }
    line_ends[word] = ends;
    starts[word] = found;
  }
  return flags;
}

#ifdef CONFTALY_SSE2
// With `count` pairs, known when compiled: the 16 bytes from each byte on
// are compared as 8 pairs, with each pair of the texts, and loaded one byte
// on, for the pairs that begin at odd places.
template <std::size_t count>
map_flags map_sse2(const char* buf, std::size_t first_word, std::size_t end, const byte_pairs& pairs,
                   std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  __m128i wanted[count];
  for (std::size_t k = 0; k < count; ++k) {
    wanted[k] = _mm_set1_epi16(static_cast<short>(pairs.first[k] | pairs.second[k] << 8));
  }
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ctrlz = _mm_set1_epi8(0x1A);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  __m128i lowest = _mm_set1_epi8(-1);  // the lowest byte seen, unsigned
  __m128i ctrlzs = zero;
  const std::size_t words = (end + 63) / 64;
  // What a last word that `end` cuts holds is told byte by byte.
  const std::size_t whole_words = end / 64;
  for (std::size_t word = first_word; word < words; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      const char* at = buf + word * 64 + part * 16;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      __m128i even = zero;
      __m128i odd = zero;
      for (std::size_t k = 0; k < count; ++k) {
        even = _mm_or_si128(even, _mm_cmpeq_epi16(here, wanted[k]));
        odd = _mm_or_si128(odd, _mm_cmpeq_epi16(next, wanted[k]));
      }
      // A pair at byte 2j sets both bytes of lane j of `even`; one at
      // byte 2j + 1 those of lane j of `odd`: keep the one of its place.
      const __m128i hits = _mm_or_si128(_mm_and_si128(even, low_bytes), _mm_andnot_si128(low_bytes, odd));
      if (word < whole_words) {
        lowest = _mm_min_epu8(lowest, here);
        ctrlzs = _mm_or_si128(ctrlzs, _mm_cmpeq_epi8(here, ctrlz));
      }
      ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lf)))} << (part * 16);
      found |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (part * 16);
    }
    line_ends[word] = ends;
    starts[word] = found;
  }
  map_flags flags{_mm_movemask_epi8(_mm_cmpeq_epi8(lowest, zero)) != 0, _mm_movemask_epi8(ctrlzs) != 0};
  for (std::size_t i = std::max(first_word, whole_words) * 64; i < end; ++i) {
    flags.zero |= buf[i] == 0;
    flags.ctrlz |= buf[i] == 0x1A;
  }
  return flags;
}

template <std::size_t... counts>
map_flags map_sse2_of(std::size_t n, std::index_sequence<counts...>, const char* buf, std::size_t first_word,
                      std::size_t end, const byte_pairs& pairs, std::vector<std::uint64_t>& line_ends,
                      std::vector<std::uint64_t>& starts) {
  using mapper = map_flags (*)(const char*, std::size_t, std::size_t, const byte_pairs&, std::vector<std::uint64_t>&,
                               std::vector<std::uint64_t>&);
  static constexpr mapper mappers[] = {&map_sse2<counts + 1>...};
  return mappers[n - 1](buf, first_word, end, pairs, line_ends, starts);
}
#endif

}  // namespace

map_flags map_words(const char* buf, std::size_t first_word, std::size_t end, const byte_pairs& pairs, map_code code,
                    std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  map_flags flags;
#ifdef CONFTALY_SSE2
  if (code == map_code::fast && !pairs.every && pairs.count > 0) {
    flags = map_sse2_of(pairs.count, std::make_index_sequence<byte_pairs::most>{}, buf, first_word, end, pairs,
                        line_ends, starts);
  } else {
    flags = map_plain(buf, first_word, end, pairs, line_ends, starts);
  }
#else
  (void)code;
  flags = map_plain(buf, first_word, end, pairs, line_ends, starts);
#endif
  const std::size_t words = (end + 63) / 64;
  for (std::vector<std::uint64_t>* map : {&line_ends, &starts}) {
    if (end % 64 != 0) (*map)[words - 1] &= low_bits(end % 64);
    std::fill(map->begin() + static_cast<std::ptrdiff_t>(std::max(words, first_word)), map->end(), 0);
  }
  return flags;
}

}  // namespace dos
