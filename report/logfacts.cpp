#include "report/logfacts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "platform/numtext.h"

namespace {

// The texts of the log that the scanner looks for, anywhere in a piece.
constexpr std::string_view start_text = "wcUUCP Starting";   // a gateway run's start line
constexpr std::string_view export_text = "Export";           // in a start line: an export run
constexpr std::string_view import_text = "Import";           // in a start line: an import run
constexpr std::string_view export_end = "!!! End Of File";   // the last line of an export run
constexpr std::string_view export_count = "Exported:";       // an export count, then "(" and the number
constexpr std::string_view import_end = "Import Rate";       // the last line of an import run
constexpr std::string_view import_count = "*** Imported";    // an import count, then "conference:" and the name
constexpr std::string_view conference_text = "conference:";  // in an import count line, before its name
constexpr std::array texts = {start_text, export_text, import_text, export_end, export_count, import_end, import_count};
static_assert(piece_size <= dos::piece_reader::max_bound);
static_assert(texts.size() <= dos::text_set::most);

// Where a text stands among the texts, and so in the set of them.
constexpr std::size_t text_id(std::string_view text) {
  std::size_t id = 0;
  while (texts[id] != text) ++id;
  return id;
}

// The texts of the piece being classified: where each first stands.
struct text_places {
  dos::text_set::in_piece found;
  template <const std::string_view& text>
  std::size_t of() const {
    constexpr std::size_t id = text_id(text);
    return found.first_of(id, text);
  }
  template <const std::string_view& text>
  bool holds() const {
    return of<text>() != dos::text_set::none;
  }
};

// The one character after "Imported" and the one after "conference:" are
// passed over unseen.
constexpr std::size_t import_count_at = import_count.size() + 1;
constexpr std::size_t import_name_at = conference_text.size() + 1;

// Reads the fields of a time stamp in the order of formatted input:
// white space may stand before each number and before the word.
class stamp_reader {
 public:
  explicit stamp_reader(std::string_view text) : text_(text) {}

