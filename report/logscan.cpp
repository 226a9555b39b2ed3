#include "report/logscan.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/numtext.h"
#include "report/credits.h"
#include "report/errmsg.h"
#include "report/reportwriter.h"
#include "report/state.h"

namespace {

// Whether `text` stands at `at` in `piece`.
template <std::size_t size>
bool standsat(std::string_view piece, const char (&text)[size], std::size_t at) {
  constexpr std::size_t length = size - 1;
  return at <= piece.size() && length <= piece.size() - at && std::memcmp(piece.data() + at, text, length) == 0;
}

// The bytes the scanner's texts are found by: "wcUUCP Starting" holds a "U",
// the texts of an export run an "E", those of an import run an "I".  Other
// gateway lines seldom hold any of them.
constexpr const char* keybytes = "EIU";
static_assert(piecesize <= dos::markedreader::maxbound);

// The first place of `needle` in `piece`, tried only where the marked byte
// that is the needle's character at `offset` stands.
template <std::size_t size>
std::size_t findmarked(std::string_view piece, const dos::bytemarks& marks, std::size_t offset,
                       const char (&needle)[size]) {
  for (std::size_t word = 0; word < 2; ++word) {
    for (std::uint64_t bits = marks.word[word]; bits != 0; bits &= bits - 1) {
      const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (at >= offset && piece[at] == needle[offset] && standsat(piece, needle, at - offset)) return at - offset;
    }
  }
  return std::string_view::npos;
}

// Reads the fields of a time stamp in the order of formatted input:
// white space may stand before each number and before the word.
class stampreader {
 public:
  explicit stampreader(std::string_view text) : text_(text) {}

  // A number after any white space; false when there is none or it does
  // not fit an int.
  bool number(int& value) {
    skip();
    std::size_t i = at_;
    const bool negative = i < text_.size() && text_[i] == '-';
    if (i < text_.size() && (text_[i] == '-' || text_[i] == '+')) ++i;
    const std::size_t first = i;
    std::int64_t magnitude = 0;
    for (; i < text_.size() && static_cast<unsigned char>(text_[i] - '0') < 10; ++i) {
      magnitude = magnitude * 10 + (text_[i] - '0');
      if (magnitude > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
    }
    if (i == first || (!negative && magnitude > std::numeric_limits<int>::max())) return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    at_ = i;
    return true;
  }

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
// (the hour may be a blank and one digit), read without the general reader;
// false for anything else, which the general reader then takes.
bool readcommonstamp(std::string_view text, stampfields& fields) {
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

// The next line piece that holds a key byte, and where the key bytes stand
// in it; false at the end of the log.  A line piece is a terminated text: a
// zero byte ends what is seen of it.
bool nextkeyedpiece(std::string_view& piece, dos::bytemarks& marks) { return run.log.next(piece, marks); }

// The same inside a taken run, which the log must not end in (message 2).
bool nextpieceofrun(std::string_view& piece, dos::bytemarks& marks) {
  if (nextkeyedpiece(piece, marks)) return true;
  creditpending();
  errmsg(err::logprocess, true);
  return false;
}

void printheadernow(eventtime since) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[48];
  char time[32];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  printheader(since, date, time);
}

}  // namespace

int scanlog() {
  if (!run.log.open(run.logpath, keybytes, piecesize)) errmsg(err::logload, true);
  run.lastevent = readhist();
  const eventtime before = run.lastevent;
  startcredits();

  session current;
  bool ended = false;
  bool header = false;
  for (;;) {
    while (current.time <= run.lastevent && !ended) current = nextsession(ended);
    if (ended) break;
    if (!header) {
      creditpending();
      printheadernow(current.time);
      header = true;
    }
    switch (current.kind) {
      case runkind::exportrun: tallyexport(); break;
      case runkind::importrun: tallyimport(); break;
      case runkind::none:
        creditpending();
        errmsg(err::noevents, false);
        break;
    }
    run.lastevent = current.time;
  }
  creditpending();
  run.log.close();

  if (writehist(run.lastevent)) {
    run.histbefore = before;
  } else {
    errmsg(err::histwrite, false);
  }
  return header ? 0 : err::noevents;
}

session nextsession(bool& ended) {
  session found;
  std::string_view piece;
  dos::bytemarks marks;
  while (nextkeyedpiece(piece, marks)) {
    if (findmarked(piece, marks, 2, "wcUUCP Starting") == std::string_view::npos) continue;
    found.time = parsestamp(piece);
    if (findmarked(piece, marks, 0, "Export") != std::string_view::npos) {
      found.kind = runkind::exportrun;
    } else if (findmarked(piece, marks, 0, "Import") != std::string_view::npos) {
      found.kind = runkind::importrun;
    }
    break;
  }
  if (found.time == 0) ended = true;
  return found;
}

eventtime parsestamp(std::string_view piece) {
  // The stamp begins two characters before the first ":"; a line without
  // one, or with it among the first two characters, has no readable stamp
  // and ends the scan like a stamp that does not convert.
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos || colon < 2) return 0;
  const std::string_view text = piece.substr(colon - 2);
  stampfields stamp;
  if (!readcommonstamp(text, stamp) && !readanystamp(text, stamp)) return 0;
  std::int64_t clockhour = stamp.hour;
  if (stamp.pm) {
    if (stamp.hour != 12) clockhour += 12;
  } else if (stamp.hour == 12) {
    clockhour = 0;
  }
  const std::int64_t fromyear = stamp.year < 80 ? std::int64_t{stamp.year} + 100 : stamp.year;
  return localtoevent(fromyear, std::int64_t{stamp.month} - 1, stamp.day, clockhour, stamp.minute, 0, -1).value_or(0);
}

void tallyexport() {
  std::string_view piece;
  dos::bytemarks marks;
  while (nextpieceofrun(piece, marks)) {
    if (findmarked(piece, marks, 4, "!!! End Of File") != std::string_view::npos) return;
    const std::size_t keyword = findmarked(piece, marks, 0, "Exported:");
    if (keyword == std::string_view::npos) continue;
    const std::size_t paren = piece.find('(');
    if (paren == std::string_view::npos) continue;
    const numtext count = readnumber(piece.substr(keyword + 9));
    const numtext number = readnumber(piece.substr(paren + 1));
    // A count line without its count or number credits nothing.
    if (!count.hasdigits || !number.hasdigits) continue;
    countexport(count, number);
  }
}

void tallyimport() {
  std::string_view piece;
  dos::bytemarks marks;
  while (nextpieceofrun(piece, marks)) {
    if (findmarked(piece, marks, 0, "Import Rate") != std::string_view::npos) return;
    const std::size_t keyword = findmarked(piece, marks, 4, "*** Imported");
    if (keyword == std::string_view::npos) continue;
    const std::size_t conference = piece.find("conference:");
    // The character after "Imported" and the one after the colon are passed
    // over unseen; a line that ends before them credits nothing.
    if (keyword + 13 > piece.size() || conference == std::string_view::npos || conference + 12 > piece.size()) {
      continue;
    }
    const numtext count = readnumber(piece.substr(keyword + 13));
    if (!count.hasdigits) continue;
    countimport(count, piece.substr(conference + 12));
  }
}
