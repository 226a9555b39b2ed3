#include "platform/textset.h"

namespace dos {

text_set::text_set(std::span<const std::string_view> texts) : texts_(texts.begin(), texts.end()) {
  pairs_.every = texts_.empty() || texts_.size() > most;
  for (const std::string_view text : texts_) {
    if (text.size() < 2 || !pairs_.add(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]))) {
      pairs_.every = true;
      break;
    }
  }
}

}  // namespace dos
