#include "startdate/talydate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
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
constexpr const char* version = CONFTALY_VERSION;

// The directory file of conftaly, which shows that this is its directory.
constexpr const char* dirname = "conftaly.dir";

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
  bool ended = false;  // the characters ran out

  std::optional<char> peek() {
    if (!looked) {
      ahead = pull();
      looked = true;
    }
    return ahead;
  }
  void take() { looked = false; }

 private:
  std::optional<char> pull() {
    std::optional<char> c;
    if (reader == nullptr) {
      if (!text.empty()) {
        c = text.front();
        text.remove_prefix(1);
      }
    } else if (const std::string_view piece = reader->readpiece(1); !piece.empty()) {
      c = piece.front();
    }
    ended = !c;
    return c;
  }
};

bool fitsint(std::int64_t value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

bool dash(charsource& source) {
  if (source.peek() != '-') return false;
  source.take();
  return true;
}

std::optional<startdate> convertdate(charsource& source) {
  const std::optional<std::int64_t> month = readformattedint(source);
  if (!month || !fitsint(*month) || !dash(source)) return std::nullopt;
  const std::optional<std::int64_t> day = readformattedint(source);
  if (!day || !fitsint(*day) || !dash(source)) return std::nullopt;
  const std::optional<std::int64_t> year = readformattedint(source);
  if (!year) return std::nullopt;
  // A year too long for an int is a year of too many digits all the same.
  const auto clamped =
      std::clamp<std::int64_t>(*year, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return startdate{static_cast<int>(*month), static_cast<int>(*day), static_cast<int>(clamped)};
}

int finish(int status) {
  if (!console::flush()) {
    console::errorout("Couldn't write the output\n");
    return output;
  }
  return status;
}

std::optional<startdate> askdate() {
  console::out("Input start date (mm-dd-yy): ");
  // Seen before the wait for the answer; a failed write shows at the end.
  console::flush();
  dos::textreader in = console::input();
  bool ended = false;
  const std::optional<startdate> date = readdate(in, ended);
  // The input ended on the prompt's line: the message goes on a line of its own.
  if (!date && ended) console::out("\n");
  // A read that failed may have cut the date short: it is not taken.
  if (in.failure()) {
    console::tellcause(programname, *in.failure());
    return std::nullopt;
  }
  return date;
}

void usage() {
  console::out(
      "Usage: talydate [mm-dd-yy]\n"
      "\n"
      "Stores the start of that day in conftaly.his in the current directory as\n"
      "the last gateway run captured, so that the next report of conftaly covers\n"
      "every gateway run since that day.  Without a date it asks for one.\n"
      "Years 00 to 79 are 2000 to 2079, 80 to 99 are 1980 to 1999.\n");
}

// A date in a form that is not understood: the message, and where to look.
int badformat(std::string_view message) {
  console::out(message);
  console::tell(programname, "see talydate --help");
  return finish(badform);
}

}  // namespace

std::optional<startdate> readdate(std::string_view text) {
  charsource source{.text = text};
  return convertdate(source);
}

std::optional<startdate> readdate(dos::textreader& in, bool& ended) {
  charsource source{.reader = &in};
  const std::optional<startdate> date = convertdate(source);
  ended = source.ended;
  return date;
}

std::optional<eventtime> dateevent(const startdate& date) {
  return localtoevent({.year = yearsince1900(date.year), .month = std::int64_t{date.month} - 1, .day = date.day},
                      clockrule::standard);
}

int talydate(int argc, char** argv) {
  console::init();
  if (argc > 1 && console::ishelp(argv[1])) {
    usage();
    return finish(0);
  }
  if (argc > 1 && console::isversion(argv[1])) {
    console::outf("%s %s\n", programname, version);
    return finish(0);
  }
  const std::optional<startdate> date = argc > 1 ? readdate(argv[1]) : askdate();
  if (!date) return badformat("The start date must be given as mm-dd-yy\n");
  const std::optional<eventtime> start = dateevent(*date);
  // A year of more than two digits that does not convert is the user's
  // four-digit year (1996 read as 1996 years after 1900), not a date out
  // of range; 096 is 96 and 105 is 2005, which do.
  if (!start && (date->year >= yearlimit || date->year <= -yearlimit)) {
    return badformat("The year must be given with two digits: mm-dd-yy\n");
  }
  if (!start) {
    console::out("The start date cannot be stored: it lies before 1980 or beyond 2106\n");
    return finish(badrange);
  }
  // The date is in: only the store and its read-back take a turn.
  // Held to the end of the run.
  const turn mine = waitturn(turnwait(std::getenv(turnwaitsetting)));
  if (mine.missed) {
    console::out(turnmissedtext);
    console::tell(programname, *mine.missed);
    return finish(turnmissed);
  }
  // Run in the wrong directory, the date would be stored where conftaly
  // never looks: still stored, but said.
  if (const std::optional<std::string> dirfile = dos::findpath(dirname); !dirfile || !dos::exists(*dirfile)) {
    console::tell(programname, std::string("no ") + dirname + " here: conftaly may run in another directory");
  }
  const std::optional<dos::fault> storefailure = writehist(*start);
  const histvalue stored = readhist();
  // A value that could not be read back is not shown as what was stored.
  if (stored.failure && !storefailure) {
    console::out("Couldn't read back the history file\n");
    console::tellcause(programname, *stored.failure);
    return finish(histreadback);
  }
  // After a failed store too the line shows what the file holds: the
  // value it kept, which the next report begins at.
  console::outf("Stored time is: %s", datetext(stored.value).c_str());
  if (storefailure) {
    console::out("Error writing the history file\n");
    console::tellcause(programname, *storefailure);
    return finish(histwrite);
  }
  return finish(0);
}
