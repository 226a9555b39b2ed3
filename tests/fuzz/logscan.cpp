// Fuzz target: the gateway's log WCUUCP.LOG, scanned over a fixed small
// conference table by one thread as one chunk, and the report printed after
// it; the same log scanned again on several threads in small chunks, which
// must tell the report, give and credit exactly the same; then the whole run
// of CONFTALY over the same files, which must end, print and store as its
// phases say.
//
// Input: a flags byte, then (bit 6) two bytes of the second scan's split,
// then (bit 0) up to four bytes of conftaly.his, then the log.  Flags: bit 0
// a history file (else none), bits 1-2 the sort mode (0 none given,
// 1 alphabetical, 2 by number, 3 by activity), bit 3 -l, bit 4 -c, bit 5 two
// bytes more in a four-byte history file, which no store may touch, bit 6
// the split bytes: 1 + (first & 7) threads, chunks of 1 + second +
// 256 * (first >> 3) bytes (up to 8192); without them 3 threads and chunks
// of 61 bytes; in either case the log in at most 256 chunks.
#include "report/logscan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzzsupport.h"
#include "history/history.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/conftaly.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "report/logfacts.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"
#include "tablecheck.h"

namespace {

constexpr const char* histname = "conftaly.his";
constexpr std::int16_t emailconf = 1;

using entrykey = std::tuple<std::int32_t, std::string, std::string>;

std::vector<entrykey> keys(const conftable& table) {
  std::vector<entrykey> all;
  for (const confrec& entry : table.entries()) all.emplace_back(entry.number, entry.newsgroup, entry.confname);
  return all;
}

using entrycounts = std::tuple<std::int32_t, std::int64_t, std::int64_t, std::string, std::string>;

std::vector<entrycounts> counts(const conftable& table) {
  std::vector<entrycounts> all;
  for (const confrec& entry : table.entries()) {
    all.emplace_back(entry.number, entry.exported, entry.imported, entry.newsgroup, entry.confname);
  }
  return all;
}

// What a scan tells its report, in order, passed on to `onward` when there
// is one.
class recordingreport final : public scanreport {
 public:
  explicit recordingreport(scanreport* onward = nullptr) : onward_(onward) {}

  void header(eventtime since) override {
    told.push_back("header " + std::to_string(since));
    if (onward_) onward_->header(since);
  }
  void numbernotfound(std::string_view number) override {
    told.push_back("number " + std::string(number));
    if (onward_) onward_->numbernotfound(number);
  }
  void namenotfound(std::string_view name) override {
    told.push_back("name " + std::string(name));
    if (onward_) onward_->namenotfound(name);
  }
  void nokind(eventtime lastevent) override {
    told.push_back("nokind " + std::to_string(lastevent));
    if (onward_) onward_->nokind(lastevent);
  }

  std::vector<std::string> told;

