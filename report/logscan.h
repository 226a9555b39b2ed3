// The gateway's log WCUUCP.LOG, read once in line pieces of at most 95
// characters: every gateway run that started after the last one captured is
// tallied into the conference table.  What each piece holds is found chunk
// by chunk on several threads (logfacts.h); the walk through the runs then
// takes those facts in log order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/dosfile.h"
#include "report/conftable.h"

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

// How the scan reads the log: in chunks of `chunkbytes` (each taking the
// lines that start in it), classified on `threads` threads; the report,
// the result and every message are the same for any of them.
struct scanoptions {
  unsigned threads = 1;
  std::uint64_t chunkbytes = std::uint64_t{1} << 18;
};

// The environment variable that sets the threads of a scan: a number from
// 1 (all of the scan on the calling thread) to maxscanthreads.
inline constexpr const char* threadssetting = "CONFTALY_THREADS";
inline constexpr unsigned maxscanthreads = 64;
// The most threads a scan takes unasked: the walk in log order sets the
// pace beyond some fifteen, and each thread holds its own reader.
inline constexpr unsigned defaultscanthreads = 16;

// The threads of a scan: the setting when it is such a number, else one
// for each CPU this process may run on, at most defaultscanthreads.
unsigned scanthreads(const char* setting);

// Scans the log at `logpath` for the gateway runs after `lastevent`, the
// last one captured before, crediting the counts of each taken run to
// `table`.  It touches no history file.
scanresult scanlog(const std::string& logpath, conftable& table, scanreport& report, eventtime lastevent,
                   const scanoptions& options = {});
