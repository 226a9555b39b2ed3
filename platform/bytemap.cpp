// The maps of line ends and of the places where a text may begin: 32 bytes
// at a time with AVX2 or 16 with SSE2, else each byte found with memchr.
#include "platform/bytemap.h"

#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
#include <emmintrin.h>
#define CONFTALY_SSE2 1
// AVX2, 32 bytes at a time, where the processor has it: chosen when the
// program runs, compiled for these functions alone.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define CONFTALY_AVX2 1
#endif
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace dos {

namespace {

// A byte that is rare in a log's lines, so that it alone may stand for
// the texts that begin with it.
bool rare(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

}  // namespace

bool text_keys::add(std::string_view text) {
  const auto a = static_cast<unsigned char>(text[0]);
  const auto b = static_cast<unsigned char>(text[1]);
  const bool lone = rare(a);
  for (std::size_t k = 0; k < count; ++k) {
    if (first[k] == a && alone[k] == lone && (lone || second[k] == b)) return true;
  }
  if (count == most) return false;
  first[count] = a;
  second[count] = b;
  alone[count] = lone;
  const auto bit = static_cast<std::uint8_t>(1u << count);
  first_of[a] |= bit;
  if (lone) {
    for (std::uint8_t& keys : second_of) keys |= bit;
  } else {
    second_of[b] |= bit;
  }
  ++count;
  return true;
}

std::size_t text_keys::lone_count() const {
  return static_cast<std::size_t>(std::count(alone.begin(), alone.begin() + static_cast<std::ptrdiff_t>(count), true));
}

namespace {

// Each byte looked for with memchr, which the C library makes fast on any
// processor, and its place marked.
map_flags map_plain(const char* buf, std::size_t first_word, std::size_t end, const text_keys& keys,
                    std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  const std::size_t from = first_word * 64;
  const std::size_t words = (end + 63) / 64;
  const auto none = [&](std::vector<std::uint64_t>& map, std::uint64_t word) {
    std::fill(map.begin() + static_cast<std::ptrdiff_t>(first_word), map.begin() + static_cast<std::ptrdiff_t>(words),
              word);
  };
  // Marks in `map` every place of `byte` whose next byte `also` takes.
  const auto mark = [&](std::vector<std::uint64_t>& map, char byte, auto also) {
    for (std::size_t i = from; i < end; ++i) {
      const void* found = std::memchr(buf + i, byte, end - i);
      if (found == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(found) - buf);
      if (also(static_cast<unsigned char>(buf[i + 1]))) map[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  };
  const auto any = [](unsigned char) { return true; };
  none(line_ends, 0);
  mark(line_ends, '\n', any);
  if (keys.every) {
    none(starts, ~std::uint64_t{0});
  } else {
    none(starts, 0);
    for (std::size_t k = 0; k < keys.count; ++k) {
      const unsigned char second = keys.second[k];
      if (keys.alone[k]) {
        mark(starts, static_cast<char>(keys.first[k]), any);
      } else {
        mark(starts, static_cast<char>(keys.first[k]), [second](unsigned char next) { return next == second; });
      }
    }
  }
  return {std::memchr(buf + from, 0, end - from) != nullptr, std::memchr(buf + from, 0x1A, end - from) != nullptr};
}

#ifdef CONFTALY_SSE2
// The most keys of each kind the fast maps compare.
constexpr std::size_t most_of_a_kind = 4;

// With `lone` keys of one byte and `pairs` of two, their numbers known
// when compiled: the 16 bytes from each byte on are compared with each
// one-byte key, and as 8 pairs with each two-byte key, and, loaded one
// byte on, for the pairs that begin at odd places.
template <std::size_t lone, std::size_t pairs>
map_flags map_sse2(const char* buf, std::size_t first_word, std::size_t end, const text_keys& keys,
                   std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  __m128i bytes_wanted[lone > 0 ? lone : 1] = {};
  __m128i pairs_wanted[pairs > 0 ? pairs : 1] = {};
  std::size_t lone_at = 0;
  std::size_t pair_at = 0;
  for (std::size_t k = 0; k < keys.count; ++k) {
    if (keys.alone[k]) {
      bytes_wanted[lone_at++] = _mm_set1_epi8(static_cast<char>(keys.first[k]));
    } else {
      pairs_wanted[pair_at++] = _mm_set1_epi16(static_cast<short>(keys.first[k] | keys.second[k] << 8));
    }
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
      __m128i hits = zero;
      for (std::size_t k = 0; k < lone; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(here, bytes_wanted[k]));
      if constexpr (pairs > 0) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        __m128i even = zero;
        __m128i odd = zero;
        for (std::size_t k = 0; k < pairs; ++k) {
          even = _mm_or_si128(even, _mm_cmpeq_epi16(here, pairs_wanted[k]));
          odd = _mm_or_si128(odd, _mm_cmpeq_epi16(next, pairs_wanted[k]));
        }
        // A pair at byte 2j sets both bytes of lane j of `even`; one at
        // byte 2j + 1 those of lane j of `odd`: keep the one of its place.
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_and_si128(even, low_bytes), _mm_andnot_si128(low_bytes, odd)));
      }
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

#ifdef CONFTALY_AVX2
// The same as map_sse2, 32 bytes at a time.
template <std::size_t lone, std::size_t pairs>
__attribute__((target("avx2"))) map_flags map_avx2(const char* buf, std::size_t first_word, std::size_t end,
                                                   const text_keys& keys, std::vector<std::uint64_t>& line_ends,
                                                   std::vector<std::uint64_t>& starts) {
  __m256i bytes_wanted[lone > 0 ? lone : 1] = {};
  __m256i pairs_wanted[pairs > 0 ? pairs : 1] = {};
  std::size_t lone_at = 0;
  std::size_t pair_at = 0;
  for (std::size_t k = 0; k < keys.count; ++k) {
    if (keys.alone[k]) {
      bytes_wanted[lone_at++] = _mm256_set1_epi8(static_cast<char>(keys.first[k]));
    } else {
      pairs_wanted[pair_at++] = _mm256_set1_epi16(static_cast<short>(keys.first[k] | keys.second[k] << 8));
    }
  }
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i ctrlz = _mm256_set1_epi8(0x1A);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  __m256i lowest = _mm256_set1_epi8(-1);
  __m256i ctrlzs = zero;
  const std::size_t words = (end + 63) / 64;
  const std::size_t whole_words = end / 64;
  for (std::size_t word = first_word; word < words; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (std::size_t part = 0; part < 2; ++part) {
      const char* at = buf + word * 64 + part * 32;
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      __m256i hits = zero;
      for (std::size_t k = 0; k < lone; ++k) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(here, bytes_wanted[k]));
      if constexpr (pairs > 0) {
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        __m256i even = zero;
        __m256i odd = zero;
        for (std::size_t k = 0; k < pairs; ++k) {
          even = _mm256_or_si256(even, _mm256_cmpeq_epi16(here, pairs_wanted[k]));
          odd = _mm256_or_si256(odd, _mm256_cmpeq_epi16(next, pairs_wanted[k]));
        }
        hits = _mm256_or_si256(hits,
                               _mm256_or_si256(_mm256_and_si256(even, low_bytes), _mm256_andnot_si256(low_bytes, odd)));
      }
      if (word < whole_words) {
        lowest = _mm256_min_epu8(lowest, here);
        ctrlzs = _mm256_or_si256(ctrlzs, _mm256_cmpeq_epi8(here, ctrlz));
      }
      ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, lf)))}
              << (part * 32);
      found |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits))} << (part * 32);
    }
    line_ends[word] = ends;
    starts[word] = found;
  }
  map_flags flags{_mm256_movemask_epi8(_mm256_cmpeq_epi8(lowest, zero)) != 0, _mm256_movemask_epi8(ctrlzs) != 0};
  for (std::size_t i = std::max(first_word, whole_words) * 64; i < end; ++i) {
    flags.zero |= buf[i] == 0;
    flags.ctrlz |= buf[i] == 0x1A;
  }
  return flags;
}
#endif

