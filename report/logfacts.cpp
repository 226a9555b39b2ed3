#include "report/logfacts.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/numtext.h"

namespace {

// The texts of the log that the scanner looks for, anywhere in a piece.
constexpr std::string_view starttext = "wcUUCP Starting";  // a gateway run's start line
constexpr std::string_view exporttext = "Export";          // in a start line: an export run
constexpr std::string_view importtext = "Import";          // in a start line: an import run
constexpr std::string_view exportend = "!!! End Of File";  // the last line of an export run
constexpr std::string_view exportcount = "Exported:";      // an export count, then "(" and the number
constexpr std::string_view importend = "Import Rate";      // the last line of an import run
constexpr std::string_view importcount = "*** Imported";   // an import count, then "conference:" and the name
constexpr std::string_view conferencetext = "conference:";
constexpr std::array logtexts = {starttext, exporttext, importtext, exportend, exportcount, importend, importcount};
static_assert(piecesize <= dos::piecereader::maxbound);

// The one character after "Imported" and the one after "conference:" are
// passed over unseen.
constexpr std::size_t importcountat = importcount.size() + 1;
constexpr std::size_t importnameat = conferencetext.size() + 1;

bool holds(std::string_view piece, std::string_view text) { return piece.find(text) != std::string_view::npos; }

// Reads the fields of a time stamp in the order of formatted input:
// white space may stand before each number and before the word.
class stampreader {
 public:
  explicit stampreader(std::string_view text) : text_(text) {}

  // A number after any white space; false when there is none or it does
  // not fit an int.
  bool number(int& value) {
    const std::optional<std::int64_t> read = readformattedint(*this);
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
    while (at_ < text_.size() && !isspacechar(text_[at_])) ++at_;
    word = text_.substr(first, at_ - first);
    return !word.empty();
  }

