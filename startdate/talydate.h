// TALYDATE: stores a start date as the history file's last event, so that
// the next report of CONFTALY covers every gateway run since that day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"
#include "platform/textreader.h"

// The exit statuses of TALYDATE besides 0.  8, 14 and 19 are conftaly's
// numbers of the same failures (report/errmsg.h), 13 its number of a file
// that cannot be read back, so that a batch file tests one number for
// each; 1 and 2 are talydate's own.
namespace date_status {
inline constexpr int bad_form = 1;         // no date of the form mm-dd-yy: the history file is left untouched
inline constexpr int bad_range = 2;        // a date before 1980 or beyond 2106: left untouched too
inline constexpr int hist_write = 8;       // the history file could not be written
inline constexpr int hist_read_back = 13;  // what was stored could not be read back
inline constexpr int output = 14;          // standard output could not be written
inline constexpr int turn_missed = 19;     // another run held the directory's lock for the whole wait
}  // namespace date_status

struct start_date {
  int month = 0;
  int day = 0;
  int year = 0;
  // What the conversion took, as the sysop typed it, for a warning to name:
  // without the white space before it, and a blank for any inside.
  std::string typed = {};
};

// "%d-%d-%d": three integers, each after optional white space (line ends
// included), the first two followed directly by "-"; what follows the third
// is ignored.
std::optional<start_date> read_date(std::string_view text);

// The same conversion over a text taken a character at a time, as formatted
// input takes a stream: white space before a number may take it on to the
// next line, and it takes no more than the character that ends the year or
// the first one that does not fit, so it never waits for more input.
// `ended` tells whether the input ran out before the conversion was done.
std::optional<start_date> read_date(dos::text_reader& in, bool& ended);

// Whether the month is 1 to 12 and the day one of that month's, in the year
// of the year rule.  Any other date is carried over into a later or an
// earlier month: stored all the same, but told.
bool is_calendar_date(const start_date& date);

// The start of that day in local standard time: years below 80 are 2000 on.
std::optional<event_time> date_event(const start_date& date);

// The whole program; gives the exit status.
int talydate(int argc, char** argv);
