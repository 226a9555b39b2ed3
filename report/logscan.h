// The gateway's log WCUUCP.LOG, read once in line pieces of at most 95
// characters: every gateway run that started after the last one captured is
// tallied into the conference table.  What each piece holds is found chunk
// by chunk on several threads (logfacts.h); the walk through the runs then
// takes those facts in log order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/bytemap.h"
#include "platform/dosfile.h"
#include "platform/fault.h"
#include "report/conftable.h"
#include "report/daytraffic.h"

// What the scan meets that the report shows, told in the order met.
class scan_report {
 public:
  // The first gateway run taken, which starts at `since`.
  virtual void header(event_time since) = 0;
  // A count for a conference that the table lacks: its number, or its name
  // as the log's line piece holds it (the line end included, when there).
  virtual void number_not_found(std::string_view number) = 0;
  virtual void name_not_found(std::string_view name) = 0;
  // A gateway run taken that is neither an export nor an import run;
  // `last_event` is the last one captured before it.
  virtual void no_kind(event_time last_event) = 0;

 protected:
  ~scan_report() = default;
};

enum class scan_status {
  reported,     // at least one gateway run was taken
  nothing_new,  // none was (message 11)
  no_log,       // the log cannot be opened (message 10)
  cut_in_run,   // the log ends inside a taken run, or a read of it failed (message 2)
};

struct scan_result {
  scan_status status = scan_status::nothing_new;
  event_time last_event = 0;  // the start of the last run taken, else the one given
  // Why the log could not be opened or read.
  std::vector<dos::fault> causes;
  std::string log_path;  // the log as opened
  // The line of the start line whose time stamp could not be read, where
  // the scan stopped though more start lines follow: the runs after it are
  // never taken until the log is mended.  0: the scan did not stop so.
  std::uint64_t stalled_at = 0;
  // The days of the runs the ledger takes, when it was asked for and no
  // sink took them meanwhile.
  std::vector<day_traffic> days;
};

// How the scan reads the log: in chunks of `chunk_bytes` (each taking the
// lines that start in it), classified on `threads` threads; the report,
// the result and every message are the same for any of them.
struct scan_options {
  unsigned threads = 1;
  std::uint64_t chunk_bytes = std::uint64_t{1} << 18;
  // Each thread reads its chunks `block_bytes` at a time.
  std::size_t block_bytes = dos::read_block;
  // The last gateway run the ledger holds: the runs after it are counted
  // by their day as well, whether the report takes them or not.  None: no
  // ledger is kept.
  std::optional<event_time> ledger_after;
  // Where those days go as each one closes, their counts not summed (see
  // day_sink); none: summed into the result's days.
  day_sink* ledger_days = nullptr;
  // How the log's blocks are mapped for its texts: plain is what every
  // processor runs, the tests' measure of the fast one.
  dos::map_code maps = dos::map_code::fast;
  // How the import count lines' names are looked up: one by one is the
  // tests' measure of the others.
  name_lookup names = name_lookup::by_table_size;
};

// The environment variable that sets the threads of a scan: a number from
// 1 (all of the scan on the calling thread) to max_scan_threads.
inline constexpr const char* threads_setting = "CONFTALY_THREADS";
inline constexpr unsigned max_scan_threads = 64;
// The most threads a scan takes unasked: the walk in log order sets the
// pace beyond some fifteen, and each thread holds its own reader.
inline constexpr unsigned default_scan_threads = 16;

// The threads of a scan: the setting when it is such a number, else one
// for each CPU this process may run on, at most default_scan_threads.
unsigned scan_threads(const char* setting);

// The chunks of a scan on `threads` threads.  With several, a MiB each:
// every chunk is handed from thread to thread, and with a dozen threads
// those hand-overs of chunks of 256 KiB took a third of the run.  Beyond
// sixteen threads smaller ones, down to 256 KiB, so that the chunks' facts
// held at once stay within a bound; 256 KiB on one thread, which hands
// nothing over.
std::uint64_t scan_chunk_bytes(unsigned threads);

// The blocks of a scan on `threads` threads: 64 KiB up to sixteen, fewer
// bytes beyond (whole pages), down to 16 KiB at 64, so that the threads'
// readers (each its block and the block's maps) hold a MiB at most
// together, and a run stays within 12 MiB at any number of threads.
std::size_t scan_block_bytes(unsigned threads);

// Scans the log at `log_path` for the gateway runs after `last_event`, the
// last one captured before, crediting the counts of each taken run to
// `table`.  It touches no history file.
scan_result scan_log(const std::string& log_path, conf_table& table, scan_report& report, event_time last_event,
                     const scan_options& options = {});
