// A ledger as conftaly -t writes it, of any size, for measuring talychart:
//
//   mkledger FILE [YEARS [CONFERENCES [PERCENT]]]
//
// A day's gateway runs for YEARS years (10) from 1 January 1996, the last
// at 22:15, in US Eastern time (-05:00, -04:00 from the second Sunday of
// March to the first Sunday of November), each day from the day before;
// each of CONFERENCES conferences (300) has a row on a day with a chance
// of PERCENT percent (92), so that the defaults give about a million rows,
// and each day has its own row of runs.  A few names hold a comma or a
// quote, as board names may.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/ledgerfile.h"

namespace {

// xorshift64: the same ledger on every machine.
struct randomness {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Whether daylight-saving time holds on this date, by the US rule since 2007.
bool summer(const std::chrono::year_month_day& date) {
  using namespace std::chrono;
  const sys_days start = sys_days{date.year() / March / Sunday[2]};
  const sys_days end = sys_days{date.year() / November / Sunday[1]};
  const sys_days day{date};
  return day >= start && day < end;
}

std::string stamp(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT22:15:00%s", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                summer(date) ? "-04:00" : "-05:00");
  return text;
}

std::string name(int number) {
  if (number % 50 == 7) return "\"Books, Reviews " + std::to_string(number) + "\"";
  if (number % 50 == 8) return "\"The \"\"Swap\"\" Shop " + std::to_string(number) + "\"";
  return "Conference " + std::to_string(number);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: mkledger FILE [YEARS [CONFERENCES [PERCENT]]]\n", stderr);
    return 1;
  }
  const int years = argc > 2 ? std::atoi(argv[2]) : 10;
  const int conferences = argc > 3 ? std::atoi(argv[3]) : 300;
  const int percent = argc > 4 ? std::atoi(argv[4]) : 92;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "%.*s\r\n", static_cast<int>(ledger_header.size()), ledger_header.data());
  using namespace std::chrono;
  const sys_days first = sys_days{year{1996} / January / 1};
  const sys_days last = sys_days{year{1996 + years} / January / 1};
  std::uint64_t rows = 0;
  randomness random;
  for (sys_days night = first; night < last; night += days{1}) {
    const std::string from = stamp(night - days{1});
    const std::string to = stamp(night);
    for (int number = 1; number <= conferences; ++number) {
      if (static_cast<int>(random.next() % 100) >= percent) continue;
      const auto exported = static_cast<long long>(random.next() % 40);
      const auto imported = static_cast<long long>(random.next() % (number % 10 == 0 ? 400 : 60));
      std::fprintf(out, "%s,%s,%d,%s,%lld,%lld,,\r\n", from.c_str(), to.c_str(), number, name(number).c_str(), exported,
                   imported);
      ++rows;
    }
    std::fprintf(out, "%s,%s,,,,,%d,%d\r\n", from.c_str(), to.c_str(), 1 + static_cast<int>(random.next() % 4),
                 1 + static_cast<int>(random.next() % 4));
    ++rows;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(stderr, "%llu rows\n", static_cast<unsigned long long>(rows));
  return 0;
}
