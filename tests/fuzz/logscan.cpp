// Fuzz target: the gateway's log WCUUCP.LOG, scanned over a fixed small
// conference table, and the report printed after it.
//
// Input: a flags byte, then (bit 0) up to four bytes of conftaly.his, then
// the log.  Flags: bit 0 a history file (else none), bits 1-2 the sort mode
// (0 and 1 alphabetical, 2 by number, 3 by activity), bit 3 -l, bit 4 -c,
// bit 5 two bytes more in a four-byte history file, which no store may touch.
// Every input is scanned twice: the second time with the counts credited
// late, as for a big table, which must print, credit and store the same.
#include "report/logscan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fuzzsupport.h"
#include "history/history.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/numtext.h"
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

using entrycounts = std::tuple<std::int32_t, std::int64_t, std::int64_t, std::string, std::string>;

std::vector<entrycounts> counts(const conftable& table) {
  std::vector<entrycounts> all;
  for (const confrec& entry : table.all()) {
    all.emplace_back(entry.number, entry.exported, entry.imported, entry.newsgroup, entry.confname);
  }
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

// One row of the printed table: "  %5d " after the row number's prefix,
// then the name after the data prefix, then the two counts, each after its
// prefix; none when the row has another shape.
struct printedrow {
  long number = 0;
  std::string name;
  long long exported = 0;
  long long imported = 0;
};

bool literal(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

bool number(std::string_view& text, long long& value) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  const numtext n = readnumber(text);
  if (!n.hasdigits || !n.fits) return false;
  value = n.value;
  text.remove_prefix(n.end);
  return true;
}

std::optional<printedrow> parserow(std::string_view line) {
  const colourset& c = run.opts.colours;
  printedrow row;
  long long value = 0;
  if (!literal(line, c.rownum) || !literal(line, "  ") || !number(line, value) || !literal(line, " ") ||
      !literal(line, c.data) || line.size() < namewidth) {
    return std::nullopt;
  }
  row.number = static_cast<long>(value);
  row.name = line.substr(0, namewidth);
  line.remove_prefix(namewidth);
  if (!literal(line, c.data) || !number(line, row.exported) || !literal(line, " ")) return std::nullopt;
  const std::string_view importprefix = line.substr(0, std::strlen(c.dim));
  line.remove_prefix(importprefix.size());
  if (!number(line, row.imported) || !line.empty()) return std::nullopt;
  if (importprefix != (row.imported == 0 ? c.dim : c.data)) return std::nullopt;
  return row;
}

// The printed table: the head, the dash line and one row per entry, each
// entry once with its own counts, in the order of the sort mode, entries
// with equal keys in list-file order.  The table itself is left as it was.
void checkprinted(const std::vector<entrycounts>& before, std::string_view report) {
  FUZZ_CHECK(counts(run.table) == before);
  std::vector<std::string_view> lines;
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    FUZZ_CHECK(end != std::string_view::npos);
    lines.push_back(report.substr(0, end));
    report.remove_prefix(end + 1);
  }
  const auto entries = run.table.all();
  FUZZ_CHECK(lines.size() == entries.size() + 2);
  // The one order the rules allow: by the sort mode's key, equal keys in
  // list-file order.
  const auto compare = run.opts.sortmode == 3 ? cmpactivity : cmpconf;
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare(entries[a], entries[b]) < 0; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::optional<printedrow> row = parserow(lines[i + 2]);
    FUZZ_CHECK(row);
    const confrec& entry = entries[order[i]];
    FUZZ_CHECK(row->name == std::string_view(run.opts.localnames ? entry.confname : entry.newsgroup));
    FUZZ_CHECK(row->number == entry.number && row->exported == entry.exported && row->imported == entry.imported);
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

// A report with the clock's date and time taken out of its header line: the
// two scans of one input may read the clock on either side of a minute.
std::string withoutclock(std::string report) {
  const std::size_t at = report.find("Report date: ");
  const std::size_t end = at == std::string::npos ? at : report.find(" \n", at);
  if (end != std::string::npos) report.erase(at, end - at);
  return report;
}

// The same scan with every count credited late, as for a big table, must
// print the same, credit the same and store the same; the state is put back.
void checklate(const std::optional<std::string>& history, std::optional<int> ended, int result,
               const std::string& printed, const std::optional<std::string>& after) {
  const std::vector<entrycounts> tallied = counts(run.table);
  const eventtime lastevent = run.lastevent;
  for (confrec& entry : run.table.all()) entry.exported = entry.imported = 0;
  if (history) {
    fuzz::writefile(histname, *history);
  } else {
    fuzz::removefile(histname);
  }
  run.latefrom = 0;
  int lateresult = -1;
  std::optional<int> lateended;
  const std::string lateprinted = fuzz::capture([&] { lateended = fuzz::untilend([&] { lateresult = scanlog(); }); });
  FUZZ_CHECK(lateended == ended);
  if (!ended) FUZZ_CHECK(lateresult == result);
  FUZZ_CHECK(withoutclock(lateprinted) == withoutclock(printed));
  FUZZ_CHECK(counts(run.table) == tallied);
  FUZZ_CHECK(run.lastevent == lastevent);
  FUZZ_CHECK(fuzz::readfile(histname) == after);
  run.latefrom = runstate{}.latefrom;
}

}  // namespace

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
  std::optional<int> ended;
  const std::string printed = fuzz::capture([&] { ended = fuzz::untilend([&] { result = scanlog(); }); });
  const std::optional<std::string> after = fuzz::readfile(histname);
  checklate(history, ended, result, printed, after);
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
    const std::vector<entrycounts> tallied = counts(run.table);
    std::optional<int> printended;
    const std::string report = fuzz::capture([&] { printended = fuzz::untilend(printtable); });
    FUZZ_CHECK(!printended);
    checkprinted(tallied, report);
  }
  checkstamps(input);
  // Fresh for the next input; the first one finds the state as the program starts.
  run = runstate{};
  return 0;
}
