// Micro-benchmarks: the line-piece reader over a gateway log, and the two
// conference finders (indexed and plain linear) on small and full tables.
//
//   microbench [benchmark options] [LOG]
//
// Without LOG the reader benchmark is skipped.  The log should already be
// in the page cache (run-bench.sh reads it once beforehand), so the figure
// is the reader's own cost and not the disk's.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dosfile.h"
#include "platform/markedreader.h"
#include "report/finders.h"
#include "report/state.h"

namespace {

// The piece size the log scanner reads with.
constexpr std::size_t piecechars = 95;
constexpr int emailconf = 1;
// Enough different queries that a hit is not always the same cached entry.
constexpr std::size_t querycount = 4096;

std::string logpath;

// Runs `pieces(path)`, which gives the number of pieces it read (-1: the log
// would not open), over the log once per iteration.
template <typename reading>
void overthelog(benchmark::State& state, reading pieces) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(logpath, ec);
  if (logpath.empty() || ec) {
    state.SkipWithError("no log file given");
    return;
  }
  std::int64_t total = 0;
  for (auto _ : state) {
    const std::int64_t read = pieces(logpath);
    if (read < 0) {
      state.SkipWithError("cannot open the log");
      return;
    }
    total += read;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["pieces"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

// Every piece, by the plain text reader.
void readerbench(benchmark::State& state) {
  overthelog(state, [](const std::string& path) -> std::int64_t {
    dos::textreader reader;
    if (!reader.open(path)) return -1;
    std::int64_t pieces = 0;
    for (std::string_view piece = reader.readpiece(piecechars); !piece.empty(); piece = reader.readpiece(piecechars)) {
      benchmark::DoNotOptimize(piece.data());
      ++pieces;
    }
    return pieces;
  });
}

// The pieces holding a key byte of the log scanner, cut a block ahead.
void markedreaderbench(benchmark::State& state) {
  overthelog(state, [](const std::string& path) -> std::int64_t {
    dos::markedreader reader;
    if (!reader.open(path, "EIU", piecechars)) return -1;
    std::int64_t pieces = 0;
    std::string_view piece;
    dos::bytemarks marks;
    while (reader.next(piece, marks)) {
      benchmark::DoNotOptimize(piece.data());
      ++pieces;
    }
    return pieces;
  });
}

// A small deterministic generator, so every run asks the same questions.
struct prng {
  std::uint64_t state = 20240601;
  std::uint32_t below(std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

constexpr std::string_view topicwords[] = {"Amateur", "Astronomy", "Books",    "Chess",   "Cooking", "Computing",
                                           "Drama",   "Forth",     "History",  "Jazz",    "Modems",  "Music",
                                           "Pascal",  "Radio",     "Railways", "Sailing", "Space",   "Unix"};

// "Word Word 00042": no name begins another, as on the generated boards.
std::string entryname(prng& r, std::int32_t number) {
  std::string name(topicwords[r.below(std::size(topicwords))]);
  name += ' ';
  name += topicwords[r.below(std::size(topicwords))];
  char digits[8];
  std::snprintf(digits, sizeof digits, " %05d", static_cast<int>(number));
  return name + digits;
}

void setname(char (&field)[namewidth + 1], std::string_view name) {
  std::size_t i = 0;
  for (; i < namewidth && i < name.size(); ++i) field[i] = name[i];
  for (; i < namewidth; ++i) field[i] = ' ';
  field[namewidth] = '\0';
}

// A loaded table of `count` entries as loadconf leaves it: the newsgroup
// entries for conferences 2..count, then the e-mail entry.  Gives the
// names as the log writes them (blanks dropped), in table order.
std::vector<std::string> buildtable(std::int16_t count) {
  prng r;
  std::vector<std::string> names;
  run.table.entries = std::make_unique<confrec[]>(static_cast<std::size_t>(count));
  run.table.count = count;
  for (std::int16_t i = 0; i < count; ++i) {
    confrec& entry = run.table.entries[static_cast<std::size_t>(i)];
    const bool email = i == count - 1;
    entry.number = email ? emailconf : i + 2;
    names.push_back(email ? std::string("E-Mail") : entryname(r, entry.number));
    setname(entry.newsgroup, "news.group");
    setname(entry.confname, names.back());
  }
  indextable();
  return names;
}

using numberfinder = confrec* (*)(std::int64_t);
using namefinder = confrec* (*)(std::string_view);

void numberbench(benchmark::State& state, numberfinder find, std::int16_t count, bool hits) {
  buildtable(count);
  prng r;
  std::vector<std::int64_t> queries;
  for (std::size_t i = 0; i < querycount; ++i) {
    if (hits) {
      queries.push_back(1 + r.below(static_cast<std::uint32_t>(count)));
    } else if (r.below(2) == 0 || count + 1 >= 32767) {
      // Conference 0 or a number beyond the 16-bit range, as in the log.
      queries.push_back(r.below(2) == 0 ? 0 : 32768 + r.below(60000));
    } else {
      queries.push_back(count + 1 + r.below(static_cast<std::uint32_t>(32767 - count)));
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(queries[next]));
    next = (next + 1) % querycount;
  }
  state.SetItemsProcessed(state.iterations());
}

void namebench(benchmark::State& state, namefinder find, std::int16_t count, bool hits) {
  const std::vector<std::string> names = buildtable(count);
  prng r;
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < querycount; ++i) {
    std::string name = names[r.below(static_cast<std::uint32_t>(names.size()))];
    if (!hits) {
      // Names the table does not hold: one it never had, one that differs
      // in case only, the main board that no newsgroup feeds.
      const std::uint32_t pick = r.below(3);
      if (pick == 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(r.below(100000)));
        name = std::string("Lost Conference ") + digits;
      } else if (pick == 1) {
        for (char& c : name) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
      } else {
        name = "Main Board";
      }
    }
    // As the scanner hands it over: an "I-" now and then, the line end kept.
    queries.push_back((r.below(5) == 0 ? "I-" : "") + name + "\n");
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(queries[next]));
    next = (next + 1) % querycount;
  }
  state.SetItemsProcessed(state.iterations());
}

void registerall() {
  benchmark::RegisterBenchmark("readpiece95", readerbench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("markedpieces95", markedreaderbench)->Unit(benchmark::kMillisecond);
  struct finder {
    const char* name;
    numberfinder bynumber;
    namefinder byname;
  };
  const finder finders[] = {{"indexed", findbynumber, findbyname}, {"linear", findbynumberlinear, findbynamelinear}};
  for (const bool bynumber : {true, false}) {
    for (const finder& f : finders) {
      for (const std::int16_t count : {std::int16_t{10}, std::int16_t{32766}}) {
        for (const bool hits : {true, false}) {
          const std::string name = std::string(bynumber ? "findbynumber/" : "findbyname/") + f.name + "/" +
                                   std::to_string(count) + (hits ? "/hit" : "/miss");
          if (bynumber) {
            benchmark::RegisterBenchmark(name.c_str(), numberbench, f.bynumber, count, hits);
          } else {
            benchmark::RegisterBenchmark(name.c_str(), namebench, f.byname, count, hits);
          }
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // What the library did not take is the log path.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: microbench [benchmark options] [LOG]\n");
    return 2;
  }
  if (argc == 2) logpath = argv[1];
  registerall();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
