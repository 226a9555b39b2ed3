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

numtext readnumber(std::string_view text);

// Formatted input's white space: blank, tab, LF, CR, VT, FF.
inline bool isspacechar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of readnumber(), 0 without digits, saturated beyond 64 bits.
inline std::int64_t texttoint(std::string_view text) { return readnumber(text).value; }
