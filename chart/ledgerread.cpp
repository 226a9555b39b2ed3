#include "chart/ledgerread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "history/ledgerfile.h"
#include "platform/numtext.h"
#include "platform/readfile.h"
#include "platform/sysfile.h"

namespace chart {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// Bytes read at a time: a few system calls for a big ledger, little memory.
constexpr std::size_t read_size = 1024 * 1024;

bool has_quote(std::string_view text) { return std::memchr(text.data(), '"', text.size()) != nullptr; }

// Whether the quotes of `text` leave a quoted field open: each one opens or
// closes one, and a doubled quote inside a field closes and opens again.
bool odd_quotes(std::string_view text) {
  if (!has_quote(text)) return false;
  return std::count(text.begin(), text.end(), '"') % 2 != 0;
}

std::uint32_t saturated_runs(std::uint32_t a, std::uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

std::string_view without_cr(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string iso_date(std::int64_t day) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

void ledger_parser::feed(std::string_view bytes) {
  bytes_ += bytes.size();
  while (!bytes.empty() && !not_a_ledger_) {
    const char* const lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - bytes.data()) : bytes.size();
    const std::string_view piece = bytes.substr(0, length);
    if (skipping_) {
      if (lf == nullptr) return;
      skipping_ = false;
      ++lines_;
      bytes.remove_prefix(length + 1);
      continue;
    }
    if (pending_.size() + carry_.size() + piece.size() > max_record) {
      // A record this long is no row: a quote never closed, or a line of
      // something else.  This piece is looked at again after it.
      if (!pending_.empty()) {
        give_up("a quoted field is not closed within " + std::to_string(max_record) + " bytes", true);
      } else {
        hurt(lines_ + 1, "longer than " + std::to_string(max_record) + " bytes");
        carry_.clear();
        skipping_ = true;
      }
      continue;
    }
    if (lf == nullptr) {
      carry_.append(piece);
      return;
    }
    if (carry_.empty()) {
      line(piece, true);
    } else {
      std::string whole = std::move(carry_);
      carry_.clear();
      whole.append(piece);
      line(whole, true);
    }
    bytes.remove_prefix(length + 1);
  }
}

void ledger_parser::finish() {
  if (skipping_) {
    // The line too long was told already.
    skipping_ = false;
    ++lines_;
  } else if (!carry_.empty()) {
    std::string last = std::move(carry_);
    carry_.clear();
    line(last, false);
  }
  while (!pending_.empty()) give_up("a quoted field is not closed", last_ended_);
}

void ledger_parser::line(std::string_view text, bool ended) {
  ++lines_;
  if (not_a_ledger_) return;
  if (!header_seen_) {
    if (lines_ == 1 && text.starts_with(bom)) text.remove_prefix(bom.size());
    const std::string_view first = without_cr(text);
    // A header cut short is a ledger whose first append was torn: no rows.
    if (first == ledger_header || first == report_ledger_header ||
        (!ended && !first.empty() && ledger_header.starts_with(first))) {
      header_seen_ = true;
    } else {
      not_a_ledger_ = true;
    }
    return;
  }
  last_ended_ = ended;
  if (pending_.empty()) {
    record_line_ = lines_;
    if (odd_quotes(text)) {
      pending_.assign(text);
      return;
    }
    if (!ended) {
      hurt(record_line_, "cut short: it has no line end");
      return;
    }
    record(without_cr(text));
    return;
  }
  // The quoted field goes on: its line end is part of it.
  pending_.push_back('\n');
  pending_.append(text);
  if (!odd_quotes(text)) return;
  std::string whole = std::move(pending_);
  pending_.clear();
  if (!ended) {
    hurt(record_line_, "cut short: it has no line end");
    return;
  }
  record(without_cr(whole));
}

void ledger_parser::give_up(std::string why, bool last_ended) {
  hurt(record_line_, std::move(why));
  const std::string lines = std::move(pending_);
  pending_.clear();
  lines_ = record_line_;
  std::string_view rest(lines);
  const std::size_t first = rest.find('\n');
  if (first == std::string_view::npos) return;
  rest.remove_prefix(first + 1);
  // The record's other lines, each read as a line of its own; they may
  // begin a record again, which the caller looks at.
  for (;;) {
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      line(rest, last_ended);
      return;
    }
    line(rest.substr(0, lf), true);
    rest.remove_prefix(lf + 1);
  }
}

void ledger_parser::hurt(std::uint64_t at, std::string why) {
  ++damaged_count_;
  if (damaged_.size() < max_damage) damaged_.push_back({at, std::move(why)});
}

void ledger_parser::record(std::string_view text) {
  std::array<std::string_view, 8> fields;
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    if (count == fields.size()) {
      hurt(record_line_, "more than 8 fields");
      return;
    }
    if (at < text.size() && text[at] == '"') {
      std::string& field = field_[count];
      field.clear();
      std::size_t from = at + 1;
      for (;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos) {
          hurt(record_line_, "a quoted field is not closed");
          return;
        }
        field.append(text.substr(from, quote - from));
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
          field.push_back('"');
          from = quote + 2;
          continue;
        }
        at = quote + 1;
        break;
      }
      fields[count++] = field;
      if (at == text.size()) break;
      if (text[at] != ',') {
        hurt(record_line_, "text after the closing quote of field " + std::to_string(count));
        return;
      }
      ++at;
      continue;
    }
    const std::size_t comma = text.find(',', at);
    const std::string_view field = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
    if (has_quote(field)) {
      hurt(record_line_, "a quote in field " + std::to_string(count + 1) + ", which is not quoted");
      return;
    }
    if (field.find('\r') != std::string_view::npos) {
      hurt(record_line_, "a CR in field " + std::to_string(count + 1) + ", which is not quoted");
      return;
    }
    fields[count++] = field;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (count != 6 && count != 8) {
    hurt(record_line_, std::to_string(count) + (count == 1 ? " field" : " fields") + ", not 6 or 8");
    return;
  }
  // A row of a day (8 fields): a conference's counts, or with no number
  // the day's own row, which gives its runs of each kind.
  const bool by_day = count == 8;
  const bool day_row = by_day && fields[2].empty();
  int number = 0;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  std::uint32_t runs[2] = {0, 0};
  if (day_row) {
    if (!fields[3].empty() || !fields[4].empty() || !fields[5].empty()) {
      hurt(record_line_, "a day's own row with a conference or counts");
      return;
    }
    if (!whole_number(fields[6], runs[0]) || !whole_number(fields[7], runs[1])) {
      hurt(record_line_, "the day's runs are not whole numbers");
      return;
    }
  } else {
    if (!whole_number(fields[2], number) || number < 0 || number > max_conference) {
      hurt(record_line_, "the conference number is not 0 to " + std::to_string(max_conference));
      return;
    }
    if (!whole_number(fields[4], exported)) {
      hurt(record_line_, "the exported count is not a 64-bit whole number");
      return;
    }
    if (!whole_number(fields[5], imported)) {
      hurt(record_line_, "the imported count is not a 64-bit whole number");
      return;
    }
    if (by_day && (!fields[6].empty() || !fields[7].empty())) {
      hurt(record_line_, "a conference's row with runs");
      return;
    }
  }
  // The rows of one report, or one day, share their period: it is read once.
  if (!has_last_ || fields[0] != last_from_ || fields[1] != last_to_) {
    const std::optional<stamp> to = read_iso_stamp(fields[1]);
    // A day's rows with nothing before them cover their own day.
    const std::optional<stamp> from = by_day && fields[0].empty() ? to : read_iso_stamp(fields[0]);
    if (!from || !to) {
      hurt(record_line_, std::string(!from ? "from" : "to") + " is no time of the form YYYY-MM-DDThh:mm:ss+hh:mm");
      return;
    }
    if (to->instant() < from->instant()) {
      hurt(record_line_, "its period ends before it begins");
      return;
    }
    if (by_day && from->day() > to->day()) {
      hurt(record_line_, "its period ends on a day before it begins");
      return;
    }
    data_.reports.push_back({*from, *to, by_day});
    last_from_.assign(fields[0]);
    last_to_.assign(fields[1]);
    has_last_ = true;
  }
  period& current = data_.reports.back();
  if (current.by_day != by_day) {
    hurt(record_line_, "a row of a day and a row of a report share their period");
    return;
  }
  if (day_row) {
    current.export_runs = saturated_runs(current.export_runs, runs[0]);
    current.import_runs = saturated_runs(current.import_runs, runs[1]);
    current.day_row = true;
    return;
  }
  const auto index = static_cast<std::size_t>(number);
  if (!data_.named[index] || data_.names[index] != fields[3]) {
    data_.names[index].assign(fields[3]);
    data_.named[index] = true;
  }
  data_.rows.push_back(
      {static_cast<std::uint32_t>(data_.reports.size() - 1), static_cast<std::uint16_t>(number), exported, imported});
}

ledger_file read_ledger(std::string_view path) {
  ledger_file out;
  dos::opened_file file = dos::open_read(path);
  if (std::optional<dos::fault> failure = file.failure()) {
    out.failure = std::move(failure);
    return out;
  }
  out.opened = true;
  std::vector<char> block(read_size);
  for (std::uint64_t left = file.size; left > 0 && !out.parser.not_a_ledger();) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    const long long got = dos::sys::read_some(file.fd.get(), block.data(), want);
    if (got < 0) {
      out.failure = dos::fault{file.path, errno};
      break;
    }
    if (got == 0) break;
    out.parser.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    left -= static_cast<std::uint64_t>(got);
  }
  // A text that ends at a failed read did not end as a text ends: its last
  // line was not cut short.
  if (!out.failure) out.parser.finish();
  return out;
}

}  // namespace chart
