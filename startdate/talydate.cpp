#include "startdate/talydate.h"

#include <limits>
#include <string>

#include "platform/console.h"
#include "platform/numtext.h"

namespace {

// Exit statuses; the history file is left untouched by the first two.
constexpr int badform = 1;
constexpr int badrange = 2;
constexpr int histwrite = 8;
constexpr int output = 14;

bool datenumber(std::string_view& text, int& value) {
  text = skipspace(text);
  const numtext n = readnumber(text);
  if (!n.hasdigits || n.value < std::numeric_limits<int>::min() || n.value > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(n.value);
  text.remove_prefix(n.end);
  return true;
}

bool dash(std::string_view& text) {
  if (text.empty() || text[0] != '-') return false;
  text.remove_prefix(1);
  return true;
}

int finish(int status) {
  if (!console::flush()) {
    console::errorout("Couldn't write the output\n");
    return output;
  }
  return status;
}

}  // namespace

std::optional<startdate> readdate(std::string_view text) {
  startdate date;
  if (datenumber(text, date.month) && dash(text) && datenumber(text, date.day) && dash(text) &&
      datenumber(text, date.year)) {
    return date;
  }
  return std::nullopt;
}

std::optional<eventtime> dateevent(const startdate& date) {
  const std::int64_t year = date.year < 80 ? std::int64_t{date.year} + 100 : date.year;
  return localtoevent(year, std::int64_t{date.month} - 1, date.day, 0, 0, 0, 0);
}

int talydate(int argc, char** argv) {
  console::init();
  std::string answer;
  if (argc > 1) {
    answer = argv[1];
  } else {
    console::out("Input start date (mm-dd-yy): ");
    if (!console::readline(answer)) answer.clear();
  }
  const std::optional<startdate> date = readdate(answer);
  if (!date) {
    console::out("The start date must be given as mm-dd-yy\n");
    return finish(badform);
  }
  const std::optional<eventtime> start = dateevent(*date);
  if (!start) {
    console::out("The start date cannot be stored: it lies before 1980 or beyond 2106\n");
    return finish(badrange);
  }
  const bool stored = writehist(*start);
  console::outf("Stored time is: %s", datetext(readhist()).c_str());
  if (!stored) {
    console::out("Error writing the history file\n");
    return finish(histwrite);
  }
  return finish(0);
}
