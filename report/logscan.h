// The gateway's log WCUUCP.LOG, read once in line pieces of at most 95
// characters: every gateway run that started after the last one captured is
// tallied into the conference table.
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

// What the scan meets that the report shows, told in the order met.
class scanreport {
 public:
  // The first gateway run taken, which starts at `since`.
  virtual void header(eventtime since) = 0;
  // A count for a conference that the table lacks: its number, or its name
  // as the log's line piece holds it (the line end included, when there).
  virtual void numbernotfound(std::string_view number) = 0;
  virtual void namenotfound(std::string_view name) = 0;
  // A gateway run taken that is neither an export nor an import run;
  // `lastevent` is the last one captured before it.
  virtual void nokind(eventtime lastevent) = 0;

 protected:
  ~scanreport() = default;
};

enum class scanstatus {
  reported,    // at least one gateway run was taken
  nothingnew,  // none was (message 11)
  nolog,       // the log cannot be opened (message 10)
  cutinrun,    // the log ends inside a taken run, or a read of it failed (message 2)
};

struct scanresult {
  scanstatus status = scanstatus::nothingnew;
  eventtime lastevent = 0;  // the start of the last run taken, else the one given
  // Why the log could not be opened or read.
  std::vector<dos::fault> causes;
  std::string logpath;  // the log as opened
  // The line of the start line whose time stamp could not be read, where
  // the scan stopped though more start lines follow: the runs after it are
  // never taken until the log is mended.  0: the scan did not stop so.
  std::uint64_t stalledat = 0;
};

// Scans the log at `logpath` for the gateway runs after `lastevent`, the
// last one captured before, crediting the counts of each taken run to
// `table`.  It touches no history file.
scanresult scanlog(const std::string& logpath, conftable& table, scanreport& report, eventtime lastevent);

enum class runkind { none, exportrun, importrun };

struct session {
  eventtime time = 0;  // 0: the log has ended, or the stamp does not convert
  runkind kind = runkind::none;
  std::uint64_t unreadable = 0;  // the line of a start line whose stamp does not convert
};

// The next start line's time and kind; sets `ended` whenever the time is 0.
session nextsession(dos::piecereader& log, bool& ended);

// The time stamp of a start line piece, or 0 when it cannot be read whole
// or does not convert.
eventtime parsestamp(std::string_view piece);

// Tally the lines of one taken run up to its last line; false when the log
// ends first.
bool tallyexport(dos::piecereader& log, conftable& table, scanreport& report);
bool tallyimport(dos::piecereader& log, conftable& table, scanreport& report);
