// Reads the line pieces of a DOS text file that hold one of a few chosen
// bytes, and passes over the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"

namespace dos {

// A piece in a block's list: where it begins in the block's buffer, its
// length, and the marks of its first 64 bytes (those of the rest, seldom
// any, are read from the block's map).  16 bytes, so that a log of short
// lines keeps the lists small.  No member has an initializer, so that the
// list's pages stay untouched, and take no memory, until written.
struct markedpiece {
  std::uint32_t at;
  std::uint32_t length;
  std::uint64_t marks;
};

// The pieces are those that textreader::readstring gives, cut by the same
// rules: a line end (CR LF or LF, delivered as one LF) or the bound ends a
// piece, a zero byte ends what is seen of it, Ctrl-Z ends the text.  A file
// of more than one block is read and cut a block ahead by a thread of its
// own, so that the caller only looks at the pieces it wants.
class markedreader {
 public:
  // The largest bound: the marks of a piece are 128 bits.
  static constexpr std::size_t maxbound = 127;

  markedreader();
  ~markedreader();
  markedreader(markedreader&&) noexcept;
  markedreader& operator=(markedreader&&) noexcept;

  // Opens the file for pieces of at most `maxchars` characters (1 to
  // maxbound) holding one of the bytes `marked` (one to three, none of them
  // CR, LF or a zero byte).
  bool open(std::string_view dospath, std::string_view marked, std::size_t maxchars);
  void close();

  // The next piece whose text holds a marked byte, and where they stand in
  // it; false at the end of the text.  The view stays valid until the next
  // call.
  bool next(std::string_view& piece, bytemarks& marks) {
    if (taken_ == count_) return nextslow(piece, marks);
    const markedpiece& next = pieces_[taken_++];
    piece = {base_ + next.at, next.length};
    marks = {{next.marks, next.length > 64 ? wordat(*marks_, next.at + 64) & lowbits(next.length - 64) : 0}};
    return true;
  }

 private:
  struct block;
  struct readahead;

  bool nextslow(std::string_view& piece, bytemarks& marks);
  void nextblock();

  // The thread works on the file and the blocks: the destructor, close()
  // and a move stop it before they go.
  std::unique_ptr<readahead> ahead_;
  fdhandle fd_;
  std::string marked_;
  std::size_t maxchars_ = 0;
  std::unique_ptr<block[]> blocks_;
  // Blocks are counted from the file's start; block k lies in slot k % slots.
  std::size_t current_ = 0;                            // the block whose pieces are being taken
  bool started_ = false;                               // whether there is a current block yet
  const char* base_ = nullptr;                         // its buffer
  const std::vector<std::uint64_t>* marks_ = nullptr;  // its map of marked bytes
  const markedpiece* pieces_ = nullptr;                // its pieces
  std::size_t count_ = 0;
  std::size_t taken_ = 0;  // of them taken so far
};

}  // namespace dos
