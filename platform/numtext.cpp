#include "platform/numtext.h"

#include <limits>

numtext readnumber(std::string_view text) {
  numtext n;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    n.negative = text[i] == '-';
    ++i;
  }
  const std::size_t first = i;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > limit / 10 || (magnitude == limit / 10 && digit > limit % 10)) n.fits = false;
    if (n.fits) magnitude = magnitude * 10 + digit;
    ++i;
  }
  n.hasdigits = i > first;
  n.digits = text.substr(first, i - first);
  n.end = n.hasdigits ? i : 0;
  if (!n.negative && magnitude == limit) n.fits = false;
  if (!n.fits) {
    n.value = n.negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  } else if (n.negative) {
    n.value = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  } else {
    n.value = static_cast<std::int64_t>(magnitude);
  }
  return n;
}

bool isspacechar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view skipspace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isspacechar(text[i])) ++i;
  return text.substr(i);
}
