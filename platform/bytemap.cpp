// The maps of line ends and marked bytes, 16 bytes at a time with SSE2,
// else with memchr.
#include "platform/bytemap.h"

#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace dos {

// Words before `first_word` keep what they hold, so a caller can map on from where it stopped.
// Both maps need at least (end + 63) / 64 words.
void map_words(const char* buf, std::size_t first_word, std::size_t end, std::string_view marked,
               std::vector<std::uint64_t>& line_ends, std::vector<std::uint64_t>& marks) {
  const std::size_t words = (end + 63) / 64;
#if defined(__SSE2__) && !defined(CONFTALY_PORTABLE)
  const __m128i lf = _mm_set1_epi8('\n');
  // Fewer than three marked bytes: the first stands for the missing ones.
  const auto wanted = [marked](std::size_t k) {
    return _mm_set1_epi8(marked.empty() ? '\n' : marked[k < marked.size() ? k : 0]);
  };
  const __m128i first = wanted(0);
  const __m128i second = wanted(1);
  const __m128i third = wanted(2);
  for (std::size_t word = first_word; word < words; ++word) {
    std::uint64_t ends = 0;
    std::uint64_t found = 0;
    for (std::size_t block = 0; block < 4; ++block) {
      // Loads the whole 64 byte word even when `end` falls inside it, so the buffer must be
      // readable past `end`.
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + word * 64 + block * 16));
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second)),
                                        _mm_cmpeq_epi8(bytes, third));
      // The cast keeps the 16 mask bits before they are widened and moved: block 2 fills bits 32
      // to 47.
      ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))} << (block * 16);
      found |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (block * 16);
    }
    line_ends[word] = ends;
    marks[word] = marked.empty() ? 0 : found;
  }
#else
  const auto map_of = [buf, first_word, end, words](std::vector<std::uint64_t>& map, std::string_view bytes) {
    std::fill(map.begin() + static_cast<std::ptrdiff_t>(first_word), map.begin() + static_cast<std::ptrdiff_t>(words),
              0);
    for (const char byte : bytes) {
      for (std::size_t i = first_word * 64; i < end; ++i) {
        const void* found = std::memchr(buf + i, byte, end - i);
        if (found == nullptr) break;
        // Jumps to the byte found; the loop's own ++i then steps past it.
        i = static_cast<std::size_t>(static_cast<const char*>(found) - buf);
        map[i / 64] |= std::uint64_t{1} << (i % 64);
      }
    }
  };
  map_of(line_ends, "\n");
  map_of(marks, marked);
#endif
  for (std::vector<std::uint64_t>* map : {&line_ends, &marks}) {
    // With `end` 130 the last word keeps bits 0 and 1, bytes 128 and 129. A multiple of 64 is
    // passed over, since its mask would be 0 and wipe a full word.
    if (end % 64 != 0) (*map)[words - 1] &= (std::uint64_t{1} << (end % 64)) - 1;
    // Clears bits left from an earlier, longer text, which word_at could otherwise pick up from
    // the word after.
    std::fill(map->begin() + static_cast<std::ptrdiff_t>(words), map->end(), 0);
  }
}

}  // namespace dos
