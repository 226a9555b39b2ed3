// Reads a DOS text file, or the lines that start in a range of its bytes, in
// line pieces and hands over only those that can hold one of a few given
// texts: the log scanner's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The lines of a file that start at a byte in [from, to): a line that
// crosses `to` belongs to the range it starts in, so ranges that meet
// share out the file's lines between them.
struct byte_range {
  std::uint64_t from = 0;
  std::uint64_t to = std::numeric_limits<std::uint64_t>::max();
};

// The pieces are those of the text reader, cut by the same
// rules: a line end (CR LF or LF, delivered as one LF) or the bound ends a
// piece, a zero byte ends what is seen of it, Ctrl-Z ends the text.  Every
// piece that holds one of the texts is handed over, in order, and most of
// the others are passed over unseen: those that lack a byte that each text
// holds (a "key byte", from key_bytes()).  The reader reads with explicit
// offsets, so that readers of other ranges may read the same descriptor at
// the same time.
class piece_reader {
 public:
  // The longest piece: a piece's place in the block's map is two words.
  static constexpr std::size_t max_bound = 127;
  // Room before a block for the uncut end of the block before it, which is
  // shorter than a piece's window; whole words.
  static constexpr std::size_t rest_room = (max_bound + 1 + 63) / 64 * 64;

  // Reads the lines of `range` from `fd`, which stays open and the
  // caller's, in pieces of at most `max_chars` characters (1 to max_bound)
  // that hold one of `keys` (empty: every piece).
  piece_reader(int fd, std::string_view keys, std::size_t max_chars, byte_range range = {});
  // Starts over at the lines of another range, in the memory it has.
  void restart(byte_range range);
  ~piece_reader();
  piece_reader(const piece_reader&) = delete;
  piece_reader& operator=(const piece_reader&) = delete;

  // The next piece that may hold one of the texts; false after the range's
  // last line, at the end of the text, or after a read error.  The view
  // stays valid until the next call.
  bool next(std::string_view& piece) {
    if (taken_ == count_) return next_slow(piece);
    const piece_span& next = pieces_[taken_++];
    piece = {base_ + next.at, next.length};
    return true;
  }

  // The error of the read that ended the text; 0: none failed.
  int error() const { return error_; }
  // Whether the text ended (at a Ctrl-Z, or the file's end) within the
  // range's lines, not merely the range: nothing after them is text.
  bool text_ended() const { return text_ended_; }
  // Where `piece`, the piece that next() handed over last, begins in the
  // file.
  std::uint64_t place_of(std::string_view piece) const {
    return block_at_ + static_cast<std::uint64_t>(piece.data() - base_) - rest_room;
  }

 private:
  // A piece in the block's list: where it begins in the buffer, and its
  // length.  No member has an initializer, so that the list's pages stay
  // untouched, and take no memory, until written.
  struct piece_span {
    std::uint32_t at;
    std::uint32_t length;
  };

  bool next_slow(std::string_view& piece);
  void fill();
  void cut(std::size_t from);
  std::size_t find_zero(std::size_t from) const;
  // The line end that ends the range, from `from` in the buffer; npos:
  // none here.
  std::size_t range_end(std::size_t from) const;
  std::size_t first_line_end(std::size_t from) const;

  int fd_;
  std::string keys_;
  std::size_t max_chars_;
  byte_range range_;
  std::uint64_t offset_ = 0;    // where the next read begins in the file
  std::uint64_t block_at_ = 0;  // where the block at buf_[rest_room] began
  bool seeking_line_ = false;   // the range's first line start is still to come
  std::vector<char> buf_;       // the uncut end of the block before, then the block read
  std::vector<std::uint64_t> line_ends_;
  std::vector<std::uint64_t> marks_;
  std::unique_ptr<piece_span[]> pieces_;  // the pieces handed over, at most one a byte
  const char* base_;
  std::size_t count_ = 0;
  std::size_t taken_ = 0;  // of them taken so far
  std::size_t end_ = 0;    // the end of the bytes in buf_
  std::size_t rest_ = 0;   // where the bytes that the next block takes begin
  bool ended_ = false;     // no more blocks: the text or the range ended
  bool text_ended_ = false;
  int error_ = 0;
};

// The line ends of the file open at `fd` before byte `up_to`: the number of
// the line there, less one.  None when a read failed.
std::optional<std::uint64_t> line_ends_before(int fd, std::uint64_t up_to);

// The fewest bytes (at most three) such that each text holds one of them,
// taken from the rarest kind of byte in a log first (capitals, then other
// signs, then lower case); empty when three do not do, or a text is empty.
std::string key_bytes(std::span<const std::string_view> texts);

}  // namespace dos
