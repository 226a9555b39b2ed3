// Decimal numbers in text: leading blanks and tabs, an optional sign, then
// digits up to the first other character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct numtext {
  bool hasdigits = false;   // no digits: the value is 0
  bool fits = true;         // false: the digits do not fit 64 bits
  std::int64_t value = 0;   // saturated when it does not fit
  std::string_view digits;  // the digits as written, without the sign
  bool negative = false;
  std::size_t end = 0;  // index just past the last character taken
};

// Numbers of more than eighteen digits, which may not fit.
numtext readlongnumber(std::string_view text, std::size_t first, bool negative);

inline numtext readnumber(std::string_view text) {
  const char* const s = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < size && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t first = i;
  std::int64_t magnitude = 0;
  for (; i < size; ++i) {
    const unsigned digit = static_cast<unsigned char>(s[i]) - unsigned{'0'};
    if (digit > 9) break;
    // Eighteen digits always fit.
    if (i - first == 18) return readlongnumber(text, first, negative);
    magnitude = magnitude * 10 + digit;
  }
  numtext n;
  n.hasdigits = i != first;
  n.negative = negative;
  n.value = negative ? -magnitude : magnitude;
  n.digits = std::string_view(s + first, i - first);
  n.end = n.hasdigits ? i : 0;
  return n;
}

// Formatted input's white space: blank, tab, LF, CR, VT, FF.
inline bool isspacechar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without its leading white space.
inline std::string_view skipspace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isspacechar(text[i])) ++i;
  return text.substr(i);
}

// The value of readnumber(), 0 without digits, saturated beyond 64 bits.
inline std::int64_t texttoint(std::string_view text) { return readnumber(text).value; }
