// A few texts looked for at once in line pieces: where any of them may
// begin is mapped with the reader's bytes (by their keys, see bytemap.h),
// and only those places are compared.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytemap.h"

namespace dos {

// Where a text may begin in a piece of at most 128 bytes: bit i % 64 of
// word i / 64 for byte i.
using piece_starts = std::array<std::uint64_t, 2>;

class text_set {
 public:
  static constexpr std::size_t most = 8;
  static constexpr std::size_t none = std::string_view::npos;

  // The set keeps views of the texts.  No text, a text of fewer than two
  // bytes, or more than `most` texts make every byte a place where one may
  // begin, and each text is then looked for in the whole piece.
  explicit text_set(std::span<const std::string_view> texts);

  const text_keys& keys() const { return keys_; }

  // The texts of one piece, each looked for when asked, at `starts` only:
  // every place a text begins in the piece must be among them.
  class in_piece {
   public:
    in_piece(const text_set& set, std::string_view piece, const piece_starts& starts)
        : set_(set), piece_(piece), starts_(starts) {
      if (set.keys_.every) return;
      for (std::size_t word = 0; word < starts.size(); ++word) {
        for (std::uint64_t bits = starts[word]; bits != 0; bits &= bits - 1) {
          const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (at + 1 >= piece.size()) return;
          keys_ |= set.keys_.keys_of(static_cast<unsigned char>(piece[at]), static_cast<unsigned char>(piece[at + 1]));
        }
      }
    }

    // Where text number `text` first begins in the piece, or none.
    std::size_t first_of(std::size_t text) const { return first_of(text, set_.texts_[text]); }
    // The same, told the text (it must be text number `text`), so that a
    // text known when compiled is compared as constants.
    std::size_t first_of(std::size_t text, std::string_view wanted) const {
      if (set_.keys_.every) return piece_.find(wanted);
      // Mostly the piece holds none of the text's key.
      if ((keys_ & set_.key_of_[text]) == 0 || wanted.size() > piece_.size()) return none;
      const std::size_t last = piece_.size() - wanted.size();  // the last place it may begin
      for (std::size_t word = 0; word < starts_.size(); ++word) {
        for (std::uint64_t bits = starts_[word]; bits != 0; bits &= bits - 1) {
          const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (at > last) return none;
          if (piece_[at] == wanted[0] && piece_[at + 1] == wanted[1] && same_text(piece_.data() + at, wanted)) {
            return at;
          }
        }
      }
      return none;
    }

   private:
    const text_set& set_;
    std::string_view piece_;
    const piece_starts& starts_;
    std::uint8_t keys_ = 0;  // the keys at its places, a bit each
  };

 private:
  // Whether the bytes at `at` are `text`, whose first two they are known
  // to be: a word at a time, the last word overlapping the one before, as
  // texts are short.
  static bool same_text(const char* at, std::string_view text) {
    const auto same = [at, text]<typename word>(std::size_t from) {
      word x;
      word y;
      std::memcpy(&x, at + from, sizeof x);
      std::memcpy(&y, text.data() + from, sizeof y);
      return x == y;
    };
    const std::size_t length = text.size();
    if (length >= 8) {
      for (std::size_t from = 0; from + 8 < length; from += 8) {
        if (!same.template operator()<std::uint64_t>(from)) return false;
      }
      return same.template operator()<std::uint64_t>(length - 8);
    }
    if (length >= 4) {
      return same.template operator()<std::uint32_t>(0) && same.template operator()<std::uint32_t>(length - 4);
    }
    return length < 3 || at[2] == text[2];
  }

  std::vector<std::string_view> texts_;
  text_keys keys_;
  std::array<std::uint8_t, most> key_of_{};  // each text's key, a bit
};

}  // namespace dos
