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

constexpr const char* hist_name = "conftaly.his";
// Six bytes: a store replaces the first four and must leave the others.
constexpr std::string_view hist_before{"\x01\x02\x03\x04\x05\x06", 6};

// The date text of any value: "Www Mmm DD hh:mm:ss YYYY" and a line end.
void check_date_text(const std::string& text) {
  FUZZ_CHECK(text.size() == 25 && text[3] == ' ' && text[7] == ' ' && text[10] == ' ' && text[13] == ':' &&
             text[16] == ':' && text[19] == ' ' && text.back() == '\n');
}

// The start of a day in standard time: midnight, or 01:00 in daylight time.
void check_start_of_day(event_time start) {
  FUZZ_CHECK(start >= fuzz::earliest_event());
  const std::string text = date_text(start);
  check_date_text(text);
  FUZZ_CHECK(text.compare(11, 8, "00:00:00") == 0 || text.compare(11, 8, "01:00:00") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch();
  const std::string_view input = fuzz::text(data, size);

  const std::optional<start_date> date = read_date(input);
  if (date) {
    if (const std::optional<event_time> start = date_event(*date)) check_start_of_day(*start);
  }
  if (input.size() >= 4) {
    event_time raw = 0;
    for (int i = 0; i < 4; ++i) raw |= static_cast<event_time>(static_cast<unsigned char>(input[i])) << (8 * i);
    check_date_text(date_text(raw));
  }

  // The whole program, in the scratch directory.
  fuzz::write_file(hist_name, hist_before);
  std::string argument(input.substr(0, input.find('\0')));
  char program[] = "talydate";
  char* argv[] = {program, argument.data(), nullptr};
  const int status = input.empty() ? talydate(1, argv) : talydate(2, argv);
  const std::optional<std::string> after = fuzz::read_file(hist_name);
  FUZZ_CHECK(after && after->size() == hist_before.size());

  const std::optional<start_date> given = read_date(argument);
  const std::optional<event_time> start = given ? date_event(*given) : std::nullopt;
  if (!input.empty() && (console::is_help(argument) || console::is_version(argument))) {
    FUZZ_CHECK(status == 0 && *after == hist_before);
  } else if (!given) {
    FUZZ_CHECK(status == 1 && *after == hist_before);
  } else if (!start) {
    // A year of 100 and more that does not convert was written with four
    // digits: told as a bad form.
    const bool four_digits = given->year >= 100 || given->year <= -100;
    FUZZ_CHECK(status == (four_digits ? 1 : 2) && *after == hist_before);
  } else {
    FUZZ_CHECK(status == 0 && read_hist().value == *start);
    FUZZ_CHECK(after->substr(4) == hist_before.substr(4));
  }
  return 0;
}
