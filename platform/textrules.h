// Small rules of text and numbers that several parts follow, each written
// once: the board's files are ASCII where case matters, and a count never
// wraps.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

// The text without the blanks that end it, as a name's field is padded.
constexpr std::string_view without_trailing_blanks(std::string_view text) {
  while (text.ends_with(' ')) text.remove_suffix(1);
  return text;
}

// A-Z as a-z; every other byte as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// a + b, held at the nearest end of 64 bits where the sum would not fit.
constexpr std::int64_t saturated_sum(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}
