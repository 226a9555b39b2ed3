#include "report/logscan.h"

#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/finders.h"
#include "report/reportwriter.h"
#include "report/state.h"

namespace {

bool contains(std::string_view piece, std::string_view text) { return piece.find(text) != std::string_view::npos; }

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

// A number of a count line, printed as the log holds it when it is too wide
// for any conference.
std::string numbertext(const numtext& n) {
  if (n.fits) return std::to_string(n.value);
  std::string_view digits = n.digits;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string text(n.negative ? "-" : "");
  text.append(digits);
  return text;
}

void credit(std::int64_t& counter, const numtext& count) {
  if (!count.fits) return;  // no counter could hold it
  if (__builtin_add_overflow(counter, count.value, &counter)) {
    counter = count.value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
}

// A line piece is a terminated text: a zero byte ends what is seen of it.
std::optional<std::string_view> nextpiece() { return run.log.readstring(piecesize); }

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
  if (!run.log.open(run.logpath)) errmsg(err::logload, true);
  run.lastevent = readhist();
  const eventtime before = run.lastevent;

  session current;
  bool ended = false;
  bool header = false;
  for (;;) {
    while (current.time <= run.lastevent && !ended) current = nextsession(ended);
    if (ended) break;
    if (!header) {
      printheadernow(current.time);
      header = true;
    }
    switch (current.kind) {
      case runkind::exportrun: tallyexport(); break;
      case runkind::importrun: tallyimport(); break;
      case runkind::none: errmsg(err::noevents, false); break;
    }
    run.lastevent = current.time;
  }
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
  while (const std::optional<std::string_view> next = nextpiece()) {
    const std::string_view piece = *next;
    if (!contains(piece, "wcUUCP Starting")) continue;
    found.time = parsestamp(piece);
    if (contains(piece, "Export")) {
      found.kind = runkind::exportrun;
    } else if (contains(piece, "Import")) {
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
  stampreader stamp(piece.substr(colon - 2));
  int hour = 0;
  int minute = 0;
  int month = 0;
  int day = 0;
  int year = 0;
  std::string_view word;
  if (!stamp.number(hour) || !stamp.literal(':') || !stamp.number(minute) || !stamp.word(word) ||
      !stamp.number(month) || !stamp.literal('/') || !stamp.number(day) || !stamp.literal('/') || !stamp.number(year)) {
    return 0;
  }
  std::int64_t clockhour = hour;
  if (word == "pm") {
    if (hour != 12) clockhour += 12;
  } else if (hour == 12) {
    clockhour = 0;
  }
  const std::int64_t fromyear = year < 80 ? std::int64_t{year} + 100 : year;
  return localtoevent(fromyear, std::int64_t{month} - 1, day, clockhour, minute, 0, -1).value_or(0);
}

void tallyexport() {
  for (;;) {
    const std::optional<std::string_view> next = nextpiece();
    if (!next) {
      errmsg(err::logprocess, true);
      return;
    }
    const std::string_view piece = *next;
    // Both texts of an export run hold an "E": most other lines are passed at once.
    if (piece.find('E') == std::string_view::npos) continue;
    if (contains(piece, "!!! End Of File")) return;
    const std::size_t keyword = piece.find("Exported:");
    if (keyword == std::string_view::npos) continue;
    const std::size_t paren = piece.find('(');
    if (paren == std::string_view::npos) continue;
    const numtext count = readnumber(piece.substr(keyword + 9));
    const numtext number = readnumber(piece.substr(paren + 1));
    // A count line without its count or number credits nothing.
    if (!count.hasdigits || !number.hasdigits) continue;
    if (confrec* entry = number.fits ? findbynumber(number.value) : nullptr) {
      credit(entry->exported, count);
    } else {
      console::out("Couldn't locate conference " + numbertext(number) + "\n");
    }
  }
}

void tallyimport() {
  for (;;) {
    const std::optional<std::string_view> next = nextpiece();
    if (!next) {
      errmsg(err::logprocess, true);
      return;
    }
    const std::string_view piece = *next;
    // Both texts of an import run hold "Import": most other lines are passed at once.
    if (!contains(piece, "Import")) continue;
    if (contains(piece, "Import Rate")) return;
    const std::size_t keyword = piece.find("*** Imported");
    if (keyword == std::string_view::npos) continue;
    const std::size_t conference = piece.find("conference:");
    // The character after "Imported" and the one after the colon are passed
    // over unseen; a line that ends before them credits nothing.
    if (keyword + 13 > piece.size() || conference == std::string_view::npos || conference + 12 > piece.size()) {
      continue;
    }
    const numtext count = readnumber(piece.substr(keyword + 13));
    if (!count.hasdigits) continue;
    const std::string_view name = piece.substr(conference + 12);
    if (confrec* entry = findbyname(name)) {
      credit(entry->imported, count);
    } else {
      console::out("Couldn't locate conference ");
      console::out(name);
    }
  }
}
