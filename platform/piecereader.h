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
struct byterange {
  std::uint64_t from = 0;
  std::uint64_t to = std::numeric_limits<std::uint64_t>::max();
};

// The pieces are those of the text reader, cut by the same
// rules: a line end (CR LF or LF, delivered as one LF) or the bound ends a
// piece, a zero byte ends what is seen of it, Ctrl-Z ends the text.  Every
// piece that holds one of the texts is handed over, in order, and most of
// the others are passed over unseen: those that lack a byte that each text
// holds (a "key byte", from keybytes()).  The reader reads with explicit
// offsets, so that readers of other ranges may read the same descriptor at
// the same time.
class piecereader {
 public:
  // The longest piece: a piece's place in the block's map is two words.
  static constexpr std::size_t maxbound = 127;
  // Room before a block for the uncut end of the block before it, which is
  // shorter than a piece's window; whole words.
  static constexpr std::size_t restroom = (maxbound + 1 + 63) / 64 * 64;

  // Reads the lines of `range` from `fd`, which stays open and the
  // caller's, in pieces of at most `maxchars` characters (1 to maxbound)
  // that hold one of `keys` (empty: every piece).
  piecereader(int fd, std::string_view keys, std::size_t maxchars, byterange range = {});
  // Starts over at the lines of another range, in the memory it has.
  void restart(byterange range);
  ~piecereader();
  piecereader(const piecereader&) = delete;
  piecereader& operator=(const piecereader&) = delete;

  // The next piece that may hold one of the texts; false after the range's
  // last line, at the end of the text, or after a read error.  The view
  // stays valid until the next call.
  bool next(std::string_view& piece) {
    if (taken_ == count_) return nextslow(piece);
    const piecespan& next = pieces_[taken_++];
    piece = {base_ + next.at, next.length};
    return true;
  }

  // The error of the read that ended the text; 0: none failed.
  int error() const { return error_; }
  // Whether the text ended (at a Ctrl-Z, or the file's end) within the
  // range's lines, not merely the range: nothing after them is text.
  bool textended() const { return textended_; }
  // Where `piece`, the piece that next() handed over last, begins in the
  // file.
  std::uint64_t placeof(std::string_view piece) const {
    return blockat_ + static_cast<std::uint64_t>(piece.data() - base_) - restroom;
  }

 private:
  // A piece in the block's list: where it begins in the buffer, and its
  // length.  No member has an initializer, so that the list's pages stay
  // untouched, and take no memory, until written.
  struct piecespan {
    std::uint32_t at;
    std::uint32_t length;
  };

  bool nextslow(std::string_view& piece);
  void fill();
  void cut(std::size_t from);
  std::size_t findzero(std::size_t from) const;
  // The line end that ends the range, from `from` in the buffer; npos:
  // none here.
  std::size_t rangeend(std::size_t from) const;
  std::size_t firstlineend(std::size_t from) const;

  int fd_;
  std::string keys_;
  std::size_t maxchars_;
  byterange range_;
  std::uint64_t offset_ = 0;   // where the next read begins in the file
  std::uint64_t blockat_ = 0;  // where the block at buf_[restroom] began
  bool seekingline_ = false;   // the range's first line start is still to come
  std::vector<char> buf_;      // the uncut end of the block before, then the block read
  std::vector<std::uint64_t> lineends_;
  std::vector<std::uint64_t> marks_;
  std::unique_ptr<piecespan[]> pieces_;  // the pieces handed over, at most one a byte
  const char* base_;
  std::size_t count_ = 0;
  std::size_t taken_ = 0;  // of them taken so far
  std::size_t end_ = 0;    // the end of the bytes in buf_
  std::size_t rest_ = 0;   // where the bytes that the next block takes begin
  bool ended_ = false;     // no more blocks: the text or the range ended
  bool textended_ = false;
  int error_ = 0;
};

// The line ends of the file open at `fd` before byte `upto`: the number of
// the line there, less one.  None when a read failed.
std::optional<std::uint64_t> lineendsbefore(int fd, std::uint64_t upto);

// The fewest bytes (at most three) such that each text holds one of them,
// taken from the rarest kind of byte in a log first (capitals, then other
// signs, then lower case); empty when three do not do, or a text is empty.
std::string keybytes(std::span<const std::string_view> texts);

}  // namespace dos
