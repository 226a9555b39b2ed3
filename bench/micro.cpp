// Micro-benchmarks: the line-piece readers over a gateway log, and the
// conference table's two finders (and plain linear searches beside them) on
// small and full tables, with names of the three shapes a board may have.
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
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/piecereader.h"
#include "platform/readfile.h"
#include "platform/textreader.h"
#include "report/conftable.h"
#include "tests/support/plainfinders.h"

namespace {

// The piece size the log scanner reads with.
constexpr std::size_t piece_chars = 95;
constexpr int email_conf = 1;
// Enough different queries that a hit is not always the same cached entry.
constexpr std::size_t query_count = 4096;

std::string log_path;

// Runs `pieces(path)`, which gives the number of pieces it read (-1: the log
// would not open), over the log once per iteration.
template <typename reading>
void over_the_log(benchmark::State& state, reading pieces) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(log_path, ec);
  if (log_path.empty() || ec) {
    state.SkipWithError("no log file given");
    return;
  }
  std::int64_t total = 0;
  for (auto _ : state) {
    const std::int64_t read = pieces(log_path);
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
void reader_bench(benchmark::State& state) {
  over_the_log(state, [](const std::string& path) -> std::int64_t {
    dos::text_reader reader;
    if (!reader.open(path)) return -1;
    std::int64_t pieces = 0;
    for (std::string_view piece = reader.read_piece(piece_chars); !piece.empty();
         piece = reader.read_piece(piece_chars)) {
      benchmark::DoNotOptimize(piece.data());
      ++pieces;
    }
    return pieces;
  });
}

// The pieces that may hold one of the log scanner's texts, on one thread;
// with no texts, every piece.
void piece_reader_bench(benchmark::State& state, bool every_piece) {
  over_the_log(state, [every_piece](const std::string& path) -> std::int64_t {
    static constexpr std::string_view scanner_texts[] = {
        "wcUUCP Starting", "Export", "Import", "!!! End Of File", "Exported:", "Import Rate", "*** Imported"};
    const dos::opened_file file = dos::open_read(path);
    if (!file.fd.is_open()) return -1;
    const dos::text_set texts(every_piece ? std::span<const std::string_view>() : std::span(scanner_texts));
    dos::piece_reader reader(file.fd.get(), texts, piece_chars);
    std::int64_t pieces = 0;
    std::string_view piece;
    while (reader.next(piece)) {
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

constexpr std::string_view topic_words[] = {"Amateur", "Astronomy", "Books",    "Chess",   "Cooking", "Computing",
                                            "Drama",   "Forth",     "History",  "Jazz",    "Modems",  "Music",
                                            "Pascal",  "Radio",     "Railways", "Sailing", "Space",   "Unix"};

enum class naming { words, shared_ends, last_digits };

// No name begins another, as on the generated boards: "Word Word 00042";
// names alike in length and in their first and last eight bytes, "Region
// 00042 Echo Mail"; names that differ only at their end, "... Area 00042".
std::string entry_name(prng& r, naming shape, std::int32_t number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(number));
  switch (shape) {
    case naming::shared_ends: return std::string("Region ") + digits + " Echo Mail";
    case naming::last_digits: return std::string("Regional Echo Mail Area ") + digits;
    case naming::words: break;
  }
  std::string name(topic_words[r.below(std::size(topic_words))]);
  name += ' ';
  name += topic_words[r.below(std::size(topic_words))];
  return name + " " + digits;
}

void set_name(char (&field)[name_width + 1], std::string_view name) {
  std::size_t i = 0;
  for (; i < name_width && i < name.size(); ++i) field[i] = name[i];
  for (; i < name_width; ++i) field[i] = ' ';
  field[name_width] = '\0';
}

// A loaded table of `count` entries as load_conf leaves it: the newsgroup
// entries for conferences 2..count, then the e-mail entry; and the names
// as the log writes them (blanks dropped), in table order.
struct test_table {
  conf_table table;
  std::vector<std::string> names;
};

test_table build_table(std::int16_t count, naming shape) {
  prng r;
  std::vector<std::string> names;
  std::vector<conf_rec> entries(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    conf_rec& entry = entries[static_cast<std::size_t>(i)];
    const bool email = i == count - 1;
    entry.number = email ? email_conf : i + 2;
    names.push_back(email ? std::string("E-Mail") : entry_name(r, shape, entry.number));
    set_name(entry.newsgroup, "news.group");
    set_name(entry.conf_name, names.back());
  }
  return {conf_table(std::move(entries)), std::move(names)};
}

using number_finder = const conf_rec* (*)(conf_table&, std::int64_t);
using name_finder = const conf_rec* (*)(conf_table&, std::string_view);

void number_bench(benchmark::State& state, number_finder find, std::int16_t count, bool hits) {
  test_table t = build_table(count, naming::words);
  prng r;
  std::vector<std::int64_t> queries;
  for (std::size_t i = 0; i < query_count; ++i) {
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
    benchmark::DoNotOptimize(find(t.table, queries[next]));
    next = (next + 1) % query_count;
  }
  state.SetItemsProcessed(state.iterations());
}

void name_bench(benchmark::State& state, name_finder find, std::int16_t count, naming shape, bool hits) {
  test_table t = build_table(count, shape);
  const std::vector<std::string>& names = t.names;
  prng r;
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < query_count; ++i) {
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
    benchmark::DoNotOptimize(find(t.table, queries[next]));
    next = (next + 1) % query_count;
  }
  state.SetItemsProcessed(state.iterations());
}

void register_all() {
  benchmark::RegisterBenchmark("readpiece95", reader_bench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pieces95/keyed", piece_reader_bench, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("pieces95/every", piece_reader_bench, true)->Unit(benchmark::kMillisecond);
  struct finder {
    const char* name;
    number_finder by_number;
    name_finder by_name;
  };
  // The plain scans from the table's start, for scale.
  const finder finders[] = {
      {"table", [](conf_table& t, std::int64_t n) -> const conf_rec* { return t.find_by_number(n); },
       [](conf_table& t, std::string_view name) -> const conf_rec* { return t.find_by_name(name); }},
      {"linear", [](conf_table& t, std::int64_t n) { return plain::find_by_number(t.entries(), n); },
       [](conf_table& t, std::string_view name) { return plain::find_by_name(t.entries(), name); }}};
  const std::pair<const char*, naming> namings[] = {
      {"words", naming::words}, {"sharedends", naming::shared_ends}, {"lastdigits", naming::last_digits}};
  for (const finder& f : finders) {
    for (const std::int16_t count : {std::int16_t{10}, std::int16_t{32766}}) {
      for (const bool hits : {true, false}) {
        const std::string tail = std::string("/") + f.name + "/" + std::to_string(count) + (hits ? "/hit" : "/miss");
        benchmark::RegisterBenchmark(("findbynumber" + tail).c_str(), number_bench, f.by_number, count, hits);
        for (const auto& [label, shape] : namings) {
          benchmark::RegisterBenchmark(("findbyname/" + std::string(label) + tail).c_str(), name_bench, f.by_name,
                                       count, shape, hits);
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
  if (argc == 2) log_path = argv[1];
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
