// The time stamp of a gateway run's start line, and the scan of random logs,
// which must come out the same however many threads classify the log and
// however small its chunks are.
#include "report/logscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/conftable.h"
#include "report/logfacts.h"
#include "unitsupport.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

using unitsupport::tzpin;

struct stampcase {
  std::string piece;
  eventtime want;  // 0: no time
};

void checkstamps(const char* zone, const std::vector<stampcase>& cases) {
  tzpin pin(zone);
  for (const stampcase& c : cases) EXPECT_EQ(parsestamp(c.piece), c.want) << zone << ": \"" << c.piece << '"';
}

TEST(ParseStamp, Utc) {
  const std::string start = "wcUUCP Starting Export ";
  checkstamps("UTC0", {
                          {start + "10:15 pm 03/14/94\n", 763683300},
                          {"wcUUCP Starting Import 10:15 pm 03/14/94\n", 763683300},
                          {start + "12:05 am 03/15/94\n", 763689900},
                          {start + "12:05 pm 03/14/94\n", 763646700},
                          {start + "1:05 pm 03/14/94\n", 763650300},  // the blank before the 1 is needed
                          {start + "1:05 PM 03/14/94\n", 763607100},  // anything but "pm" is am
                          {start + "12:05 PM 03/14/94\n", 763603500},
                          {start + "10:15 p.m. 03/14/94\n", 763640100},
                          {start + "10:15 pmx 03/14/94\n", 763640100},
                          {start + "10:15pm 03/14/94\n", 763683300},
                          {start + "10:15 pm 03/14/05\n", 1110838500},
                          {start + "10:15 pm 03/14/79\n", 3446057700},
                          {start + "10:15 pm 03/14/99\n", 921449700},
                          {start + "12:00 am 01/01/80\n", 315532800},
                          {start + "10:15 pm 01/00/80\n", 0},  // 31 December 1979
                          {start + "10:15 pm 03/14/1994\n", 0},
                          {start + "10:75 pm 03/14/94\n", 763686900},  // fields carry over
                          {start + "13:05 pm 03/14/94\n", 763693500},
                          {start + "10:15 pm 03/14/94 and more\n", 763683300},
                          {start + "10:15 pm 03/14/94", 763683300},
                          {"wcUUCP Starting Export\t1:05\tpm\t03/\t14/\t94\n", 763650300},
                          {"10:15 pm 03/14/94\n", 763683300},                       // ":" at index 2
                          {"1:05 pm 03/14/94\n", 0},                                // ":" at index 1
                          {":05 pm 03/14/94\n", 0},                                 // ":" at index 0
                          {"wcUUCP Starting Export\n", 0},                          // no ":"
                          {"Note: wcUUCP Starting Export 10:15 pm 03/14/94\n", 0},  // the first ":" counts
                          {"wcUUCP Starting Export1:05 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14\n", 0},
                          {start + "10:15 pm\n", 0},
                          {start + "10:15\n", 0},
                          {start + "10: pm 03/14/94\n", 0},
                          {start + "10:15 pm 03-14-94\n", 0},
                          {start + "10:15 pm 03 /14/94\n", 0},  // "/" follows the number directly
                          // Fields at the ends of int: carried, never overflowing.
                          {start + "10:15 pm -2147483648/14/94\n", 0},
                          {start + "10:2147483647 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/2147483647\n", 0},
                          {start + "1 :05 pm 03/14/94\n", 0},
                          {start + "10:15 pm03/14/94\n", 0},
                          {start + "10:99999999999 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/99999999999\n", 0},
                          // The common form and its near misses.
                          {start + "10:15 pm 03/14/940\n", 0},
                          {start + "10:15 pm 03/14/9\n", 1237068900},
                          {start + " 9:05 pm 03/14/94\n", 763679100},
                          {start + "\t9:05 pm 03/14/94\n", 763679100},
                          {start + "10:15 pm  03/14/94\n", 763683300},
                          {start + "10:15  pm 03/14/94\n", 763683300},
                          {start + "10:15 p 03/14/94\n", 763640100},
                          {start + "10:15 pm 3/14/94\n", 763683300},
                          {start + "10:15 pm 03/4/94\n", 762819300},
                          {start + "-1:15 pm 03/14/94\n", 763643700},
                          {start + "+1:15 pm 03/14/94\n", 763650900},
                          {start + "10:1x pm 03/14/94\n", 0},
                          {start + "1a:15 pm 03/14/94\n", 0},
                          {start + "10:15 pm 03/14/94x\n", 763683300},
                          {start + "10:15 pm 03/14/9x\n", 1237068900},
                          {start + "10:15 pm 0x/14/94\n", 0},
                          {start + "10:150 pm 03/14/94\n", 763691400},
                          {start + "00:00 am 00/00/00\n", 943920000},
                          {start + "99:99 pm 99/99/99\n", 1181579940},
                      });
}

