// The gateway's log WCUUCP.LOG, read once in line pieces of at most 95
// characters: every gateway run that started after the last one captured is
// tallied into the conference table.
#pragma once

#include <string_view>

#include "history/history.h"

constexpr std::size_t piecesize = 95;

enum class runkind { none, exportrun, importrun };

struct session {
  eventtime time = 0;  // 0: the log has ended, or the stamp does not convert
  runkind kind = runkind::none;
};

// 0 when at least one gateway run was taken, 11 when none was.  Ends the
// program with message 10 (no log) or 2 (the log ends inside a run).
int scanlog();

// The next start line's time and kind; sets `ended` whenever the time is 0.
session nextsession(bool& ended);

// The time stamp of a start line piece, or 0 when it cannot be read whole
// or does not convert.
eventtime parsestamp(std::string_view piece);

// Tally the lines of one taken run up to its last line.  The counts of a
// big table may still wait to be credited when they return: scanlog()
// credits them before it prints anything else and before it ends.
void tallyexport();
void tallyimport();
