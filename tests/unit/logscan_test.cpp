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

#include "platform/fault.h"
#include "report/conftable.h"
#include "report/logfacts.h"
#include "unitsupport.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

using unit_support::tz_pin;

struct stamp_case {
  std::string piece;
  event_time want;  // 0: no time
};

// Each stamp read alone and through one memo of the days, as a scan's
// thread reads them one after another.
void check_stamps(const char* zone, const std::vector<stamp_case>& cases) {
  tz_pin pin(zone);
  local_day_memo days;
  for (const stamp_case& c : cases) {
    EXPECT_EQ(parse_stamp(c.piece), c.want) << zone << ": \"" << c.piece << '"';
    EXPECT_EQ(parse_stamp(c.piece, &days), c.want) << zone << ", memo: \"" << c.piece << '"';
  }
}

TEST(ParseStamp, Utc) {
  const std::string start = "wcUUCP Starting Export ";
  check_stamps("UTC0", {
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
  check_stamps("EST5EDT,M4.1.0,M10.5.0", {
                                             {"wcUUCP Starting Import 10:15 pm 07/04/96\n", 836532900},
                                             {"wcUUCP Starting Import 10:15 pm 03/14/94\n", 763701300},
                                             {"wcUUCP Starting Export  2:30 am 04/07/96\n", 828858600},
                                         });
  tz_pin pin("EST5EDT,M4.1.0,M10.5.0");
  EXPECT_EQ(date_text(parse_stamp("wcUUCP Starting Import 10:15 pm 07/04/96\n")), "Thu Jul 04 22:15:00 1996\n");
}

// Everything a scan tells the report, one line each, in the order told.
class recorded_report final : public scan_report {
 public:
  void header(event_time since) override { told << "header " << since << '\n'; }
  void number_not_found(std::string_view number) override { told << "number [" << number << "]\n"; }
  void name_not_found(std::string_view name) override { told << "name [" << name << "]\n"; }
  void no_kind(event_time last_event) override { told << "nokind " << last_event << '\n'; }

  std::ostringstream told;
};

conf_rec conference(std::int32_t number, std::string_view name, std::int64_t exported = 0, std::int64_t imported = 0) {
  conf_rec entry;
  entry.number = number;
  entry.exported = exported;
  entry.imported = imported;
  const std::string field = unit_support::padded(name);
  std::memcpy(entry.conf_name, field.data(), name_width);
  std::memcpy(entry.newsgroup, field.data(), name_width);
  return entry;
}

// A number held twice (the first entry takes its counts), names that begin
// alike, and counters near the ends of their range, whose saturated sums
// show credits taken out of log order.
conf_table small_table() {
  constexpr std::int64_t near_limit = std::numeric_limits<std::int64_t>::max() - 8;
  return conf_table({conference(0, "Main Board"), conference(3, "Ham Radio"), conference(12, "Book Talk"),
                     conference(15, "Testing", near_limit, -near_limit), conference(3, "Ham Radio Antennas"),
                     conference(21, "Forth Programming")});
}

// A random log of the texts the scanner knows, in their places and out of
// them: runs of each kind with and without their last lines, stamps that
// repeat, go back or do not convert, counts and numbers at the edges of 32
// and 64 bits, names and numbers the table lacks, keywords pushed past or
// across the end of a line's first piece, several texts in one line, zero
// bytes, CR LF and LF, at times a Ctrl-Z.
class log_maker {
 public:
  explicit log_maker(std::uint32_t seed) : rng_(seed) {}

  std::string make() {
    minutes_ = static_cast<int>(pick(3 * days_a_year)) * minutes_a_day;
    const std::size_t runs = 3 + pick(9);
    for (std::size_t run = 0; run < runs; ++run) {
      const std::string_view kind = one_of({"Export", "Export", "Import", "Import", "Poll", "Export Import"});
      const bool exporting = kind.starts_with("Export");
      // Most start lines are left whole: a stamp that cannot be read ends the scan.
      put(joined({"wcUUCP Starting ", kind, " ", stamp()}), rarely);
      for (std::size_t line = pick(6); line > 0; --line) {
        if (kind == "Poll" || chance(30)) {
          put(any_text());
        } else {
          put(exporting ? export_line() : import_line());
        }
      }
      // A run without its last line runs on into the next.
      if (kind != "Poll" && chance(85)) put(exporting ? "!!! End Of File" : "Import Rate: 3 per minute");
      if (chance(30)) put(any_text());
    }
    // Later rather than sooner, so that the runs before it are read.
    if (chance(25)) log_.insert(log_.size() / 2 + pick(log_.size() / 2 + 1), 1, ctrlz);
    if (chance(20)) {
      while (!log_.empty() && (log_.back() == '\n' || log_.back() == '\r')) log_.pop_back();
    }
    return log_;
  }

  // The stamps of the start lines that convert, as written, in log order.
  const std::vector<event_time>& stamps() const { return stamps_; }

 private:
  static constexpr int minutes_a_day = 24 * 60;
  static constexpr int days_a_month = 28;  // every month has them
  static constexpr int days_a_year = 12 * days_a_month;
  static constexpr int first_year = 94;
  static constexpr char ctrlz = '\x1a';

  std::size_t pick(std::size_t n) { return rng_() % n; }
  bool chance(unsigned percent) { return rng_() % 100 < percent; }
  std::string_view one_of(std::initializer_list<std::string_view> texts) { return texts.begin()[pick(texts.size())]; }

  // The parts in order; each part is made in order too, as the generator's
  // draws must come in one order for every compiler.
  static std::string joined(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (const std::string_view part : parts) all += part;
    return all;
  }

  // 0 to 99 in two digits.
  static std::string two_digits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  }

  // Mostly later than the stamp before; at times the same minute, earlier,
  // in another form, or not converting at all.
  std::string stamp() {
    if (chance(2)) return std::string(one_of({"10:15 pm 01/00/80", "10:15 pm 03/14/1994", "at no time"}));
    if (chance(3)) return std::string(one_of({"12:05 PM 07/04/05", "1:05 pm 03/14/94", "10:15pm 3/4/94"}));
    minutes_ += chance(10) ? 0 : chance(10) ? -90 : 1 + static_cast<int>(pick(600));
    minutes_ = std::max(minutes_, 0);
    const int day = minutes_ / minutes_a_day;
    const int hour = minutes_ % minutes_a_day / 60;
    const int clock_hour = hour % 12 == 0 ? 12 : hour % 12;
    std::string clock = two_digits(clock_hour);
    if (clock[0] == '0' && chance(50)) clock[0] = ' ';
    const std::string text = joined({clock, ":", two_digits(minutes_ % 60), hour < 12 ? " am " : " pm ",
                                     two_digits(1 + day / days_a_month % 12), "/", two_digits(1 + day % days_a_month),
                                     "/", two_digits(first_year + day / days_a_year)});
    if (const event_time time = parse_stamp(joined({"wcUUCP Starting Export ", text}))) stamps_.push_back(time);
    return text;
  }

  // Half the values are the usual ones, half are at the edges.
  std::string_view usual_or_odd(std::initializer_list<std::string_view> usual,
                                std::initializer_list<std::string_view> odd) {
    return chance(50) ? one_of(usual) : one_of(odd);
  }

  std::string count() {
    return std::string(usual_or_odd(
        {"4", "12", "1", "27"},
        {"0", "-3", "+5", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9223372036854775807",
         "-9223372036854775808", "9223372036854775808", "99999999999999999999", "many"}));
  }

  std::string export_line() {
    const std::string_view number(usual_or_odd(
        {"3", "12", "15", "21", "0"}, {"0003", "99", "70000", "-1", "4294967299", "99999999999999999999", "none"}));
    switch (pick(6)) {
      case 0: return joined({"(", number, ") Exported: ", count()});  // the first "(" counts
      case 1: return joined({"Exported: ", count(), " messages for conference"});
      default: return joined({"Exported: ", count(), " messages for conference (", number, ")"});
    }
  }

  std::string import_line() {
    const std::string_view name(usual_or_odd({"Ham Radio", "I-Ham Radio", "Ham Radio Antennas", "Book Talk", "Testing"},
                                             {"Ham", "Forth Programming and more", "Unknown Group", "I-", ""}));
    // The character after "Imported" and the one after the colon go unseen.
    return joined({one_of({"*** Imported ", "*** Imported ", "*** Imported\t", "*** Imported"}), count(),
                   " messages into ", one_of({"conference: ", "conference: ", "conference:", "the conference: "}),
                   name});
  }

  std::string any_text() {
    switch (pick(12)) {
      case 0: return joined({"wcUUCP Starting ", one_of({"Export ", "Import ", ""}), stamp()});
      case 1: return export_line();
      case 2: return import_line();
      default:
        return std::string(one_of(
            {"!!! End Of File", "Import Rate: 3 per minute", "Polling uunet (9600 baud)", "Export", "Import", ""}));
    }
  }

  // How often a line is dressed: put behind a long prefix, joined by
  // another text, given a zero byte.
  static constexpr unsigned often = 15;
  static constexpr unsigned rarely = 3;

  void put(std::string line, unsigned dressed = often) {
    constexpr std::size_t longest_prefix = 2 * piece_size;
    if (chance(dressed)) line.insert(0, unit_support::pattern(1 + pick(longest_prefix)));
    if (chance(dressed * 2 / 3)) line += joined({" ", any_text()});
    if (chance(dressed / 3)) line.insert(pick(line.size() + 1), 1, '\0');
    log_ += line;
    log_ += chance(50) ? "\r\n" : "\n";
  }

  std::mt19937 rng_;
  std::string log_;
  std::vector<event_time> stamps_;
  int minutes_ = 0;  // since the first day of the first year
};

// What a scan tells, gives and credits, as text.
std::string scanned(const std::string& log_path, event_time last_event, const scan_options& options) {
  conf_table table = small_table();
  recorded_report report;
  const scan_result result = scan_log(log_path, table, report, last_event, options);
  std::ostringstream all;
  all << report.told.str() << "status " << static_cast<int>(result.status) << " lastevent " << result.last_event
      << " stalledat " << result.stalled_at << " log " << result.log_path << '\n';
  for (const dos::fault& cause : result.causes) all << "cause " << cause.path << ' ' << cause.error << '\n';
  for (const conf_rec& entry : table.entries()) {
    all << "conference " << entry.number << ' ' << entry.exported << ' ' << entry.imported << '\n';
  }
  for (const day_traffic& day : result.days) {
    all << "day " << day.local_day << ' ' << day.from.value_or(0) << ' ' << day.to << ' ' << day.export_runs << ' '
        << day.import_runs << '\n';
    for (const entry_traffic& counts : day.counts) {
      all << "  entry " << counts.entry << ' ' << counts.exported << ' ' << counts.imported << '\n';
    }
  }
  return all.str();
}

// Whether the test runs under valgrind, whose threads take turns slowly.
bool under_valgrind() {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Any number of threads, any size of chunk and block and any maps of the
// log's blocks: the same report, result, counts and ledger's days as one thread
// reading the whole log as one chunk through the plain maps; and the
// report the same with the ledger's days as without.  Each scan pairs
// a chunk size with a thread count that moves on from log to log, so that
// every pair comes up over the logs; under valgrind one log does, each size
// with three thread counts.
TEST(LogScan, ThreadsAndChunksChangeNothing) {
  tz_pin pin("EST5EDT,M4.1.0,M10.5.0");
  constexpr std::uint64_t whole_log = std::uint64_t{1} << 40;
  constexpr unsigned most_threads = 8;
  const std::uint32_t logs = under_valgrind() ? 1 : 8;
  const std::vector<std::uint64_t> chunk_sizes = {
      1, 2, 3, 5, 17, 64, piece_size, piece_size + 1, 200, 4096, scan_options{}.chunk_bytes};
  // Blocks shorter than a piece too, so that one is put together from several.
  const std::vector<std::size_t> block_sizes = {dos::read_block, scan_block_bytes(max_scan_threads), 200, 64, 7};
  test_support::scratch_dir dir;
  const std::string log_path = dir.file("WCUUCP.LOG");
  unsigned pairing = 0;
  for (std::uint32_t seed = 1; seed <= logs; ++seed) {
    log_maker maker(seed);
    test_support::write_file(log_path, maker.make());
    const std::vector<event_time>& stamps = maker.stamps();
    const event_time middle = stamps.empty() ? 0 : stamps[stamps.size() / 2];
    for (const event_time last_event : {event_time{0}, middle, std::numeric_limits<event_time>::max()}) {
      // The ledger's days from elsewhere in the log than the report.
      const std::optional<event_time> ledger_after =
          last_event == 0 ? std::optional<event_time>(middle) : std::optional<event_time>(event_time{0});
      const std::string want = scanned(log_path, last_event,
                                       {.threads = 1,
                                        .chunk_bytes = whole_log,
                                        .ledger_after = ledger_after,
                                        .maps = dos::map_code::plain,
                                        .names = name_lookup::one_by_one});
      const std::string plain = scanned(log_path, last_event,
                                        {.threads = 1,
                                         .chunk_bytes = whole_log,
                                         .ledger_after = {},
                                         .maps = dos::map_code::plain,
                                         .names = name_lookup::one_by_one});
      ASSERT_EQ(want.substr(0, plain.size()), plain) << "log " << seed << ", lastevent " << last_event;
      for (std::size_t i = 0; i < chunk_sizes.size(); ++i) {
        const unsigned threads = 1 + static_cast<unsigned>(i + pairing) % most_threads;
        const std::size_t block_bytes = block_sizes[(i + pairing) % block_sizes.size()];
        for (const dos::map_code maps : {dos::map_code::fast, dos::map_code::sse2, dos::map_code::plain}) {
          // The names looked up together too, in turn.
          const name_lookup names = (i + pairing) % 2 == 0 ? name_lookup::together : name_lookup::one_by_one;
          ASSERT_EQ(scanned(log_path, last_event,
                            {.threads = threads,
                             .chunk_bytes = chunk_sizes[i],
                             .block_bytes = block_bytes,
                             .ledger_after = ledger_after,
                             .maps = maps,
                             .names = names}),
                    want)
              << "log " << seed << ", lastevent " << last_event << ", " << threads << " threads, chunks of "
              << chunk_sizes[i] << " bytes, blocks of " << block_bytes << ", maps " << static_cast<int>(maps)
              << ", names " << static_cast<int>(names);
        }
      }
      ++pairing;
    }
  }
}

// The names looked up together, over and over as many as are kept waiting
// and across chunks: start lines that hold a count line (no line of their
// run), names found, names not found, counts beyond 32 bits and beyond any
// counter; the same as each looked up as it is met.
TEST(LogScan, NamesTogetherAsOneByOne) {
  tz_pin pin("UTC0");
  std::string log;
  const std::vector<std::string_view> names = {"Ham Radio", "I-Book Talk", "Nowhere", "Ham", "Testing  "};
  const std::vector<std::string_view> counts = {"4", "4294967296", "99999999999999999999", "-2"};
  for (int run = 0; run < 40; ++run) {
    log += "wcUUCP Starting Import 10:" + std::to_string(10 + run) + " pm 03/14/94";
    if (run % 3 == 0) log += " *** Imported 9 messages into conference: Ham Radio";
    log += "\r\n";
    for (int line = 0; line < run % 7 * 3; ++line) {
      log += "*** Imported " + std::string(counts[(run + line) % counts.size()]) +
             " messages into conference: " + std::string(names[(run * 3 + line) % names.size()]) + "\r\n";
    }
    log += "Import Rate: 3 per minute\r\n";
  }
  test_support::scratch_dir dir;
  const std::string log_path = dir.file("WCUUCP.LOG");
  test_support::write_file(log_path, log);
  scan_options options;
  options.names = name_lookup::one_by_one;
  const std::string want = scanned(log_path, 0, options);
  ASSERT_NE(want.find("Nowhere"), std::string::npos);
  for (const std::uint64_t chunk_bytes : {std::uint64_t{300}, std::uint64_t{4096}, scan_options{}.chunk_bytes}) {
    options = {.threads = 3, .chunk_bytes = chunk_bytes, .ledger_after = {}, .names = name_lookup::together};
    EXPECT_EQ(scanned(log_path, 0, options), want) << "chunks of " << chunk_bytes;
  }
}

}  // namespace
