// Reads a DOS text file in line pieces and hands over only those that can
// hold one of a few given texts: the log scanner's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"

namespace dos {

// The pieces are those that textreader::readstring gives, cut by the same
// rules: a line end (CR LF or LF, delivered as one LF) or the bound ends a
// piece, a zero byte ends what is seen of it, Ctrl-Z ends the text.  Every
// piece that holds one of the texts is handed over, in order, and most of
// the others are passed over unseen: those that lack a byte that each text
// holds (a "key byte").  A file of more than one block is read and cut a
// block ahead by a thread of its own.
class piecereader {
 public:
  // The longest piece: a piece's place in the block's map is two words.
  static constexpr std::size_t maxbound = 127;

  piecereader();
  ~piecereader();
  // Its read-ahead thread works on the reader's own blocks.
  piecereader(const piecereader&) = delete;
  piecereader& operator=(const piecereader&) = delete;

  // Opens the file for pieces of at most `maxchars` characters (1 to
  // maxbound) that may hold one of `texts`; a file open before is closed.
  bool open(std::string_view dospath, std::span<const std::string_view> texts, std::size_t maxchars);

  // Why the file could not be opened, or the read that ended the text.
  const std::optional<fault>& failure() const { return failure_; }
  // The path the file was opened by.
  const std::string& path() const { return path_; }

  // The number of the line (from 1) that holds `piece`, the piece that
  // next() handed over last.
  std::uint64_t linenumber(std::string_view piece) const;

  // The next piece that may hold one of the texts; false at the end of the
  // text, or after a read error.  The view stays valid until the next call.
  bool next(std::string_view& piece) {
    if (taken_ == count_) return nextslow(piece);
    const piecespan& next = pieces_[taken_++];
    piece = {base_ + next.at, next.length};
    return true;
  }

 private:
  // A piece in a block's list: where it begins in the block's buffer, and
  // its length.  No member has an initializer, so that the list's pages
  // stay untouched, and take no memory, until written.
  struct piecespan {
    std::uint32_t at;
    std::uint32_t length;
  };

  struct block;
  struct readahead;

  bool nextslow(std::string_view& piece);
  void close();
  void nextblock();

  // The thread works on the file and the blocks: the destructor and close()
  // stop it before they go.
  std::unique_ptr<readahead> ahead_;
  fdhandle fd_;
  std::string keys_;  // the key bytes; empty: every piece is handed over
  std::string path_;
  std::optional<fault> failure_;
  std::size_t maxchars_ = 0;
  std::unique_ptr<block[]> blocks_;
  // Blocks are counted from the file's start; block k lies in slot k % slots.
  std::size_t current_ = 0;  // the block whose pieces are being taken
  bool started_ = false;     // whether there is a current block yet
  const char* base_ = nullptr;
  const piecespan* pieces_ = nullptr;
  std::size_t count_ = 0;
  std::size_t taken_ = 0;  // of them taken so far
};

// The fewest bytes (at most three) such that each text holds one of them,
// taken from the rarest kind of byte in a log first (capitals, then other
// signs, then lower case); empty when three do not do, or a text is empty.
std::string keybytes(std::span<const std::string_view> texts);

}  // namespace dos
