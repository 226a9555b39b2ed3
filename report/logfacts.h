// The first half of the log scan: what each line piece of the gateway's log
// WCUUCP.LOG holds that the walk through the gateway runs needs, found for
// one chunk of the log at a time, by any thread.  Nothing here depends on
// the pieces before: the walk, in log order, does that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/piecereader.h"
#include "report/conftable.h"

// The longest line piece: longer lines come in pieces of this many
// characters, each looked at as a line of its own.
constexpr std::size_t piecesize = 95;

// What a piece means to the walk, in one of its three states: seeking the
// next run (a start line), in an export run, in an import run.
enum class factkind : std::uint8_t {
  exportstart,    // a start line of an export run: its time in `time`
  importstart,    // of an import run
  otherstart,     // of a run of neither kind
  exportend,      // the last line of an export run
  exportcount,    // an export count `count` for the entry `entry`
  exportmissing,  // an export count line naming a number the table lacks
  importend,      // the last line of an import run
  importcount,    // an import count `count` for the entry `entry`
  importmissing,  // an import count line naming a name the table lacks
};

// A fact of a piece.  A piece has at most one fact for each of the walk's
// states, in the order above; `samepiece` joins it to the fact before.
struct piecefact {
  // exportcount, importcount: the count.  A start line whose stamp does
  // not convert: its line in the chunk, from 1.  The two missing kinds:
  // where their text begins in the chunk's `missing`.
  std::int64_t value = 0;
  // A start line: its time, 0 when its stamp does not convert.  The two
  // missing kinds: the length of their text.
  std::uint32_t time = 0;
  std::int16_t entry = -1;
  factkind kind = factkind::otherstart;
  bool samepiece = false;

  bool isstart() const { return kind <= factkind::otherstart; }
};

// The facts of the lines that start in one chunk of the log, in log order.
struct chunkfacts {
  std::vector<piecefact> facts;
  // The texts the not-found lines show, one after the other: a number in
  // full, or a name as the piece holds it.
  std::string missing;
  std::uint64_t lines = 0;  // the line ends of the chunk's lines
  bool textended = false;   // the text ended among them: the log's end
  int error = 0;            // a read of them failed so: nothing after it was read
};

// The bytes of a piece that can hold one of the log's texts.
std::string logkeys();

// The facts of the lines of the log open at `fd` that start in `range`;
// `keys` are logkeys().
chunkfacts classifychunk(int fd, dos::byterange range, std::string_view keys, const conftable& table);

// The facts of one piece appended to `into`; a start line's line is left
// to the caller, who knows where the piece lies.
void classifypiece(std::string_view piece, const conftable& table, chunkfacts& into);

// The time stamp of a start line piece, or 0 when it cannot be read whole
// or does not convert.
eventtime parsestamp(std::string_view piece);
