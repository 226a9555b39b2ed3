// Fuzz target: the gateway's log WCUUCP.LOG, scanned over a fixed small
// conference table, and the report printed after it.
//
// Input: a flags byte, then (bit 0) up to four bytes of conftaly.his, then
// the log.  Flags: bit 0 a history file (else none), bits 1-2 the sort mode
// (0 and 1 alphabetical, 2 by number, 3 by activity), bit 3 -l, bit 4 -c,
// bit 5 two bytes more in a four-byte history file, which no store may touch.
#include "report/logscan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzsupport.h"
#include "history/history.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "report/conftable.h"
#include "report/reportwriter.h"
#include "report/state.h"
#include "tablecheck.h"

namespace {

constexpr const char* histname = "conftaly.his";
constexpr std::int16_t emailconf = 1;

using entrykey = std::tuple<std::int32_t, std::string, std::string>;

std::vector<entrykey> keys(const conftable& table) {
  std::vector<entrykey> all;
  for (const confrec& entry : table.all()) all.emplace_back(entry.number, entry.newsgroup, entry.confname);
  return all;
}

// What readhist gives for these bytes: up to four, little-endian.
eventtime storedvalue(std::string_view bytes) {
  eventtime value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, bytes.size()); ++i) {
    value |= static_cast<eventtime>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

// The table after printtable: the same entries, in order of the sort mode,
// entries with equal keys in list-file order.
void checkprinted(const std::vector<entrykey>& loaded) {
  std::vector<entrykey> printed = keys(run.table);
  std::vector<entrykey> a = loaded;
  std::vector<entrykey> b = printed;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  FUZZ_CHECK(a == b);
  // Newsgroup names of the fixed table are distinct: they tell the list-file order.
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < loaded.size(); ++i) position[std::get<1>(loaded[i])] = i;
  const auto compare = run.opts.sortmode == 3 ? cmpactivity : cmpconf;
  const auto rows = run.table.all();
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const int order = compare(rows[i], rows[i + 1]);
    FUZZ_CHECK(order <= 0);
    if (order == 0) FUZZ_CHECK(position[rows[i].newsgroup] < position[rows[i + 1].newsgroup]);
  }
}

// Every line of the log taken as a start line piece: a stamp gives 1980 or
// later, or 0.
void checkstamps(std::string_view log) {
  while (!log.empty()) {
    const std::size_t end = std::min(log.find('\n'), std::min(log.size(), piecesize));
    const std::size_t take = std::min(end + 1, log.size());
    const eventtime time = parsestamp(log.substr(0, take));
    FUZZ_CHECK(time == 0 || time >= fuzz::earliestevent());
    log.remove_prefix(take);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::initialize(argc, argv);
  console::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz::enterscratch()) {
    fuzz::writeboard("board");
    fuzz::writefile("conftaly.dir", fuzz::dirfile("board"));
  }
  std::string_view input = fuzz::text(data, size);
  const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  input.remove_prefix(std::min<std::size_t>(1, input.size()));
  std::optional<std::string> history;
  if ((flags & 1) != 0) {
    history = std::string(input.substr(0, 4));
    input.remove_prefix(history->size());
    if ((flags & 0x20) != 0 && history->size() == 4) *history += "\x1a\r";
    fuzz::writefile(histname, *history);
  } else {
    fuzz::removefile(histname);
  }
  fuzz::writefile("board/WCUUCP.LOG", input);
  const eventtime before = history ? storedvalue(*history) : 0;

  const unsigned sort = (flags >> 1) & 3;
  run.opts.sortmode = static_cast<std::int16_t>(sort == 0 ? 1 : sort);
  run.opts.localnames = (flags & 0x08) != 0;
  if ((flags & 0x10) != 0) run.opts.colours = {"@02@", "@07@", "@03@", "@05@"};

  FUZZ_CHECK(!fuzz::untilend([] { FUZZ_CHECK(loadconf(emailconf)); }));
  fuzz::checktable(run.table);
  FUZZ_CHECK(run.table.count == fuzz::boardgroups + 1);
  const std::vector<entrykey> loaded = keys(run.table);

  int result = -1;
  const std::optional<int> ended = fuzz::untilend([&] { result = scanlog(); });
  const std::optional<std::string> after = fuzz::readfile(histname);
  if (ended) {
    // Only a log that ends inside a run ends the scan, and then the history
    // file must not move past the runs that were never reported.
    FUZZ_CHECK(*ended == err::logprocess);
    FUZZ_CHECK(after == history);
  } else {
    FUZZ_CHECK(result == 0 || result == err::noevents);
    FUZZ_CHECK(after && after->size() >= 4);
    FUZZ_CHECK(storedvalue(*after) == run.lastevent);
    if (history && history->size() > 4) FUZZ_CHECK(after->substr(4) == history->substr(4));
    if (result == err::noevents) {
      FUZZ_CHECK(run.lastevent == before);
    } else {
      FUZZ_CHECK(run.lastevent > before && run.lastevent >= fuzz::earliestevent());
    }
  }
  // The scan changes the counters and nothing else.
  FUZZ_CHECK(keys(run.table) == loaded);
  if (!ended && result == 0) {
    FUZZ_CHECK(!fuzz::untilend(printtable));
    checkprinted(loaded);
  }
  checkstamps(input);
  // Fresh for the next input; the first one finds the state as the program starts.
  run = runstate{};
  return 0;
}
