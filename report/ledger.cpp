#include "report/ledger.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/codepage.h"

namespace {

constexpr const char* ledger_name = "conftaly.csv";
constexpr std::string_view header = "from,to,number,conference,exported,imported\r\n";

// Enough of the end of the ledger to hold its last row whole.
constexpr std::size_t tail_size = 64 * 1024;

// A field as RFC 4180 wants it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A name of the table without the blanks that fill its field.
std::string_view trimmed(const char (&field)[name_width + 1]) {
  std::string_view name(field, name_width);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

template <class Number>
void append_number(std::string& out, Number value) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

// The period of a row: its first two fields, and the text of both with
// their commas, which every row of that report begins with.
struct row_period {
  event_time from = 0;
  event_time to = 0;
  std::string_view prefix;
};

std::optional<row_period> period_of(std::string_view row) {
  const std::size_t first = row.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = row.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<event_time> from = iso_event(row.substr(0, first));
  const std::optional<event_time> to = iso_event(row.substr(first + 1, second - first - 1));
  if (!from || !to) return std::nullopt;
  return row_period{*from, *to, row.substr(0, second + 1)};
}

// Where the rows at the end of the file that begin with `prefix` begin
// (`end`, which follows a line end, when the last row does not); none when
// a read fails.  Read backwards a block at a time, never before `floor`.
std::optional<std::uint64_t> rows_beginning(dos::growing_file& file, std::uint64_t floor, std::uint64_t end,
                                            std::string_view prefix) {
  std::string held;  // the bytes [held_at, rows_at)
  std::uint64_t held_at = end;
  std::uint64_t rows_at = end;
  // Reads the block before the bytes held; false when a read fails.
  const auto read_more = [&] {
    const std::uint64_t from = held_at - std::min<std::uint64_t>(held_at - floor, tail_size);
    std::string before(static_cast<std::size_t>(held_at - from), '\0');
    const std::optional<std::size_t> got = file.read_at(from, before);
    if (!got || *got != before.size()) return false;
    held.insert(0, before);
    held_at = from;
    return true;
  };
  while (rows_at > floor) {
    // The line before rows_at: from after the line end before its own.
    std::size_t start = std::string::npos;
    for (;;) {
      if (held.size() >= 2) start = held.rfind('\n', held.size() - 2);
      if (start != std::string::npos || held_at == floor) break;
      if (!read_more()) return std::nullopt;
    }
    const std::size_t line_start = start == std::string::npos ? 0 : start + 1;
    if (!std::string_view(held).substr(line_start).starts_with(prefix)) break;
    rows_at = held_at + line_start;
    held.resize(line_start);
  }
  return rows_at;
}

}  // namespace

std::optional<std::string> ledger_rows(const conf_table& table, event_time from, event_time to) {
  const std::optional<std::string> from_text = iso_text(from);
  const std::optional<std::string> to_text = iso_text(to);
  if (!from_text || !to_text) return std::nullopt;
  std::string rows;
  for (const conf_rec& entry : table.entries()) {
    if (entry.exported == 0 && entry.imported == 0) continue;
    // The board's name of the conference, else the newsgroup's.
    std::string_view name = trimmed(entry.conf_name);
    if (name.empty()) name = trimmed(entry.newsgroup);
    rows.append(*from_text).append(",").append(*to_text).append(",");
    append_number(rows, entry.number);
    rows.append(",").append(csv_field(cp437_to_utf8(name))).append(",");
    append_number(rows, entry.exported);
    rows.append(",");
    append_number(rows, entry.imported);
    rows.append("\r\n");
  }
  return rows;
}

ledger_result ledger::append(const std::optional<std::string>& rows, event_time from, event_time to) {
  ledger_result result;
  if (!rows) {
    result.outcome = ledger_outcome::refused;
    result.notes.push_back("the local time of the report's period cannot be told: its rows are not added");
    return result;
  }
  if (rows->empty()) return result;
  const auto refuse = [&](std::optional<std::string> why) {
    result.outcome = ledger_outcome::refused;
    if (why) result.notes.push_back(file_.path() + ": " + *why);
    result.cause = file_.failure();
    return result;
  };
  // A crash or a full disk in the middle of an append: the torn line goes.
  const auto cut_torn = [&](std::uint64_t whole) {
    result.notes.push_back(file_.path() + ": its last line was cut short; the " + std::to_string(before_ - whole) +
                           " bytes of it are taken away");
    if (!file_.cut(whole)) return false;
    before_ = whole;
    return true;
  };
  if (!file_.open(ledger_name)) return refuse(std::nullopt);
  before_ = file_.size();
  std::string text;
  if (before_ == 0) {
    text = header;
  } else {
    std::array<char, header.size()> first{};
    const std::optional<std::size_t> got = file_.read_at(0, first);
    if (!got) return refuse(std::nullopt);
    const std::string_view start(first.data(), *got);
    if (start != header && !(before_ < header.size() && header.starts_with(start))) {
      return refuse("not a ledger of this form: its first line is not its header");
    }
  }
  // The first append was torn in its header: the ledger starts anew.
  if (before_ > 0 && before_ < header.size()) {
    if (!cut_torn(0)) return refuse(std::nullopt);
    text = header;
  }
  if (before_ > 0) {
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(before_, tail_size)), '\0');
    const std::uint64_t tail_at = before_ - tail.size();
    const std::optional<std::size_t> read = file_.read_at(tail_at, tail);
    if (!read || *read != tail.size()) return refuse(std::nullopt);
    const std::size_t line_end = tail.rfind('\n');
    if (line_end == std::string::npos) return refuse("not a ledger of this form: its last line is too long");
    if (line_end + 1 < tail.size() && !cut_torn(tail_at + line_end + 1)) return refuse(std::nullopt);
    const std::string_view lines(tail.data(), line_end);
    const std::size_t previous = lines.rfind('\n');
    const std::size_t line_start = previous == std::string_view::npos ? 0 : previous + 1;
    const std::string_view last_line = lines.substr(line_start);
    if (tail_at + line_start >= header.size()) {
      const std::optional<row_period> last = period_of(last_line);
      if (!last) return refuse("not a ledger of this form: its last row has no period");
      if (last->from == from && last->to <= to) {
        // The last report began where this one does: a run that added its
        // rows and was stopped before its history was stored.  This report
        // covers its runs again, and more: its rows take their place.
        const std::optional<std::uint64_t> rows_at = rows_beginning(file_, header.size(), before_, last->prefix);
        if (!rows_at || !file_.cut(*rows_at)) return refuse(std::nullopt);
        result.notes.push_back(file_.path() + ": the rows of a report whose history was never stored are replaced");
        before_ = *rows_at;
      } else if (from < last->to) {
        // The history was set back (talydate): these runs may be in it already.
        result.outcome = ledger_outcome::setback;
        result.notes.push_back(file_.path() + ": this report begins at " + iso_text(from).value_or("?") +
                               ", before the ledger's last period ends at " + iso_text(last->to).value_or("?") +
                               "; its rows are not added (move the ledger away to start a new one)");
        return result;
      }
    }
  }
  text.append(*rows);
  if (!file_.append(text)) {
    // Nothing of a failed append stays.
    result.outcome = ledger_outcome::refused;
    result.cause = file_.failure();
    if (!file_.cut(before_)) result.notes.push_back(file_.path() + ": the part of the rows that was written stays");
    return result;
  }
  appended_ = true;
  return result;
}

std::optional<dos::fault> ledger::take_back() {
  if (!appended_) return std::nullopt;
  appended_ = false;
  if (!file_.cut(before_)) return file_.failure();
  return std::nullopt;
}