 private:
  scanreport* onward_;
};

// A chunk bigger than any log the fuzzer makes: the log is one chunk.
constexpr std::uint64_t wholelog = std::uint64_t{1} << 40;
constexpr unsigned splitflag = 0x40;
// The split without its bytes: still a few threads, and chunks that cut
// most logs many times, at odd places.
constexpr scanoptions unaskedsplit{3, 61};

// A chunk's reader reads and maps a whole block of the log from the chunk's
// start, however small the chunk: a long log in thousands of chunks would
// slow its input down many times over.
constexpr std::uint64_t mostchunks = 256;

// The split of the second scan, from its two bytes when the flags ask for
// them (taken off `input`).
scanoptions splitof(unsigned flags, std::string_view& input) {
  if ((flags & splitflag) == 0) return unaskedsplit;
  const std::string_view bytes = input.substr(0, 2);
  input.remove_prefix(bytes.size());
  const auto byte = [&bytes](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  constexpr unsigned threadbits = 7;
  return {1 + (byte(0) & threadbits), 1 + byte(1) + 256 * std::uint64_t{byte(0) >> 3}};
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

std::optional<printedrow> parserow(const runopts& opts, std::string_view line) {
  const colourset& c = opts.colours;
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
void checkprinted(const conftable& table, const runopts& opts, const std::vector<entrycounts>& before,
                  std::string_view report) {
  FUZZ_CHECK(counts(table) == before);
  std::vector<std::string_view> lines;
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    FUZZ_CHECK(end != std::string_view::npos);
    lines.push_back(report.substr(0, end));
    report.remove_prefix(end + 1);
  }
  const auto entries = table.entries();
  FUZZ_CHECK(lines.size() == entries.size() + 2);
  // The one order the rules allow: by the sort mode's key, equal keys in
  // list-file order.
  const auto compare = [&opts](const confrec& a, const confrec& b) {
    return opts.sortmode == sortorder::byactivity ? cmpactivity(a, b) : cmpconf(a, b, opts.sortmode);
  };
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare(entries[a], entries[b]) < 0; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::optional<printedrow> row = parserow(opts, lines[i + 2]);
    FUZZ_CHECK(row);
    const confrec& entry = entries[order[i]];
    FUZZ_CHECK(row->name == std::string_view(opts.localnames ? entry.confname : entry.newsgroup));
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

// What the run would print after the scan's own lines, and its status.
struct ending {
  std::string printed;
  int status = 0;
};

// The options of the flags, and the arguments that ask for them.
runopts options(unsigned flags, std::vector<std::string_view>& args) {
  runopts opts;
  args = {"-e1"};
  switch ((flags >> 1) & 3) {
    case 1: args.push_back("-sa"); break;
    case 2:
      opts.sortmode = sortorder::bynumber;
      args.push_back("-sn");
      break;
    case 3:
      opts.sortmode = sortorder::byactivity;
      args.push_back("-sv");
      break;
    default: break;
  }
  if ((flags & 0x08) != 0) {
    opts.localnames = true;
    args.push_back("-l");
  }
  if ((flags & 0x10) != 0) {
    opts.colours = {"@02@", "@07@", "@03@", "@05@"};
    args.push_back("-c");
  }
  return opts;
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
  const scanoptions asked = splitof(flags, input);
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
  std::vector<std::string_view> args;
  const runopts opts = options(flags, args);

  // The run's phases one by one, as the driver calls them.
  const std::optional<dirpaths> paths = loaddirs().paths;
  FUZZ_CHECK(paths);
  tableload load = loadconf(*paths, emailconf);
  FUZZ_CHECK(load.table && load.messages.empty());
  conftable& table = *load.table;
  fuzz::checktable(table);
  FUZZ_CHECK(table.entries().size() == fuzz::boardgroups + 1);
  const std::vector<entrykey> loaded = keys(table);

  reportprinter printer(opts);
  recordingreport told(&printer);
  const conftable untallied = table;
  scanresult scan;
  FUZZ_CHECK(readhist().value == before);
  const std::string scanned = fuzz::capture([&] {
    scan = scanlog(paths->logpath, table, told, before, {1, wholelog});
  });
  // The scanner touches no history file: storing is the driver's.
  FUZZ_CHECK(fuzz::readfile(histname) == history);
  // The header comes with the first run taken, before anything else.
  FUZZ_CHECK(scanned.empty() == (scan.status == scanstatus::nothingnew));
  FUZZ_CHECK(scan.status != scanstatus::nolog);  // the log is always there
  ending expected;
  switch (scan.status) {
    case scanstatus::reported: {
      FUZZ_CHECK(scan.lastevent > before && scan.lastevent >= fuzz::earliestevent());
      const std::vector<entrycounts> tallied = counts(table);
      expected.printed = fuzz::capture([&] { printtable(table, opts); });
      checkprinted(table, opts, tallied, expected.printed);
      break;
    }
    case scanstatus::nothingnew:
      FUZZ_CHECK(scan.lastevent == before);
      for (const confrec& entry : table.entries()) FUZZ_CHECK(entry.exported == 0 && entry.imported == 0);
      expected.printed = fuzz::capture([&] { errmsg(msg::noevents, scan.lastevent); });
      expected.status = status(msg::noevents);
      break;
    case scanstatus::cutinrun:
      // The runs before the one cut short were complete.
      FUZZ_CHECK(scan.lastevent >= before);
      expected.printed = fuzz::capture([&] { errmsg(msg::logprocess); });
      expected.status = status(msg::logprocess);
      break;
    case scanstatus::nolog: break;
  }
  // The scan changes the counters and nothing else.
  FUZZ_CHECK(keys(table) == loaded);

  // However the log is split and classified, the walk tells, gives and
  // credits the same.
  scanoptions split = asked;
  split.chunkbytes = std::max(split.chunkbytes, (input.size() + mostchunks - 1) / mostchunks);
  conftable splittable = untallied;
  recordingreport splittold;
  const scanresult splitscan = scanlog(paths->logpath, splittable, splittold, before, split);
  FUZZ_CHECK(splittold.told == told.told);
  FUZZ_CHECK(splitscan.status == scan.status && splitscan.lastevent == scan.lastevent);
  FUZZ_CHECK(splitscan.causes == scan.causes && splitscan.logpath == scan.logpath);
  FUZZ_CHECK(splitscan.stalledat == scan.stalledat);
  FUZZ_CHECK(counts(splittable) == counts(table));

  // The whole run over the same files.
  int result = -1;
  const std::string printed = fuzz::capture([&] { result = conftaly(args); });
  FUZZ_CHECK(result == expected.status);
  FUZZ_CHECK(fuzz::withoutclock(printed) == fuzz::withoutclock(scanned + expected.printed));
  const std::optional<std::string> after = fuzz::readfile(histname);
  if (scan.status == scanstatus::cutinrun) {
    // The history file must not move past the runs that were never reported.
    FUZZ_CHECK(after == history);
  } else {
    // The last run taken, over the first four bytes only.
    FUZZ_CHECK(after && after->size() == std::max<std::size_t>(4, history ? history->size() : 0));
    FUZZ_CHECK(after->substr(0, 4) == fuzz::le32(scan.lastevent));
    if (history && history->size() > 4) FUZZ_CHECK(after->substr(4) == history->substr(4));
  }
  checkstamps(input);
  return 0;
}
