/*
 * Gives each text a key from its first two bytes, or sets `every`, which makes in_piece search
 * whole pieces.
 */
#include "platform/textset.h"

namespace dos {

text_set::text_set(std::span<const std::string_view> texts) : texts_(texts.begin(), texts.end()) {
  keys_.every = texts_.empty() || texts_.size() > most;
  // With more than `most` texts the loop never starts, so t stays within key_of_.
  for (std::size_t t = 0; t < texts_.size() && !keys_.every; ++t) {
    const std::string_view text = texts_[t];
    if (text.size() < 2) {
      keys_.every = true;
    } else {
      const auto first = static_cast<unsigned char>(text[0]);
      const auto second = static_cast<unsigned char>(text[1]);
      keys_.every = !keys_.add(text);
      key_of_[t] = keys_.keys_of(first, second);
    }
  }
}

}  // namespace dos
