// Decimal numbers in text: leading blanks and tabs, an optional sign, then
// digits up to the first other character.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

struct num_text {
  bool has_digits = false;  // no digits: the value is 0
  bool fits = true;         // false: the digits do not fit 64 bits
  std::int64_t value = 0;   // saturated when it does not fit
  std::string_view digits;  // the digits as written, without the sign
  bool negative = false;
  std::size_t end = 0;  // index just past the last character taken
};

num_text read_number(std::string_view text);

// `text` whole as a decimal number of its type: its digits (and a sign,
// where the type has one) and nothing else; false for anything else.
template <class Number>
bool whole_number(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The value of an environment setting that is a decimal number, its whole
// text; none when it is unset (null) or anything else.
std::optional<std::uint32_t> setting_number(const char* setting);

// Formatted input's white space: blank, tab, LF, CR, VT, FF.
inline bool is_space_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One number as formatted input's "%d" reads it: white space, an optional
// sign, then digits, each character taken from `source` (its peek() gives
// the next one or none, its take() passes it) only once it is seen to
// belong.  None without digits; beyond an int it gives a value beyond one
// and reads no further digits.
template <typename char_source>
std::optional<std::int64_t> read_formatted_int(char_source& source) {
  // The magnitude of the lowest int.
  constexpr std::int64_t int_magnitude = std::int64_t{std::numeric_limits<int>::max()} + 1;
  while (const std::optional<char> c = source.peek()) {
    if (!is_space_char(*c)) break;
    source.take();
  }
  bool negative = false;
  if (const std::optional<char> c = source.peek(); c == '+' || c == '-') {
    negative = c == '-';
    source.take();
  }
  bool has_digits = false;
  std::int64_t magnitude = 0;
  while (const std::optional<char> c = source.peek()) {
    if (*c < '0' || *c > '9') break;
    magnitude = magnitude * 10 + (*c - '0');
    source.take();
    has_digits = true;
    // Past int the number is lost whatever follows: no need to read on.
    if (magnitude > int_magnitude) break;
  }
  if (!has_digits) return std::nullopt;
  return negative ? -magnitude : magnitude;
}

// The value of read_number(), 0 without digits, saturated beyond 64 bits.
inline std::int64_t text_to_int(std::string_view text) { return read_number(text).value; }
