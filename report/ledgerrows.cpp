/*
 * Turns a day's traffic into the ledger's CSV text. The constructor renders the part of a row that
 * depends only on the conference once for the whole table, and add() then makes a row by copying
 * the period, copying that entry's slice and printing two numbers. Only the constructor changes
 * these members; add() writes to the caller's row_text alone. It makes room for the whole day
 * first, so its loop writes through a bare pointer with no further checks.
 */
#include "report/ledgerrows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/codepage.h"
#include "platform/textrules.h"

namespace {

// The most characters of a count, with its sign.
constexpr std::size_t count_width = 20;

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Copies of a few dozen bytes, millions of them, in steps of a fixed size
// that the compiler inlines: `from` may be read and `at` written up to a
// step past the text's end.
constexpr std::size_t copy_step = 16;
char* put_stepped(char* at, const char* from, std::size_t size) {
  // A text of 20 bytes copies 32, but the end returned is at + 20, so the next field overwrites
  // the 12 surplus bytes.
  for (std::size_t done = 0; done < size; done += copy_step) std::memcpy(at + done, from + done, copy_step);
  return at + size;
}

template <class Number>
char* put_number(char* at, Number value) {
  return std::to_chars(at, at + count_width, value).ptr;
}

template <class Number>
void append_number(std::string& out, Number value) {
  std::array<char, count_width> digits{};
  out.append(digits.data(), put_number(digits.data(), value));
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

ledger_rows::ledger_rows(const conf_table& table, std::string_view line_end) : line_end_(line_end) {
  entry_ends_.reserve(table.entries().size());
  for (const conf_rec& rec : table.entries()) {
    // The board's name of the conference, else the newsgroup's.
    std::string_view board_name = without_trailing_blanks({rec.conf_name, name_width});
    if (board_name.empty()) board_name = without_trailing_blanks({rec.newsgroup, name_width});
    append_number(entry_fields_, rec.number);
    entry_fields_.append(",").append(csv_field(cp437_to_utf8(board_name))).append(",");
    const std::size_t begin = entry_ends_.empty() ? 0 : entry_ends_.back();
    longest_fields_ = std::max(longest_fields_, entry_fields_.size() - begin);
    // Entry i runs from the end before it, or 0, to its own: "5,General," and "12,Chat," give the
    // ends 10 and 18.
    entry_ends_.push_back(static_cast<std::uint32_t>(entry_fields_.size()));
  }
  // Lets put_stepped read past the last entry's text and stay inside the string; no entry's end
  // covers it.
  entry_fields_.append(copy_step, '\0');
}

void row_text::append(std::string_view more) { end_at(put(room_for(more.size()), more)); }

char* row_text::room_for(std::size_t most) {
  // Resizing may move the bytes: a pointer from an earlier call is no longer valid after it.
  if (room_.size() < size_ + most) room_.resize(std::max(size_ + most, 2 * room_.size()));
  return room_.data() + size_;
}

void ledger_rows::add(const day_traffic& day, row_text& out) const {
  std::string period;
  if (day.from) period = iso_text(*day.from).value_or("");
  period.append(",").append(iso_text(day.to).value_or("")).append(",");
  const std::size_t period_size = period.size();
  period.append(copy_step, '\0');
  // The day's rows written straight into room made for the longest.
  const std::size_t numbers = 2 * count_width + std::string_view(",,,").size();
  const std::size_t longest_row = period_size + longest_fields_ + numbers + line_end_.size();
  // One row more for the day's own, and a step for what the last stepped copy writes past its
  // text.
  char* at = out.room_for((day.counts.size() + 1) * longest_row + copy_step);
  for (const entry_traffic& counts : day.counts) {
    const std::uint32_t begin = counts.entry == 0 ? 0 : entry_ends_[counts.entry - 1];
    at = put_stepped(at, period.data(), period_size);
    at = put_stepped(at, entry_fields_.data() + begin, entry_ends_[counts.entry] - begin);
    at = put_number(at, counts.exported);
    *at++ = ',';
    at = put_number(at, counts.imported);
    at = put(at, ",,");
    at = put(at, line_end_);
  }
  at = put(at, {period.data(), period_size});
  // The period already ends in a comma, so these four close number, conference, exported and
  // imported as empty fields.
  at = put(at, ",,,,");
  at = put_number(at, day.export_runs);
  *at++ = ',';
  at = put_number(at, day.import_runs);
  at = put(at, line_end_);
  out.end_at(at);
}