using mapper = map_flags (*)(const char*, std::size_t, std::size_t, const text_keys&, std::vector<std::uint64_t>&,
                             std::vector<std::uint64_t>&);

// The maps of 16 (and 32) bytes at a time for each number of keys of each
// kind, `most_of_a_kind` at the most.
constexpr std::size_t kinds = most_of_a_kind + 1;
template <std::size_t... counts>
constexpr std::array<mapper, sizeof...(counts)> sse2_mappers(std::index_sequence<counts...>) {
  return {&map_sse2<counts / kinds, counts % kinds>...};
}
constexpr auto sse2_maps = sse2_mappers(std::make_index_sequence<kinds * kinds>{});
#ifdef CONFTALY_AVX2
template <std::size_t... counts>
constexpr std::array<mapper, sizeof...(counts)> avx2_mappers(std::index_sequence<counts...>) {
  return {&map_avx2<counts / kinds, counts % kinds>...};
}
constexpr auto avx2_maps = avx2_mappers(std::make_index_sequence<kinds * kinds>{});
#endif

// The widest maps this processor runs.
mapper fast_map(std::size_t at) {
#ifdef CONFTALY_AVX2
  if (__builtin_cpu_supports("avx2")) return avx2_maps[at];
#endif
  return sse2_maps[at];
}
#endif

}  // namespace

map_flags map_words(const char* buf, std::size_t first_word, std::size_t end, const text_keys& keys, map_code code,
                    std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& starts) {
  map_flags flags;
#ifdef CONFTALY_SSE2
  const std::size_t lone = keys.lone_count();
  const std::size_t pairs = keys.count - lone;
  if (code != map_code::plain && !keys.every && lone <= most_of_a_kind && pairs <= most_of_a_kind) {
    const std::size_t at = lone * kinds + pairs;
    flags = (code == map_code::sse2 ? sse2_maps[at] : fast_map(at))(buf, first_word, end, keys, line_ends, starts);
  } else {
    flags = map_plain(buf, first_word, end, keys, line_ends, starts);
  }
#else
  (void)code;
  flags = map_plain(buf, first_word, end, keys, line_ends, starts);
#endif
  const std::size_t words = (end + 63) / 64;
  for (std::vector<std::uint64_t>* map : {&line_ends, &starts}) {
    if (end % 64 != 0) (*map)[words - 1] &= low_bits(end % 64);
    std::fill(map->begin() + static_cast<std::ptrdiff_t>(std::max(words, first_word)), map->end(), 0);
  }
  return flags;
}

}  // namespace dos