  // A number after any white space; false when there is none or it does
  // not fit an int.
  bool number(int& value) {
    const std::optional<std::int64_t> read = read_formatted_int(*this);
    if (!read || *read < std::numeric_limits<int>::min() || *read > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(*read);
    return true;
  }

  // What formatted input reads the number by.
  std::optional<char> peek() const {
    if (at_ >= text_.size()) return std::nullopt;
    return text_[at_];
  }
  void take() { ++at_; }

  // `c` right here, with no white space before it.
  bool literal(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // The characters up to the next white space, after any white space.
  bool word(std::string_view& word) {
    skip();
    const std::size_t first = at_;
    while (at_ < text_.size() && !is_space_char(text_[at_])) ++at_;
    word = text_.substr(first, at_ - first);
    return !word.empty();
  }

 private:
  void skip() {
    while (at_ < text_.size() && is_space_char(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct stamp_fields {
  int hour = 0;
  int minute = 0;
  bool pm = false;  // the word after the minute is "pm"
  int month = 0;
  int day = 0;
  int year = 0;
};

// The fields in the order of formatted input: "%d:%d %s %d/%d/%d".
bool read_any_stamp(std::string_view text, stamp_fields& fields) {
  stamp_reader stamp(text);
  std::string_view word;
  if (!stamp.number(fields.hour) || !stamp.literal(':') || !stamp.number(fields.minute) || !stamp.word(word) ||
      !stamp.number(fields.month) || !stamp.literal('/') || !stamp.number(fields.day) || !stamp.literal('/') ||
      !stamp.number(fields.year)) {
    return false;
  }
  fields.pm = word == "pm";
  return true;
}

// The form the gateway writes, "hh:mm am mm/dd/yy" with two-digit numbers
// (the hour may be a blank and one digit), read without the general reader
// as a start line comes every few lines; false for anything else, which the
// general reader then takes.
bool read_gateway_stamp(std::string_view text, stamp_fields& fields) {
  constexpr std::size_t length = 17;  // "hh:mm am mm/dd/yy"
  if (text.size() < length) return false;
  const auto digit = [text](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0'); };
  const auto two_digits = [&](std::size_t i, int& value) {
    if (digit(i) > 9 || digit(i + 1) > 9) return false;
    value = static_cast<int>(digit(i) * 10 + digit(i + 1));
    return true;
  };
  if (text[0] == ' ') {
    if (digit(1) > 9) return false;
    fields.hour = static_cast<int>(digit(1));
  } else if (!two_digits(0, fields.hour)) {
    return false;
  }
  if (!two_digits(3, fields.minute) || text[5] != ' ' || is_space_char(text[6]) || is_space_char(text[7]) ||
      text[8] != ' ' || !two_digits(9, fields.month) || text[11] != '/' || !two_digits(12, fields.day) ||
      text[14] != '/' || !two_digits(15, fields.year)) {
    return false;
  }
  // A third digit would belong to the year.
  if (text.size() > length && digit(length) <= 9) return false;
  fields.pm = text[6] == 'p' && text[7] == 'm';
  return true;
}

// A number of a count line as the not-found line shows it: in full, and as
// the log holds it when it is too wide for any conference.
std::string number_text(const num_text& n) {
  if (n.fits) return std::to_string(n.value);
  std::string_view digits = n.digits;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string text(n.negative ? "-" : "");
  text.append(digits);
  return text;
}

// A fact of the piece being classified.
void add(chunk_facts& into, bool& first, piece_fact fact) {
  fact.same_piece = !first;
  first = false;
  into.facts.push_back(fact);
}

// A fact whose text goes with it: kept in `into`.
piece_fact missing_fact(chunk_facts& into, fact_kind kind, std::string_view text) {
  const piece_fact fact{static_cast<std::uint32_t>(into.missing_at.size()), static_cast<std::int16_t>(text.size()),
                        kind};
  into.missing_at.push_back(into.missing.size());
  into.missing.append(text);
  return fact;
}

piece_fact count_fact(chunk_facts& into, fact_kind kind, const conf_table& table, const conf_rec* entry,
                      std::int64_t count) {
  piece_fact fact{static_cast<std::uint32_t>(count), static_cast<std::int16_t>(entry - table.entries().data()), kind};
  if (count < INT32_MIN || count > INT32_MAX) {
    fact.value = static_cast<std::uint32_t>(into.wide_counts.size());
    fact.wide = true;
    into.wide_counts.push_back(count);
  }
  return fact;
}

// The import count lines of a chunk whose names are looked up together, a
// few at a time (conf_table::find_by_names): with many conferences, what a
// lookup reads is mostly out of the caches, and the waits for it overlap.
// Each line's fact takes its place when the line is met, and its meaning
// when its name is found or not.
class name_lookups {
 public:
  name_lookups(const conf_table& table, name_lookup how)
      : together_(how == name_lookup::together ||
                  (how == name_lookup::by_table_size && table.entries().size_bytes() > together_above)) {}
  // Whether a line's name waits, in room kept for a whole piece.
  bool together(std::string_view name) const { return together_ && name.size() <= longest; }

  // The line's fact, its meaning to come; false when the lookups must be
  // made before the next.
  bool wait(chunk_facts& into, bool& first, std::string_view name, std::int64_t count) {
    waiting& line = waiting_[count_];
    line.fact = into.facts.size();
    line.count = count;
    line.name_size = name.size();
    std::memcpy(line.name.data(), name.data(), name.size());
    add(into, first, {0, -1, fact_kind::import_count});
    return ++count_ < most;
  }

  void resolve(const conf_table& table, chunk_facts& into) {
    std::array<std::string_view, most> names;
    std::array<const conf_rec*, most> found;
    for (std::size_t i = 0; i < count_; ++i) names[i] = {waiting_[i].name.data(), waiting_[i].name_size};
    table.find_by_names(std::span(names).first(count_), std::span(found).first(count_));
    for (std::size_t i = 0; i < count_; ++i) {
      piece_fact& fact = into.facts[waiting_[i].fact];
      const bool same_piece = fact.same_piece;
      fact = found[i] != nullptr ? count_fact(into, fact_kind::import_count, table, found[i], waiting_[i].count)
                                 : missing_fact(into, fact_kind::import_missing, names[i]);
      fact.same_piece = same_piece;
    }
    count_ = 0;
  }

 private:
  static constexpr std::size_t most = 32;
  static constexpr std::size_t longest = piece_size + 1;  // a piece and its line end
  // Only a table too big for a core's nearer caches pays for the waits:
  // bytes of entries, a small core's second cache.
  static constexpr std::size_t together_above = 256 * 1024;
  bool together_;
  struct waiting {
    std::size_t fact;  // its place in the chunk's facts
    std::int64_t count;
    std::size_t name_size;
    std::array<char, longest> name;
  };
  std::array<waiting, most> waiting_;
  std::size_t count_ = 0;
};

// In an export run: its last line, else a count line with its count and
// the number behind the first "(" of the piece.
void classify_export(std::string_view piece, const text_places& found, const conf_table& table, chunk_facts& into,
                     bool& first) {
  if (found.holds<export_end>()) return add(into, first, {0, -1, fact_kind::export_end});
  const std::size_t keyword = found.of<export_count>();
  if (keyword == std::string_view::npos) return;
  const std::size_t paren = piece.find('(');
  if (paren == std::string_view::npos) return;
  const num_text count = read_number(piece.substr(keyword + export_count.size()));
  const num_text number = read_number(piece.substr(paren + 1));
  // A count line without its count or number credits nothing.
  if (!count.has_digits || !number.has_digits) return;
  if (const conf_rec* entry = number.fits ? table.find_by_number(number.value) : nullptr) {
    // A count no counter could hold credits nothing.
    if (count.fits) add(into, first, count_fact(into, fact_kind::export_count, table, entry, count.value));
  } else {
    add(into, first, missing_fact(into, fact_kind::export_missing, number_text(number)));
  }
}

// In an import run: its last line, else a count line with its count and
// the name behind "conference:".
void classify_import(std::string_view piece, const text_places& found, const conf_table& table, chunk_facts& into,
                     bool& first, name_lookups& lookups) {
  if (found.holds<import_end>()) return add(into, first, {0, -1, fact_kind::import_end});
  const std::size_t keyword = found.of<import_count>();
  if (keyword == std::string_view::npos) return;
  const std::size_t conference = piece.find(conference_text);
  // A line that ends before the characters passed over credits nothing.
  if (keyword + import_count_at > piece.size() || conference == std::string_view::npos ||
      conference + import_name_at > piece.size()) {
    return;
  }
  const num_text count = read_number(piece.substr(keyword + import_count_at));
  if (!count.has_digits) return;
  const std::string_view name = piece.substr(conference + import_name_at);
  if (count.fits && lookups.together(name)) {
    if (!lookups.wait(into, first, name, count.value)) lookups.resolve(table, into);
  } else if (const conf_rec* entry = table.find_by_name(name)) {
    // A count no counter could hold credits nothing.
    if (count.fits) add(into, first, count_fact(into, fact_kind::import_count, table, entry, count.value));
  } else {
    add(into, first, missing_fact(into, fact_kind::import_missing, name));
  }
}

// The facts of one piece, which begins at `place` in the log and holds its
// texts at `found`.
void classify_piece(std::string_view piece, const text_places& found, std::uint64_t place, const conf_table& table,
                    chunk_facts& into, local_day_memo& stamp_days, name_lookups& lookups) {
  bool first = true;
  if (found.holds<start_text>()) {
    const event_time time = parse_stamp(piece, &stamp_days);
    fact_kind kind = fact_kind::other_start;
    std::uint32_t value = time;
    if (time == 0) {
      kind = fact_kind::stalled_start;
      value = static_cast<std::uint32_t>(into.stalls.size());
      into.stalls.push_back(place);
    } else if (found.holds<export_text>()) {
      kind = fact_kind::export_start;
    } else if (found.holds<import_text>()) {
      kind = fact_kind::import_start;
    }
    add(into, first, {value, -1, kind});
  }
  classify_export(piece, found, table, into, first);
  classify_import(piece, found, table, into, first, lookups);
}

}  // namespace

dos::text_set log_texts() { return dos::text_set(texts); }

chunk_facts classify_chunk(int fd, const dos::text_set& texts, dos::byte_range range, const conf_table& table,
                           classifier& mine, dos::map_code code, name_lookup names, std::size_t block_bytes) {
  if (mine.log) {
    mine.log->restart(range);
  } else {
    mine.log.emplace(fd, texts, piece_size, range, code, block_bytes);
  }
  dos::piece_reader& log = *mine.log;
  chunk_facts found;
  std::string_view piece;
  dos::piece_starts starts;
  name_lookups lookups(table, names);
  while (log.next(piece, starts)) {
    classify_piece(piece, {{texts, piece, starts}}, log.place_of(piece), table, found, mine.stamp_days, lookups);
  }
  lookups.resolve(table, found);
  found.text_ended = log.text_ended();
  found.error = log.error();
  return found;
}

event_time parse_stamp(std::string_view piece, local_day_memo* days) {
  // The stamp begins two characters before the first ":"; a line without
  // one, or with it among the first two characters, has no readable stamp
  // and ends the scan like a stamp that does not convert.
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos || colon < 2) return 0;
  const std::string_view text = piece.substr(colon - 2);
  stamp_fields stamp;
  if (!read_gateway_stamp(text, stamp) && !read_any_stamp(text, stamp)) return 0;
  std::int64_t clock_hour = stamp.hour;
  if (stamp.pm) {
    if (stamp.hour != 12) clock_hour += 12;
  } else if (stamp.hour == 12) {
    clock_hour = 0;
  }
  const civil_time when{.year = year_since_1900(stamp.year),
                        .month = std::int64_t{stamp.month} - 1,
                        .day = stamp.day,
                        .hour = clock_hour,
                        .minute = stamp.minute};
  const std::optional<event_time> time =
      days != nullptr ? days->by_date(when) : local_to_event(when, clock_rule::by_date);
  return time.value_or(0);
}
