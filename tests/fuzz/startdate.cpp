// Fuzz target: TALYDATE's date text, converted on its own and then handed
// to the whole program as its first argument.
//
// Input: the date text.  The program gets it up to its first zero byte, as
// a command line would carry it; an empty input runs the prompt instead,
// which finds standard input at its end.
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "history/history.h"
#include "platform/console.h"
#include "startdate/talydate.h"

namespace {

constexpr const char* histname = "conftaly.his";
// Six bytes: a store replaces the first four and must leave the others.
constexpr std::string_view histbefore{"\x01\x02\x03\x04\x05\x06", 6};

// The date text of any value: "Www Mmm DD hh:mm:ss YYYY" and a line end.
void checkdatetext(const std::string& text) {
  FUZZ_CHECK(text.size() == 25 && text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[13] == ':' &&
             text[16] == ':' && text[19] == ' ' && text.back() == '\n');
}

// The start of a day in standard time: midnight, or 01:00 in daylight time.
void checkstartofday(eventtime start) {
  FUZZ_CHECK(start >= fuzz::earliestevent());
  const std::string text = datetext(start);
  checkdatetext(text);
  FUZZ_CHECK(text.compare(11, 8, "00:00:00") == 0 || text.compare(11, 8, "01:00:00") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enterscratch();
  const std::string_view input = fuzz::text(data, size);

  const std::optional<startdate> date = readdate(input);
  if (date) {
    if (const std::optional<eventtime> start = dateevent(*date)) checkstartofday(*start);
  }
  if (input.size() >= 4) {
    eventtime raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<eventtime>(static_cast<unsigned char>(input[i])) << (8 * i);
    checkdatetext(datetext(raw));
  }

  // The whole program, in the scratch directory.
  fuzz::writefile(histname, histbefore);
  std::string argument(input.substr(0, input.find('\0')));
  char program[] = "talydate";
  char* argv[] = {program, argument.data(), nullptr};
  const int status = input.empty() ? talydate(1, argv) : talydate(2, argv);
  const std::optional<std::string> after = fuzz::readfile(histname);
  FUZZ_CHECK(after && after->size() == histbefore.size());

  const std::optional<startdate> given = readdate(argument);
  const std::optional<eventtime> start = given ? dateevent(*given) : std::nullopt;
  if (!input.empty() && (console::ishelp(argument) || console::isversion(argument))) {
    FUZZ_CHECK(status == 0 && *after == histbefore);
  } else if (!given) {
    FUZZ_CHECK(status == 1 && *after == histbefore);
  } else if (!start) {
    // A year of 100 and more that does not convert was written with four
    // digits: told as a bad form.
    const bool fourdigits = given->year >= 100 || given->year <= -100;
    FUZZ_CHECK(status == (fourdigits ? 1 : 2) && *after == histbefore);
  } else {
    FUZZ_CHECK(status == 0 && readhist().value == *start);
    FUZZ_CHECK(after->substr(4) == histbefore.substr(4));
  }
  return 0;
}
