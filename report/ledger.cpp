#include "report/ledger.h"

#include <algorithm>
#include <array>

#include "platform/dosfile.h"
#include "platform/textrules.h"
#include "report/ledgerrows.h"

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view lf = "\n";

// Enough of the end of the ledger to hold its last row whole.
constexpr std::size_t tail_size = 64 * 1024;

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The fields of a row, quotes taken away; none when a quote is misplaced.
std::optional<std::vector<std::string>> fields_of(std::string_view row) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c != '"') {
        fields.back().push_back(c);
      } else if (i + 1 < row.size() && row[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else {
        quoted = false;
        if (i + 1 < row.size() && row[i + 1] != ',') return std::nullopt;
      }
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '"' && fields.back().empty()) {
      quoted = true;
    } else if (c == '"') {
      return std::nullopt;
    } else {
      fields.back().push_back(c);
    }
  }
  if (quoted) return std::nullopt;
  return fields;
}

// What the last whole row says of the runs held.
struct last_row {
  enum class kind { day, unfinished_day, report } what;
  std::optional<event_time> from;  // none: empty
  event_time to = 0;
  std::string prefix;  // its first two fields and their commas, as written
};

std::optional<last_row> read_last_row(std::string_view line) {
  const std::optional<std::vector<std::string>> fields = fields_of(line);
  if (!fields || (fields->size() != 6 && fields->size() != 8)) return std::nullopt;
  last_row row;
  const std::vector<std::string>& f = *fields;
  if (f.size() == 6) {
    row.what = last_row::kind::report;
  } else {
    row.what = f[2].empty() ? last_row::kind::day : last_row::kind::unfinished_day;
  }
  const std::optional<event_time> to = iso_event(f[1]);
  if (!to) return std::nullopt;
  row.to = *to;
  if (!f[0].empty()) {
    row.from = iso_event(f[0]);
    if (!row.from) return std::nullopt;
  } else if (row.what == last_row::kind::report) {
    return std::nullopt;
  }
  row.prefix = f[0] + "," + f[1] + ",";
  return row;
}

// Reads the file backwards from `end` (which follows a line end), never
// before `floor`, a block at a time.
class backward_lines {
 public:
  backward_lines(dos::growing_file& file, std::uint64_t floor, std::uint64_t end)
      : file_(&file), floor_(floor), held_at_(end) {}

  // The line before `end` as the last call left it, its line end not
  // included; none when a read fails or `limit` bytes hold no line start.
  // `at` tells where it begins.  Empty when `end` is the floor.
  std::optional<std::string> previous(std::uint64_t& at, std::size_t limit = tail_size) {
    std::size_t start = std::string::npos;
    for (;;) {
      if (held_.size() >= 2) start = held_.rfind('\n', held_.size() - 2);
      if (start != std::string::npos || held_at_ == floor_) break;
      if (held_.size() > limit) return std::nullopt;
      if (!read_more()) return std::nullopt;
    }
    const std::size_t line_start = start == std::string::npos ? 0 : start + 1;
    std::string line = held_.substr(line_start);
    held_.resize(line_start);
    at = held_at_ + line_start;
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }
  bool failed() const { return failed_; }

 private:
  bool read_more() {
    const std::uint64_t from = held_at_ - std::min<std::uint64_t>(held_at_ - floor_, tail_size);
    std::string before(static_cast<std::size_t>(held_at_ - from), '\0');
    const std::optional<std::size_t> got = file_->read_at(from, before);
    if (!got || *got != before.size()) {
      failed_ = true;
      return false;
    }
    held_.insert(0, before);
    held_at_ = from;
    return true;
  }

  dos::growing_file* file_;
  std::uint64_t floor_;
  std::uint64_t held_at_;
  std::string held_;  // the bytes [held_at_, the line last given)
  bool failed_ = false;
};

}  // namespace

