// The text of the ledger's rows (ledger.h tells their fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/conftable.h"
#include "report/daytraffic.h"

// The rows written at a time.
inline constexpr std::size_t rows_write_block = 1024 * 1024;

// A field as RFC 4180 wants it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string csv_field(std::string_view text);

// Rows not written yet.  Room once made is kept, and written over from
// then on: rows go straight into it, none of it cleared first.
class row_text {
 public:
  std::string_view view() const { return {room_.data(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  void append(std::string_view more);
  // Where `most` more bytes may be written; end_at() then tells where
  // what was written ends.
  char* room_for(std::size_t most);
  void end_at(const char* end) { size_ = static_cast<std::size_t>(end - room_.data()); }

 private:
  std::string room_;
  std::size_t size_ = 0;
};

// Writes the rows of days, each line ended by `line_end`; threads may
// share one.
class ledger_rows {
 public:
  ledger_rows(const conf_table& table, std::string_view line_end);
  // Appends the rows of `day` to `out`.
  void add(const day_traffic& day, row_text& out) const;

 private:
  // "number,conference," of each entry, one after another: a day's rows
  // name conferences all over the table.
  std::string entry_fields_;
  std::vector<std::uint32_t> entry_ends_;
  std::size_t longest_fields_ = 0;
  std::string_view line_end_;
};