TEST(ParseStamp, EasternWithDaylightTime) {
  checkstamps("EST5EDT,M4.1.0,M10.5.0", {
                                            {"wcUUCP Starting Import 10:15 pm 07/04/96\n", 836532900},
                                            {"wcUUCP Starting Import 10:15 pm 03/14/94\n", 763701300},
                                            {"wcUUCP Starting Export  2:30 am 04/07/96\n", 828858600},
                                        });
  tzpin pin("EST5EDT,M4.1.0,M10.5.0");
  EXPECT_EQ(datetext(parsestamp("wcUUCP Starting Import 10:15 pm 07/04/96\n")), "Thu Jul 04 22:15:00 1996\n");
}

// Everything a scan tells the report, one line each, in the order told.
class recordedreport final : public scanreport {
 public:
  void header(eventtime since) override { told << "header " << since << '\n'; }
  void numbernotfound(std::string_view number) override { told << "number [" << number << "]\n"; }
  void namenotfound(std::string_view name) override { told << "name [" << name << "]\n"; }
  void nokind(eventtime lastevent) override { told << "nokind " << lastevent << '\n'; }

  std::ostringstream told;
};

confrec conference(std::int32_t number, std::string_view name, std::int64_t exported = 0, std::int64_t imported = 0) {
  confrec entry;
  entry.number = number;
  entry.exported = exported;
  entry.imported = imported;
  const std::string field = unitsupport::padded(name);
  std::memcpy(entry.confname, field.data(), namewidth);
  std::memcpy(entry.newsgroup, field.data(), namewidth);
  return entry;
}

// A number held twice (the first entry takes its counts), names that begin
// alike, and counters near the ends of their range, whose saturated sums
// show credits taken out of log order.
conftable smalltable() {
  constexpr std::int64_t nearlimit = std::numeric_limits<std::int64_t>::max() - 8;
  return conftable({conference(0, "Main Board"), conference(3, "Ham Radio"), conference(12, "Book Talk"),
                    conference(15, "Testing", nearlimit, -nearlimit), conference(3, "Ham Radio Antennas"),
                    conference(21, "Forth Programming")});
}

// A random log of the texts the scanner knows, in their places and out of
// them: runs of each kind with and without their last lines, stamps that
// repeat, go back or do not convert, counts and numbers at the edges of 32
// and 64 bits, names and numbers the table lacks, keywords pushed past or
// across the end of a line's first piece, several texts in one line, zero
// bytes, CR LF and LF, at times a Ctrl-Z.
class logmaker {
 public:
  explicit logmaker(std::uint32_t seed) : rng_(seed) {}

  std::string make() {
    minutes_ = static_cast<int>(pick(3 * daysayear)) * minutesaday;
    const std::size_t runs = 3 + pick(9);
    for (std::size_t run = 0; run < runs; ++run) {
      const std::string_view kind = oneof({"Export", "Export", "Import", "Import", "Poll", "Export Import"});
      const bool exporting = kind.starts_with("Export");
      // Most start lines are left whole: a stamp that cannot be read ends the scan.
      put(joined({"wcUUCP Starting ", kind, " ", stamp()}), rarely);
      for (std::size_t line = pick(6); line > 0; --line) {
        if (kind == "Poll" || chance(30)) {
          put(anytext());
        } else {
          put(exporting ? exportline() : importline());
        }
      }
      // A run without its last line runs on into the next.
      if (kind != "Poll" && chance(85)) put(exporting ? "!!! End Of File" : "Import Rate: 3 per minute");
      if (chance(30)) put(anytext());
    }
    // Later rather than sooner, so that the runs before it are read.
    if (chance(25)) log_.insert(log_.size() / 2 + pick(log_.size() / 2 + 1), 1, ctrlz);
    if (chance(20)) {
      while (!log_.empty() && (log_.back() == '\n' || log_.back() == '\r')) log_.pop_back();
    }
    return log_;
  }

