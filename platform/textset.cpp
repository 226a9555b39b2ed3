#include "platform/textset.h"

namespace dos {

text_set::text_set(std::span<const std::string_view> texts) : texts_(texts.begin(), texts.end()) {
  pairs_.every = texts_.empty() || texts_.size() > most;
  for (std::size_t t = 0; t < texts_.size() && !pairs_.every; ++t) {
    const std::string_view text = texts_[t];
    if (text.size() < 2) {
      pairs_.every = true;
    } else {
      const auto first = static_cast<unsigned char>(text[0]);
      const auto second = static_cast<unsigned char>(text[1]);
      pairs_.every = !pairs_.add(first, second);
      pair_of_[t] = pairs_.pairs_of(first, second);
    }
  }
}

}  // namespace dos
