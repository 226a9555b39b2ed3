#include "platform/numtext.h"

#include <limits>

numtext readlongnumber(std::string_view text, std::size_t first, bool negative) {
  numtext n;
  n.negative = negative;
  constexpr std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  std::uint64_t magnitude = 0;
  std::size_t i = first;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (n.fits && magnitude <= (limit - digit) / 10) {
      magnitude = magnitude * 10 + digit;
    } else {
      n.fits = false;
    }
  }
  n.hasdigits = true;
  n.digits = text.substr(first, i - first);
  n.end = i;
  if (!negative && magnitude == limit) n.fits = false;
  if (!n.fits) {
    n.value = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  } else if (negative) {
    n.value = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  } else {
    n.value = static_cast<std::int64_t>(magnitude);
  }
  return n;
}