  // The stamps of the start lines that convert, as written, in log order.
  const std::vector<eventtime>& stamps() const { return stamps_; }

 private:
  static constexpr int minutesaday = 24 * 60;
  static constexpr int daysamonth = 28;  // every month has them
  static constexpr int daysayear = 12 * daysamonth;
  static constexpr int firstyear = 94;
  static constexpr char ctrlz = '\x1a';

  std::size_t pick(std::size_t n) { return rng_() % n; }
  bool chance(unsigned percent) { return rng_() % 100 < percent; }
  std::string_view oneof(std::initializer_list<std::string_view> texts) { return texts.begin()[pick(texts.size())]; }

  // The parts in order; each part is made in order too, as the generator's
  // draws must come in one order for every compiler.
  static std::string joined(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (const std::string_view part : parts) all += part;
    return all;
  }

  // 0 to 99 in two digits.
  static std::string twodigits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  }

  // Mostly later than the stamp before; at times the same minute, earlier,
  // in another form, or not converting at all.
  std::string stamp() {
    if (chance(2)) return std::string(oneof({"10:15 pm 01/00/80", "10:15 pm 03/14/1994", "at no time"}));
    if (chance(3)) return std::string(oneof({"12:05 PM 07/04/05", "1:05 pm 03/14/94", "10:15pm 3/4/94"}));
    minutes_ += chance(10) ? 0 : chance(10) ? -90 : 1 + static_cast<int>(pick(600));
    minutes_ = std::max(minutes_, 0);
    const int day = minutes_ / minutesaday;
    const int hour = minutes_ % minutesaday / 60;
    const int clockhour = hour % 12 == 0 ? 12 : hour % 12;
    std::string clock = twodigits(clockhour);
    if (clock[0] == '0' && chance(50)) clock[0] = ' ';
    const std::string text =
        joined({clock, ":", twodigits(minutes_ % 60), hour < 12 ? " am " : " pm ", twodigits(1 + day / daysamonth % 12),
                "/", twodigits(1 + day % daysamonth), "/", twodigits(firstyear + day / daysayear)});
    if (const eventtime time = parsestamp(joined({"wcUUCP Starting Export ", text}))) stamps_.push_back(time);
    return text;
  }

  // Half the values are the usual ones, half are at the edges.
  std::string_view usualorodd(std::initializer_list<std::string_view> usual,
                              std::initializer_list<std::string_view> odd) {
    return chance(50) ? oneof(usual) : oneof(odd);
  }

  std::string count() {
    return std::string(usualorodd(
        {"4", "12", "1", "27"},
        {"0", "-3", "+5", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9223372036854775807",
         "-9223372036854775808", "9223372036854775808", "99999999999999999999", "many"}));
  }

  std::string exportline() {
    const std::string_view number(usualorodd(
        {"3", "12", "15", "21", "0"}, {"0003", "99", "70000", "-1", "4294967299", "99999999999999999999", "none"}));
    switch (pick(6)) {
      case 0: return joined({"(", number, ") Exported: ", count()});  // the first "(" counts
      case 1: return joined({"Exported: ", count(), " messages for conference"});
      default: return joined({"Exported: ", count(), " messages for conference (", number, ")"});
    }
  }

  std::string importline() {
    const std::string_view name(usualorodd({"Ham Radio", "I-Ham Radio", "Ham Radio Antennas", "Book Talk", "Testing"},
                                           {"Ham", "Forth Programming and more", "Unknown Group", "I-", ""}));
    // The character after "Imported" and the one after the colon go unseen.
    return joined({oneof({"*** Imported ", "*** Imported ", "*** Imported\t", "*** Imported"}), count(),
                   " messages into ", oneof({"conference: ", "conference: ", "conference:", "the conference: "}),
                   name});
  }

  std::string anytext() {
    switch (pick(12)) {
      case 0: return joined({"wcUUCP Starting ", oneof({"Export ", "Import ", ""}), stamp()});
      case 1: return exportline();
      case 2: return importline();
      default:
        return std::string(oneof(
            {"!!! End Of File", "Import Rate: 3 per minute", "Polling uunet (9600 baud)", "Export", "Import", ""}));
    }
  }

  // How often a line is dressed: put behind a long prefix, joined by
  // another text, given a zero byte.
  static constexpr unsigned often = 15;
  static constexpr unsigned rarely = 3;

  void put(std::string line, unsigned dressed = often) {
    constexpr std::size_t longestprefix = 2 * piecesize;
    if (chance(dressed)) line.insert(0, unitsupport::pattern(1 + pick(longestprefix)));
    if (chance(dressed * 2 / 3)) line += joined({" ", anytext()});
    if (chance(dressed / 3)) line.insert(pick(line.size() + 1), 1, '\0');
    log_ += line;
    log_ += chance(50) ? "\r\n" : "\n";
  }

  std::mt19937 rng_;
  std::string log_;
  std::vector<eventtime> stamps_;
  int minutes_ = 0;  // since the first day of the first year
};

