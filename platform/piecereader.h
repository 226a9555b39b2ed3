// Reads a DOS text file, or the lines that start in a range of its bytes, in
// line pieces and hands over only those that can hold one of a few given
// texts: the log scanner's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/textset.h"

namespace dos {

// The lines of a file that start at a byte in [from, to): a line that
// crosses `to` belongs to the range it starts in, so ranges that meet
// share out the file's lines between them.
struct byte_range {
  // The `to` of a range that runs to the file's end.
  static constexpr std::uint64_t to_end = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t from = 0;
  std::uint64_t to = to_end;
};

// The pieces are those of the text reader, cut by the same
// rules: a line end (CR LF or LF, delivered as one LF) or the bound ends a
// piece, a zero byte ends what is seen of it, Ctrl-Z ends the text.  Every
// piece that holds one of a set of texts is handed over, in order, with
// the places where one of them may begin; the others are passed over
// uncut: each block is mapped once for its line ends and for the places
// where a text may begin, and only the pieces around those places are
// cut.  The reader reads with explicit offsets, so that readers of other
// ranges may read the same descriptor at the same time.
class piece_reader {
 public:
  // The longest piece: a piece's places are two words of the map.
  static constexpr std::size_t max_bound = 127;
  // Room before a block for the end of the block before it, where a piece
  // that the block's end cut or a text's first byte may stand; whole words.
  static constexpr std::size_t rest_room = (max_bound + 1 + 63) / 64 * 64;

  // Reads the lines of `range` from `fd`, which stays open and the
  // caller's, in pieces of at most `max_chars` characters (1 to max_bound)
  // that may hold one of `texts` (with every byte a place: every piece, a
  // piece of which nothing is seen included).  `code` makes the maps;
  // the file is read `block_bytes` at a time (at least one).
  piece_reader(int fd, const text_set& texts, std::size_t max_chars, byte_range range = {},
               map_code code = map_code::fast, std::size_t block_bytes = read_block);
  // Starts over at the lines of another range, in the memory it has.
  void restart(byte_range range);
  piece_reader(const piece_reader&) = delete;
  piece_reader& operator=(const piece_reader&) = delete;

  // The next piece that may hold one of the texts, and where in it one
  // may begin; false after the range's last line, at the end of the text,
  // or after a read error.  The view stays valid until the next call.
  bool next(std::string_view& piece, piece_starts& starts);
  bool next(std::string_view& piece) {
    piece_starts starts;
    return next(piece, starts);
  }

  // The error of the read that ended the text; 0: none failed.
  int error() const { return error_; }
  // Whether the text ended (at a Ctrl-Z, or the file's end) within the
  // range's lines, not merely the range: nothing after them is text.
  bool text_ended() const { return text_ended_; }
  // Where `piece`, the piece that next() handed over last, begins in the
  // file.
  std::uint64_t place_of(std::string_view piece) const {
    return place(static_cast<std::size_t>(piece.data() - buf_.data()));
  }

 private:
  void fill();
  void seek_first_line();
  void restore_cr();
  std::uint64_t place(std::size_t at) const { return block_at_ + at - rest_room; }
  std::size_t index_of(std::uint64_t place) const { return static_cast<std::size_t>(place - block_at_) + rest_room; }
  std::size_t first_line_end(std::size_t from) const;
  // Where the line that holds byte `at` of the buffer begins in the file.
  std::uint64_t line_start(std::size_t at) const;

  int fd_;
  text_keys keys_;
  map_code code_;
  std::size_t max_chars_;
  std::size_t block_bytes_;
  byte_range range_;
  std::uint64_t offset_ = 0;    // where the next read begins in the file
  std::uint64_t block_at_ = 0;  // where the byte at buf_[rest_room] stands in the file
  std::uint64_t line_at_ = 0;   // where the line that holds buf_[start_] begins
  bool seeking_line_ = false;   // the range's first line start is still to come
  std::vector<char> buf_;       // the end of the block before, then the block read
  std::vector<std::uint64_t> line_ends_;
  std::vector<std::uint64_t> starts_;
  std::size_t start_ = 0;     // where the bytes in buf_ begin
  std::size_t next_ = 0;      // where the next piece to cut begins, or a piece before it ends
  std::size_t end_ = 0;       // where they end
  std::size_t cr_at_ = none;  // the CR of the piece handed over, delivered as an LF meanwhile
  bool holds_zero_ = false;   // the bytes in buf_ hold a zero byte
  bool ended_ = false;        // no more blocks: the text or the range ended, or a read failed
  bool text_ended_ = false;
  int error_ = 0;

  static constexpr std::size_t none = std::string_view::npos;
};

// The line ends of the file open at `fd` before byte `up_to`: the number of
// the line there, less one.  None when a read failed.
std::optional<std::uint64_t> line_ends_before(int fd, std::uint64_t up_to);

}  // namespace dos
