// The ledger conftaly.csv, read back: what conftaly -t counted, per
// conference and day of the gateway's runs.  A CSV file (RFC 4180, UTF-8,
// CR LF line ends; LF alone is taken too):
//
//   from,to,number,conference,exported,imported,export_runs,import_runs
//
// `from` and `to` are ISO 8601 local times with their offset
// ("1996-03-14T22:15:00-05:00"), `number` is 0 to 32767 and the counts are
// signed 64-bit decimals; a day's own row has no number, and gives the
// day's runs of each kind.  `from` is empty when nothing came before.  A
// ledger of 1.20 has the first six fields only, one row per report.  A row that is not of this form is counted as
// damaged, with its line number, and left out; the rest is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/fault.h"

namespace chart {

// The highest conference number a board has.
inline constexpr int max_conference = 32767;

// A local time as the ledger writes it.
using stamp = iso_stamp;

// A day number as "YYYY-MM-DD".
std::string iso_date(std::int64_t day);

// What one report covered (a ledger of 1.20), or the runs of one day that
// a report took: the consecutive rows of the same period.  The days of a
// day's period from the one of `from` were covered, and those before `to`
// had no runs; `from` is `to` when nothing came before.
struct period {
  stamp from;
  stamp to;
  bool by_day = false;
  bool day_row = false;  // the day's own row was read: its runs are known
  std::uint32_t export_runs = 0;
  std::uint32_t import_runs = 0;
};

struct ledger_row {
  std::uint32_t report = 0;  // index into the reports
  std::uint16_t number = 0;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
};

struct ledger_data {
  std::vector<period> reports;  // in the ledger's order
  std::vector<ledger_row> rows;
  // The name each conference number has in its last row; `named` tells
  // which numbers have rows at all.
  std::vector<std::string> names = std::vector<std::string>(max_conference + 1);
  std::vector<bool> named = std::vector<bool>(max_conference + 1);
};

// A line that holds no row of the ledger.
struct damage {
  std::uint64_t line = 0;  // from 1; a row over several lines gives its first
  std::string why;
  bool operator==(const damage&) const = default;
};

// Takes the ledger's bytes as they come, in blocks of any size: the header
// line first, then one row after another.  A row is at most `max_record`
// bytes long, so a quote that is never closed costs one bounded record.
class ledger_parser {
 public:
  static constexpr std::size_t max_record = 8192;
  // The damaged lines kept with their reasons; further ones are only counted.
  static constexpr std::size_t max_damage = 100;

  void feed(std::string_view bytes);
  // The end of the ledger: a last line without its line end was cut short.
  void finish();

  bool header_seen() const { return header_seen_; }
  // The first line, when it is not the header (the file is no ledger).
  bool not_a_ledger() const { return not_a_ledger_; }
  bool empty() const { return bytes_ == 0; }
  const ledger_data& data() const { return data_; }
  ledger_data& data() { return data_; }
  const std::vector<damage>& damaged() const { return damaged_; }
  std::uint64_t damaged_count() const { return damaged_count_; }

 private:
  // Physical lines: each ends in LF, or is the last one, cut short.
  void line(std::string_view text, bool ended);
  // A whole record, its line ends inside quotes included, the last one not.
  void record(std::string_view text);
  // The record begun at `record_line_` is no row: it is reported, and the
  // lines after its first are read again on their own.
  void give_up(std::string why, bool last_ended);
  void hurt(std::uint64_t at, std::string why);

  ledger_data data_;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;  // lines begun so far
  std::string carry_;        // a line begun in an earlier block
  bool skipping_ = false;    // passing over the rest of a line too long to be a row
  std::string pending_;      // a record whose quoted field goes on in the next line
  std::uint64_t record_line_ = 0;
  bool last_ended_ = true;  // whether the last line read had its line end
  bool header_seen_ = false;
  bool not_a_ledger_ = false;
  std::vector<damage> damaged_;
  std::uint64_t damaged_count_ = 0;
  // The period of the last row, as written and as read.
  std::string last_from_;
  std::string last_to_;
  bool has_last_ = false;
  std::array<std::string, 8> field_;  // quoted fields, unquoted: as many as a row has
};

// The outcome of reading the ledger file.
struct ledger_file {
  ledger_parser parser;
  // Why it could not be opened, or the read that failed.
  std::optional<dos::fault> failure;
  bool opened = false;  // a failure came after the open, in the middle of the text
};

// Reads the file at `path` in bounded blocks, up to its length when opened
// (a row that conftaly appends meanwhile is left for the next run).
ledger_file read_ledger(std::string_view path);

}  // namespace chart
