// TALYDATE's reading of a start date and the instant stored for it.
#include "startdate/talydate.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <future>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fdhandle.h"
#include "platform/textreader.h"
#include "report/errmsg.h"
#include "unitsupport.h"

namespace {

// The failures that both programs have end with one number.
static_assert(date_status::hist_write == status(msg::hist_write));
static_assert(date_status::hist_read_back == status(msg::cfg_read));
static_assert(date_status::output == status(msg::output));
static_assert(date_status::turn_missed == status(msg::turn_missed));

using unit_support::tz_pin;

// A reader of these bytes as standard input gets them: through a pipe,
// whose writing end stays open until close_write().
class piped_input {
 public:
  piped_input() {
    int fds[2];
#ifdef _WIN32
    if (::_pipe(fds, 65536, _O_BINARY) != 0) throw std::runtime_error("pipe");
#else
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
#endif
    read_end = dos::fd_handle(fds[0]);
    write_end = dos::fd_handle(fds[1]);
    reader.attach(read_end.get());
  }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      const int n = ::_write(write_end.get(), bytes.data(), static_cast<unsigned>(bytes.size()));
#else
      const ssize_t n = ::write(write_end.get(), bytes.data(), bytes.size());
#endif
      if (n <= 0) throw std::runtime_error("write");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close_write() { write_end.close(); }

  dos::text_reader reader;

 private:
  dos::fd_handle read_end;
  dos::fd_handle write_end;
};

std::string show(const std::optional<start_date>& date) {
  if (!date) return "none";
  return std::to_string(date->month) + "-" + std::to_string(date->day) + "-" + std::to_string(date->year);
}

// The argument's text and the same bytes on standard input convert alike.
TEST(ReadDate, TextAndInputAlike) {
  const struct {
    std::string text;
    std::optional<start_date> want;
  } cases[] = {
      {"07-04-96", start_date{7, 4, 96}},
      {"1-1-80", start_date{1, 1, 80}},
      {"12-31-79", start_date{12, 31, 79}},
      {"09-08-05", start_date{9, 8, 5}},  // leading zeros, never octal
      {"000000000000000000000007-1-1", start_date{7, 1, 1}},
      {" 7- 4- 96", start_date{7, 4, 96}},
      {"\t7-\t4-\t96", start_date{7, 4, 96}},
      {"07-04-96xyz", start_date{7, 4, 96}},
      {"07-04-96-12", start_date{7, 4, 96}},
      {"+7-+4-+96", start_date{7, 4, 96}},
      {"7--4-96", start_date{7, -4, 96}},
      {"-7-4-96", start_date{-7, 4, 96}},
      {"13-01-1996", start_date{13, 1, 1996}},
      {"-2147483648-1-2147483647", start_date{-2147483647 - 1, 1, 2147483647}},
      // Line ends are white space too: empty lines before the date, and
      // line ends before the second and third number.
      {"\n07-04-96\n", start_date{7, 4, 96}},
      {"\r\n\r\n07-04-96\r\n", start_date{7, 4, 96}},
      {" \t\v\f\r\n7-4-96", start_date{7, 4, 96}},
      {"07-\n04-\n\n96\n", start_date{7, 4, 96}},
      {"07-04-96\n12-31-99\n", start_date{7, 4, 96}},
      {"7 -4-96", std::nullopt},  // "-" follows the number directly
      {"7-4 -96", std::nullopt},
      {"07\n-04-96", std::nullopt},
      {"7-4", std::nullopt},
      {"7-4-", std::nullopt},
      {"\n\n07-04\n", std::nullopt},
      {"7/4/96", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"abc", std::nullopt},
      {"- 7-4-96", std::nullopt},
      {"+-7-4-96", std::nullopt},
      {"99999999999-1-1", std::nullopt},  // beyond int
      {"2147483648-1-1", std::nullopt},
      // A year too long for an int is held as the largest, which no rule
      // converts: a year of too many digits.
      {"1-1-99999999999", start_date{1, 1, 2147483647}},
      {"1-1--99999999999", start_date{1, 1, -2147483647 - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(show(read_date(c.text)), show(c.want));
    piped_input input;
    input.write(c.text);
    input.close_write();
    bool ended = false;
    EXPECT_EQ(show(read_date(input.reader, ended)), show(c.want));
  }
  // Whether the input ran out before the conversion was done.
  for (const auto& [text, ended] : std::vector<std::pair<std::string, bool>>{{"07-04", true}, {"7/4/96", false}}) {
    piped_input input;
    input.write(text);
    input.close_write();
    bool ran = false;
    EXPECT_EQ(read_date(input.reader, ran), std::nullopt) << text;
    EXPECT_EQ(ran, ended) << text;
  }
}

// Typed at a console the answer comes a line at a time, and the input stays
// open after it: the conversion must not wait for more once the year has
// ended, and what comes later stays unread.
TEST(ReadDate, InputReadNoFurtherThanTheDate) {
  piped_input input;
  input.write("\n07-\n04-96\n");
  bool ended = true;
  auto pending = std::async(std::launch::async, [&input, &ended] { return read_date(input.reader, ended); });
  const bool returned = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A conversion that waits for the end of the input ends now.
  if (!returned) input.close_write();
  const std::optional<start_date> got = pending.get();
  ASSERT_TRUE(returned) << "waited for input after the date";
  EXPECT_EQ(show(got), "7-4-96");
  EXPECT_FALSE(ended);
  input.write("later\n");
  input.close_write();
  EXPECT_EQ(std::string(input.reader.read_piece(80)), "later\n");
}

struct date_case {
  start_date date;
  const char* want;  // date text; nullptr: cannot be stored
};

// One zone a test: the Windows programs read theirs once a process.
void check_date_events(const char* zone, std::initializer_list<date_case> cases) {
  tz_pin pin(zone);
  for (const auto& c : cases) {
    const std::optional<event_time> got = date_event(c.date);
    const std::string what = std::string(zone) + " " + std::to_string(c.date.month) + "-" + std::to_string(c.date.day) +
                             "-" + std::to_string(c.date.year);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << what;
    } else {
      ASSERT_TRUE(got.has_value()) << what;
      EXPECT_EQ(date_text(*got), c.want) << what;
    }
  }
}

TEST(DateEvent, StartOfDayInStandardTime) {
  check_date_events("UTC0", {
                                {{1, 15, 5}, "Sat Jan 15 00:00:00 2005\n"},
                                {{1, 1, 80}, "Tue Jan 01 00:00:00 1980\n"},
                                {{12, 31, 79}, "Sun Dec 31 00:00:00 2079\n"},
                                {{2, 30, 96}, "Fri Mar 01 00:00:00 1996\n"},
                                {{13, 1, 96}, "Wed Jan 01 00:00:00 1997\n"},
                                {{0, 0, 0}, "Tue Nov 30 00:00:00 1999\n"},
                                {{7, 4, 1996}, nullptr},
                                {{1, 1, 207}, nullptr},              // 2107
                                {{-2147483647 - 1, 1, 1}, nullptr},  // month - 1 must not overflow
                                {{1, 1, 2147483647}, nullptr},
                            });
}

TEST(DateEvent, StartOfDayInDaylightTimeZone) {
  check_date_events("EST5EDT,M4.1.0,M10.5.0", {
                                                  {{7, 4, 96}, "Thu Jul 04 01:00:00 1996\n"},
                                                  {{1, 4, 96}, "Thu Jan 04 00:00:00 1996\n"},
                                                  {{1, 1, 80}, "Tue Jan 01 00:00:00 1980\n"},
                                              });
}

}  // namespace
