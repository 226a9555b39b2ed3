#include "startdate/talydate.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dirlock.h"
#include "platform/dosfile.h"
#include "platform/fault.h"
#include "platform/numtext.h"

namespace {

// The program's name on standard error, where a failure's cause goes.
constexpr const char* program_name = "talydate";
constexpr const char* version = CONFTALY_VERSION;

// The directory file of conftaly, which shows that this is its directory.
constexpr const char* dir_name = "conftaly.dir";

// The year rule is made for two digits: from this on a year has more.
constexpr int year_limit = 100;

// Where the conversion takes its characters: the argument's text, or a
// reader taken one character at a time.  Like formatted input it looks one
// character ahead of what it takes, and reads that character only when it
// looks.
struct char_source {
  std::string_view text = {};
  dos::text_reader* reader = nullptr;
  std::optional<char> ahead = {};
  bool looked = false;
  bool ended = false;      // the characters ran out
  std::string taken = {};  // every character taken, as start_date::typed keeps them

  std::optional<char> peek() {
    if (!looked) {
      ahead = pull();
      looked = true;
    }
    return ahead;
  }
  void take() {
    looked = false;
    if (!ahead) return;
    if (!is_space_char(*ahead)) {
      taken += *ahead;
    } else if (!taken.empty()) {
      taken += ' ';
    }
  }