ledger_look ledger::read_back() {
  ledger_look look;
  const auto refuse = [&](std::optional<std::string> why) {
    look.usable = false;
    if (why) look.notes.push_back(file_.path() + ": " + *why);
    look.cause = file_.failure();
    return look;
  };
  const auto unreadable_line = [&](bool read_failed) {
    return refuse(read_failed ? std::nullopt
                              : std::optional<std::string>("not a ledger of this form: its last line is too long"));
  };
  // No ledger yet: the first rows make one.
  const std::optional<std::string> found = dos::find_path(ledger_name);
  if (found && !dos::exists(*found)) return look;
  if (!file_.open(ledger_name)) return refuse(std::nullopt);
  opened_ = true;
  const std::uint64_t size = file_.size();
  if (size == 0) return look;

  // The header, after a byte-order mark, with its line end.
  std::array<char, bom.size() + ledger_header.size() + 2> first{};
  const std::optional<std::size_t> got = file_.read_at(0, first);
  if (!got) return refuse(std::nullopt);
  std::string_view start(first.data(), *got);
  const std::size_t marked = start.starts_with(bom) ? bom.size() : 0;
  start.remove_prefix(marked);
  const std::size_t line_end = start.find('\n');
  if (line_end == std::string_view::npos) {
    // The first append was torn in its header: the ledger starts anew.
    if (size == *got && ledger_header.starts_with(without_cr(start))) {
      whole_ = 0;
      cut_note_ = "its last line was cut short; the " + std::to_string(size) + " bytes of it are taken away";
      return look;
    }
    return refuse("not a ledger of this form: its first line is not its header");
  }
  const std::string_view first_line = without_cr(start.substr(0, line_end));
  if (first_line != ledger_header && first_line != report_ledger_header) {
    return refuse("not a ledger of this form: its first line is not its header");
  }
  line_end_ = first_line.size() < line_end ? crlf : lf;
  needs_header_ = false;
  const std::uint64_t rows_at = marked + line_end + 1;

  // The end of the whole rows: a last line without its line end was torn.
  backward_lines lines(file_, rows_at, size);
  std::uint64_t at = size;
  whole_ = size;
  std::array<char, 1> last_byte{};
  const std::optional<std::size_t> last_read = file_.read_at(size - 1, last_byte);
  if (!last_read || *last_read != 1) return refuse(std::nullopt);
  std::optional<std::string> line;
  if (last_byte[0] != '\n') {
    line = lines.previous(at, tail_size);
    if (!line) return unreadable_line(lines.failed());
    whole_ = at;
    cut_note_ = "its last line was cut short; the " + std::to_string(size - at) + " bytes of it are taken away";
  }
  // The last whole row tells the last run held; a day's rows without the
  // day's own row after them were cut short, and are taken away too.
  for (;;) {
    if (whole_ == rows_at) return look;
    line = lines.previous(at);
    if (!line) return unreadable_line(lines.failed());
    const std::optional<last_row> last = read_last_row(without_cr(*line));
    if (!last) return refuse("not a ledger of this form: its last row has no period");
    if (last->what != last_row::kind::unfinished_day) {
      look.last_run = last->to;
      return look;
    }
    // Back to the first row of that day.
    std::uint64_t day_at = at;
    for (;;) {
      if (day_at == rows_at) break;
      std::uint64_t before_at = day_at;
      const std::optional<std::string> earlier = lines.previous(before_at);
      if (!earlier) return unreadable_line(lines.failed());
      if (!earlier->starts_with(last->prefix)) {
        // That line is read again as the last whole row.
        lines = backward_lines(file_, rows_at, day_at);
        break;
      }
      day_at = before_at;
    }
    cut_note_ = "the rows of a day cut short, " + std::to_string(size - day_at) +
                " bytes without the day's own row, are taken away";
    whole_ = day_at;
    at = day_at;
  }
}

day_sink* ledger::stream_rows(const conf_table& table, unsigned threads) {
  // A file torn in its header is cut, and so told, by append().
  if (opened_ && file_.size() != 0) return nullptr;
  // An empty one is replaced: held open, Windows would refuse the rename.
  file_ = dos::growing_file();
  opened_ = false;
  stream_.emplace(table, threads);
  if (!stream_->create(ledger_name)) {
    // The directory takes no new file: append() tells why, as it fails.
    stream_.reset();
    return nullptr;
  }
  return &*stream_;
}

ledger_result ledger::put_stream_in_place() {
  ledger_result result;
  if (!stream_->holds_days()) {
    stream_.reset();
    return result;
  }
  const auto fail = [&] {
    result.appended = false;
    result.cause = stream_->failure();
    stream_.reset();
    return result;
  };
  if (!stream_->seal()) return fail();
  // Made between the look and now, or written to: it is replaced only when
  // empty.
  const std::optional<std::string> found = dos::find_path(ledger_name);
  if (found && dos::exists(*found)) {
    dos::growing_file there;
    if (!there.open(ledger_name) || there.size() != 0) {
      stream_.reset();
      result.appended = false;
      result.cause = there.failure();
      if (!result.cause) result.notes.push_back(there.path() + ": appeared during the run; nothing is added");
      return result;
    }
  }
  if (!stream_->commit()) return fail();
  stream_.reset();
  before_ = 0;
  appended_ = true;
  return result;
}

ledger_result ledger::append(std::span<const day_traffic> days, const conf_table& table) {
  if (stream_) return put_stream_in_place();
  ledger_result result;
  if (days.empty()) return result;
  const auto fail = [&] {
    result.appended = false;
    result.cause = file_.failure();
    return result;
  };
  if (!opened_) {
    if (!file_.open(ledger_name)) return fail();
    opened_ = true;
    // Made between the look and now: it is taken as it is only when empty.
    if (file_.size() != 0) {
      result.appended = false;
      result.notes.push_back(file_.path() + ": appeared during the run; nothing is added");
      return result;
    }
  }
  if (whole_ < file_.size()) {
    result.notes.push_back(file_.path() + ": " + cut_note_);
    if (!file_.cut(whole_)) return fail();
  }
  before_ = file_.size();
  // Written a block at a time, synced with the last: a run stopped in
  // between leaves whole days and at most one torn line, which the next
  // run takes away, and neither its report nor its history is out then.
  row_text text;
  if (needs_header_) {
    text.append(ledger_header);
    text.append(line_end_);
  }
  ledger_rows rows(table, line_end_);
  bool written = true;
  for (std::size_t d = 0; d < days.size() && written; ++d) {
    rows.add(days[d], text);
    const bool last = d + 1 == days.size();
    if (last || text.size() >= rows_write_block) {
      written = file_.append(text.view(), last);
      text.clear();
    }
  }
  if (!written) {
    // Nothing of a failed append stays.
    result.appended = false;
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
  // A ledger put in place anew is cut back to an empty one.
  if (!opened_ && !file_.open(ledger_name)) return file_.failure();
  opened_ = true;
  if (!file_.cut(before_)) return file_.failure();
  return std::nullopt;
}
