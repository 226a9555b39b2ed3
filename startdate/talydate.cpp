#include "startdate/talydate.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "history/turns.h"
#include "platform/console.h"
#include "platform/numtext.h"

namespace {

// Exit statuses; the history file is left untouched by the first two.
constexpr int badform = 1;
constexpr int badrange = 2;
constexpr int histwrite = 8;
constexpr int histreadback = 13;
constexpr int output = 14;
constexpr int turnmissed = 19;  // another run held the directory's lock for the whole wait

// The program's name on standard error, where a failure's cause goes.
constexpr const char* programname = "talydate";

// The year rule is made for two digits: from this on a year has more.
constexpr int yearlimit = 100;

// Where the conversion takes its characters: the argument's text, or a
// reader taken one character at a time.  Like formatted input it looks one
// character ahead of what it takes, and reads that character only when it
// looks.
struct charsource {
  std::string_view text = {};
  dos::textreader* reader = nullptr;
  std::optional<char> ahead = {};
  bool looked = false;
};

std::optional<char> pull(charsource& source) {
  if (source.reader == nullptr) {
    if (source.text.empty()) return std::nullopt;
    const char c = source.text.front();
    source.text.remove_prefix(1);
    return c;
  }
  const std::string_view piece = source.reader->readpiece(1);
  if (piece.empty()) return std::nullopt;
  return piece.front();
}

std::optional<char> peek(charsource& source) {
  if (!source.looked) {
    source.ahead = pull(source);
    source.looked = true;
  }
  return source.ahead;
}

void take(charsource& source) { source.looked = false; }

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// The magnitude of the lowest int.
constexpr std::int64_t intmagnitude = std::int64_t{std::numeric_limits<int>::max()} + 1;

// One "%d": white space, an optional sign, digits; none without digits or
// beyond int.
std::optional<int> datenumber(charsource& source) {
  while (const std::optional<char> c = peek(source)) {
    if (!isspacechar(*c)) break;
    take(source);
  }
  bool negative = false;
  if (const std::optional<char> c = peek(source); c == '+' || c == '-') {
    negative = c == '-';
    take(source);
  }
  bool hasdigits = false;
  std::int64_t magnitude = 0;
  while (const std::optional<char> c = peek(source)) {
    if (!isdigitchar(*c)) break;
    magnitude = magnitude * 10 + (*c - '0');
    // Past int the number is lost whatever follows: no need to read on.
    if (magnitude > intmagnitude) return std::nullopt;
    take(source);
    hasdigits = true;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (!hasdigits || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

bool dash(charsource& source) {
  if (peek(source) != '-') return false;
  take(source);
  return true;
}

std::optional<startdate> convertdate(charsource source) {
  const std::optional<int> month = datenumber(source);
  if (!month || !dash(source)) return std::nullopt;
  const std::optional<int> day = datenumber(source);
  if (!day || !dash(source)) return std::nullopt;
  const std::optional<int> year = datenumber(source);
  if (!year) return std::nullopt;
  return startdate{*month, *day, *year};
}

std::optional<startdate> askdate() {
  console::out("Input start date (mm-dd-yy): ");
  // Seen before the wait for the answer; a failed write shows at the end.
  console::flush();
  dos::textreader in = console::input();
  const std::optional<startdate> date = readdate(in);
  // A read that failed may have cut the date short: it is not taken.
  if (in.failure()) {
    console::tellcause(programname, *in.failure());
    return std::nullopt;
  }
  return date;
}

int finish(int status) {
  if (!console::flush()) {
    console::errorout("Couldn't write the output\n");
    return output;
  }
  return status;
}

}  // namespace

std::optional<startdate> readdate(std::string_view text) { return convertdate(charsource{.text = text}); }

std::optional<startdate> readdate(dos::textreader& in) { return convertdate(charsource{.reader = &in}); }

std::optional<eventtime> dateevent(const startdate& date) {
  const std::int64_t year = date.year < 80 ? std::int64_t{date.year} + 100 : date.year;
  return localtoevent(year, std::int64_t{date.month} - 1, date.day, 0, 0, 0, 0);
}

int talydate(int argc, char** argv) {
  console::init();
  const std::optional<startdate> date = argc > 1 ? readdate(argv[1]) : askdate();
  if (!date) {
    console::out("The start date must be given as mm-dd-yy\n");
    return finish(badform);
  }
  const std::optional<eventtime> start = dateevent(*date);
  // A year of more than two digits that does not convert is the user's
  // four-digit year (1996 read as 1996 years after 1900), not a date out
  // of range; 096 is 96 and 105 is 2005, which do.
  if (!start && (date->year >= yearlimit || date->year <= -yearlimit)) {
    console::out("The year must be given with two digits: mm-dd-yy\n");
    return finish(badform);
  }
  if (!start) {
    console::out("The start date cannot be stored: it lies before 1980 or beyond 2106\n");
    return finish(badrange);
  }
  // The date is in: only the store and its read-back take a turn.
  const turn mine = waitturn(turnwait(std::getenv(turnwaitsetting)));
  if (mine.missed) {
    console::out("Gave up waiting for another run in this directory\n");
    console::tell(programname, *mine.missed);
    return finish(turnmissed);
  }
  const std::optional<dos::fault> storefailure = writehist(*start);
  const histvalue stored = readhist();
  // A value that could not be read back is not shown as what was stored.
  if (stored.failure && !storefailure) {
    console::out("Couldn't read back the history file\n");
    console::tellcause(programname, *stored.failure);
    return finish(histreadback);
  }
  console::outf("Stored time is: %s", datetext(stored.value).c_str());
  if (storefailure) {
    console::out("Error writing the history file\n");
    console::tellcause(programname, *storefailure);
    return finish(histwrite);
  }
  return finish(0);
}