 private:
  void skip() {
    while (at_ < text_.size() && isspacechar(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

struct stampfields {
  int hour = 0;
  int minute = 0;
  bool pm = false;  // the word after the minute is "pm"
  int month = 0;
  int day = 0;
  int year = 0;
};

// The fields in the order of formatted input: "%d:%d %s %d/%d/%d".
bool readanystamp(std::string_view text, stampfields& fields) {
  stampreader stamp(text);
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
bool readgatewaystamp(std::string_view text, stampfields& fields) {
  constexpr std::size_t length = 17;  // "hh:mm am mm/dd/yy"
  if (text.size() < length) return false;
  const auto digit = [text](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0'); };
  const auto twodigits = [&](std::size_t i, int& value) {
    if (digit(i) > 9 || digit(i + 1) > 9) return false;
    value = static_cast<int>(digit(i) * 10 + digit(i + 1));
    return true;
  };
  if (text[0] == ' ') {
    if (digit(1) > 9) return false;
    fields.hour = static_cast<int>(digit(1));
  } else if (!twodigits(0, fields.hour)) {
    return false;
  }
  if (!twodigits(3, fields.minute) || text[5] != ' ' || isspacechar(text[6]) || isspacechar(text[7]) ||
      text[8] != ' ' || !twodigits(9, fields.month) || text[11] != '/' || !twodigits(12, fields.day) ||
      text[14] != '/' || !twodigits(15, fields.year)) {
    return false;
  }
  // A third digit would belong to the year.
  if (text.size() > length && digit(length) <= 9) return false;
  fields.pm = text[6] == 'p' && text[7] == 'm';
  return true;
}

// A number of a count line as the not-found line shows it: in full, and as
// the log holds it when it is too wide for any conference.
std::string numbertext(const numtext& n) {
  if (n.fits) return std::to_string(n.value);
  std::string_view digits = n.digits;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string text(n.negative ? "-" : "");
  text.append(digits);
  return text;
}

// A fact of the piece being classified.
void add(chunkfacts& into, bool& first, piecefact fact) {
  fact.samepiece = !first;
  first = false;
  into.facts.push_back(fact);
}

void addmissing(chunkfacts& into, bool& first, factkind kind, std::string_view text) {
  add(into, first, {static_cast<std::uint32_t>(into.missingat.size()), static_cast<std::int16_t>(text.size()), kind});
  into.missingat.push_back(into.missing.size());
  into.missing.append(text);
}

void addcount(chunkfacts& into, bool& first, factkind kind, const conftable& table, const confrec* entry,
              std::int64_t count) {
  piecefact fact{static_cast<std::uint32_t>(count), static_cast<std::int16_t>(entry - table.entries().data()), kind};
  if (count < INT32_MIN || count > INT32_MAX) {
    fact.value = static_cast<std::uint32_t>(into.widecounts.size());
    fact.wide = true;
    into.widecounts.push_back(count);
  }
  add(into, first, fact);
}

// In an export run: its last line, else a count line with its count and
// the number behind the first "(" of the piece.
void classifyexport(std::string_view piece, const conftable& table, chunkfacts& into, bool& first) {
  if (holds(piece, exportend)) return add(into, first, {0, -1, factkind::exportend});
  const std::size_t keyword = piece.find(exportcount);
  if (keyword == std::string_view::npos) return;
  const std::size_t paren = piece.find('(');
  if (paren == std::string_view::npos) return;
  const numtext count = readnumber(piece.substr(keyword + exportcount.size()));
  const numtext number = readnumber(piece.substr(paren + 1));
  // A count line without its count or number credits nothing.
  if (!count.hasdigits || !number.hasdigits) return;
  if (const confrec* entry = number.fits ? table.findbynumber(number.value) : nullptr) {
    // A count no counter could hold credits nothing.
    if (count.fits) addcount(into, first, factkind::exportcount, table, entry, count.value);
  } else {
    addmissing(into, first, factkind::exportmissing, numbertext(number));
  }
}

// In an import run: its last line, else a count line with its count and
// the name behind "conference:".
void classifyimport(std::string_view piece, const conftable& table, chunkfacts& into, bool& first) {
  if (holds(piece, importend)) return add(into, first, {0, -1, factkind::importend});
  const std::size_t keyword = piece.find(importcount);
  if (keyword == std::string_view::npos) return;
  const std::size_t conference = piece.find(conferencetext);
  // A line that ends before the characters passed over credits nothing.
  if (keyword + importcountat > piece.size() || conference == std::string_view::npos ||
      conference + importnameat > piece.size()) {
    return;
  }
  const numtext count = readnumber(piece.substr(keyword + importcountat));
  if (!count.hasdigits) return;
  const std::string_view name = piece.substr(conference + importnameat);
  if (const confrec* entry = table.findbyname(name)) {
    if (count.fits) addcount(into, first, factkind::importcount, table, entry, count.value);
  } else {
    addmissing(into, first, factkind::importmissing, name);
  }
}

}  // namespace

std::string logkeys() { return dos::keybytes(logtexts); }

void classifypiece(std::string_view piece, std::uint64_t place, const conftable& table, chunkfacts& into,
                   zonememo& zones) {
  bool first = true;
  if (holds(piece, starttext)) {
    const eventtime time = parsestamp(piece, &zones);
    factkind kind = factkind::otherstart;
    std::uint32_t value = time;
    if (time == 0) {
      kind = factkind::stalledstart;
      value = static_cast<std::uint32_t>(into.stalls.size());
      into.stalls.push_back(place);
    } else if (holds(piece, exporttext)) {
      kind = factkind::exportstart;
    } else if (holds(piece, importtext)) {
      kind = factkind::importstart;
    }
    add(into, first, {value, -1, kind});
  }
  classifyexport(piece, table, into, first);
  classifyimport(piece, table, into, first);
}

chunkfacts classifychunk(int fd, std::string_view keys, dos::byterange range, const conftable& table,
                         classifier& mine) {
  if (mine.log) {
    mine.log->restart(range);
  } else {
    mine.log.emplace(fd, keys, piecesize, range);
  }
  dos::piecereader& log = *mine.log;
  chunkfacts found;
  std::string_view piece;
  while (log.next(piece)) classifypiece(piece, log.placeof(piece), table, found, mine.zones);
  found.textended = log.textended();
  found.error = log.error();
  return found;
}

eventtime parsestamp(std::string_view piece, zonememo* zones) {
  // The stamp begins two characters before the first ":"; a line without
  // one, or with it among the first two characters, has no readable stamp
  // and ends the scan like a stamp that does not convert.
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos || colon < 2) return 0;
  const std::string_view text = piece.substr(colon - 2);
  stampfields stamp;
  if (!readgatewaystamp(text, stamp) && !readanystamp(text, stamp)) return 0;
  std::int64_t clockhour = stamp.hour;
  if (stamp.pm) {
    if (stamp.hour != 12) clockhour += 12;
  } else if (stamp.hour == 12) {
    clockhour = 0;
  }
  const civiltime when{.year = yearsince1900(stamp.year),
                       .month = std::int64_t{stamp.month} - 1,
                       .day = stamp.day,
                       .hour = clockhour,
                       .minute = stamp.minute};
  return localtoevent(when, clockrule::bydate, zones).value_or(0);
}
