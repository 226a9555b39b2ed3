/*
 * Reads a signed decimal prefix by taking the sign by hand and the digits as an unsigned
 * magnitude, then applies range and sign; settings take the stricter whole-text route.
 */
#include "platform/numtext.h"

#include <charconv>
#include <limits>

num_text read_number(std::string_view text) {
  num_text n;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  const char* const first = text.data() + i;
  const char* const last = text.data() + text.size();
  // The magnitude unsigned, so that the lowest 64-bit value reads whole.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(first, last, magnitude);
  if (end == first) return n;  // no digits (from_chars takes no sign here)
  n.has_digits = true;
  // On overflow from_chars still passes over all the digits, so digits and end stay right, but
  // magnitude is left at 0 and only error tells.
  n.digits = std::string_view(first, static_cast<std::size_t>(end - first));
  n.end = static_cast<std::size_t>(end - text.data());
  constexpr std::uint64_t highest = std::numeric_limits<std::int64_t>::max();
  // The negative side reaches one further: 9223372036854775808 fits only with a minus.
  n.fits = error == std::errc() && magnitude <= highest + (n.negative ? 1 : 0);
  if (!n.fits) {
    n.value = n.negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  } else {
    // Negated while unsigned, because that same magnitude has no positive int64_t to negate.
    n.value = n.negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  return n;
}

std::optional<std::uint32_t> setting_number(const char* setting) {
  std::uint32_t value = 0;
  if (setting == nullptr || !whole_number(std::string_view(setting), value)) return std::nullopt;
  return value;
}