 private:
  std::optional<char> pull() {
    std::optional<char> c;
    if (reader == nullptr) {
      if (!text.empty()) {
        c = text.front();
        text.remove_prefix(1);
      }
    } else if (const std::string_view piece = reader->read_piece(1); !piece.empty()) {
      c = piece.front();
    }
    ended = !c;
    return c;
  }
};

bool fits_int(std::int64_t value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

bool dash(char_source& source) {
  if (source.peek() != '-') return false;
  source.take();
  return true;
}

std::optional<start_date> convert_date(char_source& source) {
  const std::optional<std::int64_t> month = read_formatted_int(source);
  if (!month || !fits_int(*month) || !dash(source)) return std::nullopt;
  const std::optional<std::int64_t> day = read_formatted_int(source);
  if (!day || !fits_int(*day) || !dash(source)) return std::nullopt;
  const std::optional<std::int64_t> year = read_formatted_int(source);
  if (!year) return std::nullopt;
  // A year too long for an int is a year of too many digits all the same.
  const auto clamped =
      std::clamp<std::int64_t>(*year, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return start_date{static_cast<int>(*month), static_cast<int>(*day), static_cast<int>(clamped), source.taken};
}

int finish(int status) {
  if (!console::flush()) {
    console::error_out("Couldn't write the output\n");
    return date_status::output;
  }
  return status;
}

std::optional<start_date> ask_date() {
  console::out("Input start date (mm-dd-yy): ");
  // Seen before the wait for the answer; a failed write shows at the end.
  console::flush();
  dos::text_reader in = console::input();
  bool ended = false;
  const std::optional<start_date> date = read_date(in, ended);
  // The input ended on the prompt's line: the message goes on a line of its own.
  if (!date && ended) console::out("\n");
  // A read that failed may have cut the date short: it is not taken.
  if (in.failure()) {
    console::tell_cause(program_name, *in.failure());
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
      "Years 00 to 79 are 2000 to 2079, 80 to 99 are 1980 to 1999.\n"
      "\n"
      "  --help     this text (-h, -? and /? as well)\n"
      "  --version  the program's version\n"
      "\n"
      "Settings read from the environment:\n"
      "  CONFTALY_LOCK_WAIT  seconds to wait for another run in this directory\n"
      "                      (default 600; 0: no wait)\n"
      "  TZ                  the time zone of the gateway's clock\n"
      "\n");
  console::out_f("See %s.\n", console::manual_name(program_name).c_str());
}

// "13-40-96 is not a calendar date; stored Sun Feb 09 1997": the day of
// `stored`, its date text without the time of day.
std::string carried_over(std::string_view typed, event_time stored) {
  const std::string text = date_text(stored);  // Www Mmm DD hh:mm:ss YYYY and a line end
  constexpr std::size_t day_end = 10;
  constexpr std::size_t year_start = 20;
  std::string line(typed);
  line.append(" is not a calendar date; stored ").append(text, 0, day_end);
  if (text.size() > year_start + 1) line.append(" ").append(text, year_start, text.size() - year_start - 1);
  return line;
}

// A date in a form that is not understood: the message, and where to look.
int bad_format(std::string_view message) {
  console::out(message);
  console::tell(program_name, "see talydate --help");
  return finish(date_status::bad_form);
}

}  // namespace

std::optional<start_date> read_date(std::string_view text) {
  char_source source{.text = text};
  return convert_date(source);
}

std::optional<start_date> read_date(dos::text_reader& in, bool& ended) {
  char_source source{.reader = &in};
  const std::optional<start_date> date = convert_date(source);
  ended = source.ended;
  return date;
}

bool is_calendar_date(const start_date& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  const std::int64_t year = year_since_1900(date.year) + 1900;
  if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()) return false;
  return std::chrono::year_month_day{std::chrono::year{static_cast<int>(year)},
                                     std::chrono::month{static_cast<unsigned>(date.month)},
                                     std::chrono::day{static_cast<unsigned>(date.day)}}
      .ok();
}

std::optional<event_time> date_event(const start_date& date) {
  return local_to_event({.year = year_since_1900(date.year), .month = std::int64_t{date.month} - 1, .day = date.day},
                        clock_rule::standard);
}

int talydate(int argc, char** argv) {
  console::init();
  if (argc > 1 && console::is_help(argv[1])) {
    usage();
    return finish(0);
  }
  if (argc > 1 && console::is_version(argv[1])) {
    console::out_f("%s %s\n", program_name, version);
    return finish(0);
  }
  const std::optional<start_date> date = argc > 1 ? read_date(argv[1]) : ask_date();
  if (!date) return bad_format("The start date must be given as mm-dd-yy\n");
  const std::optional<event_time> start = date_event(*date);
  // A year of more than two digits that does not convert is the user's
  // four-digit year (1996 read as 1996 years after 1900), not a date out
  // of range; 096 is 96 and 105 is 2005, which do.
  if (!start && (date->year >= year_limit || date->year <= -year_limit)) {
    return bad_format("The year must be given with two digits: mm-dd-yy\n");
  }
  if (!start) {
    console::out("The start date cannot be stored: it lies before 1980 or beyond 2106\n");
    return finish(date_status::bad_range);
  }
  // The date is in: only the store and its read-back take a turn.
  // Held to the end of the run.
  const turn mine = wait_turn(turn_wait(std::getenv(turn_wait_setting)));
  if (mine.unlocked) console::tell(program_name, *mine.unlocked);
  if (mine.missed) {
    console::out(turn_missed_text);
    console::tell(program_name, *mine.missed);
    return finish(date_status::turn_missed);
  }
  // Run in the wrong directory, the date would be stored where conftaly
  // never looks: still stored, but said.
  if (const std::optional<std::string> dir_file = dos::find_path(dir_name); !dir_file || !dos::exists(*dir_file)) {
    console::tell(program_name, std::string("no ") + dir_name + " here: conftaly may run in another directory");
  }
  const std::optional<dos::fault> store_failure = write_hist(*start);
  const hist_value stored = read_hist();
  // A value that could not be read back is not shown as what was stored.
  if (stored.failure && !store_failure) {
    console::out("Couldn't read back the history file\n");
    console::tell_cause(program_name, *stored.failure);
    return finish(date_status::hist_read_back);
  }
  // After a failed store too the line shows what the file holds: the
  // value it kept, which the next report begins at.
  console::out_f("Stored time is: %s", date_text(stored.value).c_str());
  if (store_failure) {
    console::out("Error writing the history file\n");
    console::tell_cause(program_name, *store_failure);
    return finish(date_status::hist_write);
  }
  // 13-40-96 is stored as the day it carries over to, which a typo makes
  // eleven months on: said, so that the sysop sees it.
  if (!is_calendar_date(*date)) console::tell(program_name, carried_over(date->typed, stored.value));
  return finish(0);
}
