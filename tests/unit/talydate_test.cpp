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

#include "platform/dosfile.h"
#include "unitsupport.h"

namespace {

using unitsupport::tzpin;

// A reader of these bytes as standard input gets them: through a pipe,
// whose writing end stays open until closewrite().
class pipedinput {
 public:
  pipedinput() {
    int fds[2];
#ifdef _WIN32
    if (::_pipe(fds, 65536, _O_BINARY) != 0) throw std::runtime_error("pipe");
#else
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
#endif
    readend = dos::fdhandle(fds[0]);
    writeend = dos::fdhandle(fds[1]);
    reader.attach(readend.get());
  }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      const int n = ::_write(writeend.get(), bytes.data(), static_cast<unsigned>(bytes.size()));
#else
      const ssize_t n = ::write(writeend.get(), bytes.data(), bytes.size());
#endif
      if (n <= 0) throw std::runtime_error("write");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void closewrite() { writeend.close(); }

  dos::textreader reader;

 private:
  dos::fdhandle readend;
  dos::fdhandle writeend;
};

std::string show(const std::optional<startdate>& date) {
  if (!date) return "none";
  return std::to_string(date->month) + "-" + std::to_string(date->day) + "-" + std::to_string(date->year);
}

// The argument's text and the same bytes on standard input convert alike.
TEST(ReadDate, TextAndInputAlike) {
  const struct {
    std::string text;
    std::optional<startdate> want;
  } cases[] = {
      {"07-04-96", startdate{7, 4, 96}},
      {"1-1-80", startdate{1, 1, 80}},
      {"12-31-79", startdate{12, 31, 79}},
      {"09-08-05", startdate{9, 8, 5}},  // leading zeros, never octal
      {"000000000000000000000007-1-1", startdate{7, 1, 1}},
      {" 7- 4- 96", startdate{7, 4, 96}},
      {"\t7-\t4-\t96", startdate{7, 4, 96}},
      {"07-04-96xyz", startdate{7, 4, 96}},
      {"07-04-96-12", startdate{7, 4, 96}},
      {"+7-+4-+96", startdate{7, 4, 96}},
      {"7--4-96", startdate{7, -4, 96}},
      {"-7-4-96", startdate{-7, 4, 96}},
      {"13-01-1996", startdate{13, 1, 1996}},
      {"-2147483648-1-2147483647", startdate{-2147483647 - 1, 1, 2147483647}},
      // Line ends are white space too: empty lines before the date, and
      // line ends before the second and third number.
      {"\n07-04-96\n", startdate{7, 4, 96}},
      {"\r\n\r\n07-04-96\r\n", startdate{7, 4, 96}},
      {" \t\v\f\r\n7-4-96", startdate{7, 4, 96}},
      {"07-\n04-\n\n96\n", startdate{7, 4, 96}},
      {"07-04-96\n12-31-99\n", startdate{7, 4, 96}},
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
      {"1-1-99999999999", startdate{1, 1, 2147483647}},
      {"1-1--99999999999", startdate{1, 1, -2147483647 - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(show(readdate(c.text)), show(c.want));
    pipedinput input;
    input.write(c.text);
    input.closewrite();
    bool ended = false;
    EXPECT_EQ(show(readdate(input.reader, ended)), show(c.want));
  }
  // Whether the input ran out before the conversion was done.
  for (const auto& [text, ended] : std::vector<std::pair<std::string, bool>>{{"07-04", true}, {"7/4/96", false}}) {
    pipedinput input;
    input.write(text);
    input.closewrite();
    bool ran = false;
    EXPECT_EQ(readdate(input.reader, ran), std::nullopt) << text;
    EXPECT_EQ(ran, ended) << text;
  }
}

// Typed at a console the answer comes a line at a time, and the input stays
// open after it: the conversion must not wait for more once the year has
// ended, and what comes later stays unread.
TEST(ReadDate, InputReadNoFurtherThanTheDate) {
  pipedinput input;
  input.write("\n07-\n04-96\n");
  bool ended = true;
  auto pending = std::async(std::launch::async, [&input, &ended] { return readdate(input.reader, ended); });
  const bool returned = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A conversion that waits for the end of the input ends now.
  if (!returned) input.closewrite();
  const std::optional<startdate> got = pending.get();
  ASSERT_TRUE(returned) << "waited for input after the date";
  EXPECT_EQ(show(got), "7-4-96");
  EXPECT_FALSE(ended);
  input.write("later\n");
  input.closewrite();
  EXPECT_EQ(std::string(input.reader.readpiece(80)), "later\n");
}

struct datecase {
  startdate date;
  const char* want;  // date text; nullptr: cannot be stored
};

// One zone a test: the Windows programs read theirs once a process.
void checkdateevents(const char* zone, std::initializer_list<datecase> cases) {
  tzpin pin(zone);
  for (const auto& c : cases) {
    const std::optional<eventtime> got = dateevent(c.date);
    const std::string what = std::string(zone) + " " + std::to_string(c.date.month) + "-" + std::to_string(c.date.day) +
                             "-" + std::to_string(c.date.year);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << what;
    } else {
      ASSERT_TRUE(got.has_value()) << what;
      EXPECT_EQ(datetext(*got), c.want) << what;
    }
  }
}

TEST(DateEvent, StartOfDayInStandardTime) {
  checkdateevents("UTC0", {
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
  checkdateevents("EST5EDT,M4.1.0,M10.5.0", {
                                                {{7, 4, 96}, "Thu Jul 04 01:00:00 1996\n"},
                                                {{1, 4, 96}, "Thu Jan 04 00:00:00 1996\n"},
                                                {{1, 1, 80}, "Tue Jan 01 00:00:00 1980\n"},
                                            });
}

}  // namespace