// What a scan tells, gives and credits, as text.
std::string scanned(const std::string& logpath, eventtime lastevent, const scanoptions& options) {
  conftable table = smalltable();
  recordedreport report;
  const scanresult result = scanlog(logpath, table, report, lastevent, options);
  std::ostringstream all;
  all << report.told.str() << "status " << static_cast<int>(result.status) << " lastevent " << result.lastevent
      << " stalledat " << result.stalledat << " log " << result.logpath << '\n';
  for (const dos::fault& cause : result.causes) all << "cause " << cause.path << ' ' << cause.error << '\n';
  for (const confrec& entry : table.entries()) {
    all << "conference " << entry.number << ' ' << entry.exported << ' ' << entry.imported << '\n';
  }
  return all.str();
}

// Whether the test runs under valgrind, whose threads take turns slowly.
bool undervalgrind() {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Any number of threads and any size of chunk: the same report, result and
// counts as one thread reading the whole log as one chunk.  Each scan pairs
// a chunk size with a thread count that moves on from log to log, so that
// every pair comes up over the logs; under valgrind one log does, each size
// with three thread counts.
TEST(LogScan, ThreadsAndChunksChangeNothing) {
  tzpin pin("EST5EDT,M4.1.0,M10.5.0");
  constexpr std::uint64_t wholelog = std::uint64_t{1} << 40;
  constexpr unsigned mostthreads = 8;
  const std::uint32_t logs = undervalgrind() ? 1 : 8;
  const std::vector<std::uint64_t> chunksizes = {
      1, 2, 3, 5, 17, 64, piecesize, piecesize + 1, 200, 4096, scanoptions{}.chunkbytes};
  testsupport::scratchdir dir;
  const std::string logpath = dir.file("WCUUCP.LOG");
  unsigned pairing = 0;
  for (std::uint32_t seed = 1; seed <= logs; ++seed) {
    logmaker maker(seed);
    testsupport::writefile(logpath, maker.make());
    const std::vector<eventtime>& stamps = maker.stamps();
    const eventtime middle = stamps.empty() ? 0 : stamps[stamps.size() / 2];
    for (const eventtime lastevent : {eventtime{0}, middle, std::numeric_limits<eventtime>::max()}) {
      const std::string want = scanned(logpath, lastevent, {1, wholelog});
      for (std::size_t i = 0; i < chunksizes.size(); ++i) {
        const unsigned threads = 1 + static_cast<unsigned>(i + pairing) % mostthreads;
        ASSERT_EQ(scanned(logpath, lastevent, {threads, chunksizes[i]}), want)
            << "log " << seed << ", lastevent " << lastevent << ", " << threads << " threads, chunks of "
            << chunksizes[i] << " bytes";
      }
      ++pairing;
    }
  }
}

}  // namespace
