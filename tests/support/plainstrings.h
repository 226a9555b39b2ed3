// The text reader's pieces as terminated texts, each seen up to its first
// zero byte: the pieces the piece reader must hand over, for the tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/textreader.h"

namespace plain {

// The next piece of at most `max_chars` characters, of which what comes
// before its first zero byte is seen (the rest is read all the same).  None
// at the end of the text; an empty text for a piece that begins with a zero
// byte.  The view stays valid until the reader's next call.
inline std::optional<std::string_view> read_string(dos::text_reader& reader, std::size_t max_chars) {
  const std::string_view piece = reader.read_piece(max_chars);
  if (piece.empty()) return std::nullopt;
  return piece.substr(0, piece.find('\0'));
}

}  // namespace plain
