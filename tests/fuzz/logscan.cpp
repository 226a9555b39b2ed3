// Fuzz target: the gateway's log WCUUCP.LOG, scanned over a fixed small
// conference table by one thread as one chunk through the plain maps of its
// blocks, and the report printed after it; the same log scanned again on
// several threads in small chunks through the fast maps (those of SSE2 with
// an even number of threads), which must tell the report, give and credit
// exactly the same; then the whole run
// of CONFTALY over the same files, which must end, print and store as its
// phases say.
//
// Input: a flags byte, then (bit 6) two bytes of the second scan's split,
// then (bit 0) up to four bytes of conftaly.his, then the log.  Flags: bit 0
// a history file (else none), bits 1-2 the sort mode (0 none given,
// 1 alphabetical, 2 by number, 3 by activity), bit 3 -l, bit 4 -c, bit 5 two
// bytes more in a four-byte history file, which no store may touch, bit 6
// the split bytes: 1 + (first & 7) threads, chunks of 1 + second +
// 256 * (first >> 3) bytes (up to 8192) read in blocks of 7 + second bytes;
// without them 3 threads and chunks of 61 bytes in blocks of 96; in either
// case the log in at most 256 chunks.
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

constexpr const char* hist_name = "conftaly.his";
constexpr std::int16_t email_conf = 1;

using entry_key = std::tuple<std::int32_t, std::string, std::string>;

std::vector<entry_key> keys(const conf_table& table) {
  std::vector<entry_key> all;
  for (const conf_rec& entry : table.entries()) all.emplace_back(entry.number, entry.newsgroup, entry.conf_name);
  return all;
}

using entry_counts = std::tuple<std::int32_t, std::int64_t, std::int64_t, std::string, std::string>;

std::vector<entry_counts> counts(const conf_table& table) {
  std::vector<entry_counts> all;
  for (const conf_rec& entry : table.entries()) {
    all.emplace_back(entry.number, entry.exported, entry.imported, entry.newsgroup, entry.conf_name);
  }
  return all;
}

// What a scan tells its report, in order, passed on to `onward` when there
// is one.
class recording_report final : public scan_report {
 public:
  explicit recording_report(scan_report* onward = nullptr) : onward_(onward) {}

  void header(event_time since) override {
    told.push_back("header " + std::to_string(since));
    if (onward_) onward_->header(since);
  }
  void number_not_found(std::string_view number) override {
    told.push_back("number " + std::string(number));
    if (onward_) onward_->number_not_found(number);
  }
  void name_not_found(std::string_view name) override {
    told.push_back("name " + std::string(name));
    if (onward_) onward_->name_not_found(name);
  }
  void no_kind(event_time last_event) override {
    told.push_back("nokind " + std::to_string(last_event));
    if (onward_) onward_->no_kind(last_event);
  }

  std::vector<std::string> told;

 private:
  scan_report* onward_;
};

// A chunk bigger than any log the fuzzer makes: the log is one chunk.
constexpr std::uint64_t whole_log = std::uint64_t{1} << 40;
constexpr unsigned split_flag = 0x40;
// The split without its bytes: still a few threads, and chunks that cut
// most logs many times, at odd places.
constexpr scan_options unasked_split{.threads = 3, .chunk_bytes = 61, .block_bytes = 96, .ledger_after = {}};

// A chunk's reader reads and maps a whole block of the log from the chunk's
// start, however small the chunk: a long log in thousands of chunks would
// slow its input down many times over.
constexpr std::uint64_t most_chunks = 256;

// The split of the second scan, from its two bytes when the flags ask for
// them (taken off `input`).
scan_options split_of(unsigned flags, std::string_view& input) {
  if ((flags & split_flag) == 0) return unasked_split;
  const std::string_view bytes = input.substr(0, 2);
  input.remove_prefix(bytes.size());
  const auto byte = [&bytes](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  constexpr unsigned thread_bits = 7;
  return {.threads = 1 + (byte(0) & thread_bits),
          .chunk_bytes = 1 + byte(1) + 256 * std::uint64_t{byte(0) >> 3},
          .block_bytes = 7 + byte(1),
          .ledger_after = {}};
}

// What read_hist gives for these bytes: up to four, little-endian.
event_time stored_value(std::string_view bytes) {
  event_time value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, bytes.size()); ++i) {
    value |= static_cast<event_time>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return value;
}

// One row of the printed table: "  %5d " after the row number's prefix,
// then the name after the data prefix, then the two counts, each after its
// prefix; none when the row has another shape.
struct printed_row {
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
  const num_text n = read_number(text);
  if (!n.has_digits || !n.fits) return false;
  value = n.value;
  text.remove_prefix(n.end);
  return true;
}

std::optional<printed_row> parse_row(const run_opts& opts, std::string_view line) {
  const colour_set& c = opts.colours;
  printed_row row;
  long long value = 0;
  if (!literal(line, c.row_num) || !literal(line, "  ") || !number(line, value) || !literal(line, " ") ||
      !literal(line, c.data) || line.size() < name_width) {
    return std::nullopt;
  }
  row.number = static_cast<long>(value);
  row.name = line.substr(0, name_width);
  line.remove_prefix(name_width);
  if (!literal(line, c.data) || !number(line, row.exported) || !literal(line, " ")) return std::nullopt;
  const std::string_view import_prefix = line.substr(0, std::strlen(c.dim));
  line.remove_prefix(import_prefix.size());
  if (!number(line, row.imported) || !line.empty()) return std::nullopt;
  if (import_prefix != (row.imported == 0 ? c.dim : c.data)) return std::nullopt;
  return row;
}

// The printed table: the head, the dash line and one row per entry, each
// entry once with its own counts, in the order of the sort mode, entries
// with equal keys in list-file order.  The table itself is left as it was.
void check_printed(const conf_table& table, const run_opts& opts, const std::vector<entry_counts>& before,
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
  const auto compare = [&opts](const conf_rec& a, const conf_rec& b) {
    return opts.sort_mode == sort_order::by_activity ? cmp_activity(a, b) : cmp_conf(a, b, opts.sort_mode);
  };
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare(entries[a], entries[b]) < 0; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::optional<printed_row> row = parse_row(opts, lines[i + 2]);
    FUZZ_CHECK(row);
    const conf_rec& entry = entries[order[i]];
    FUZZ_CHECK(row->name == std::string_view(opts.local_names ? entry.conf_name : entry.newsgroup));
    FUZZ_CHECK(row->number == entry.number && row->exported == entry.exported && row->imported == entry.imported);
  }
}

// Every line of the log taken as a start line piece: a stamp gives 1980 or
// later, or 0, the same through a memo of the days as alone.
void check_stamps(std::string_view log) {
  local_day_memo days;
  while (!log.empty()) {
    const std::size_t end = std::min(log.find('\n'), std::min(log.size(), piece_size));
    const std::size_t take = std::min(end + 1, log.size());
    const event_time time = parse_stamp(log.substr(0, take));
    FUZZ_CHECK(time == 0 || time >= fuzz::earliest_event());
    FUZZ_CHECK(parse_stamp(log.substr(0, take), &days) == time);
    log.remove_prefix(take);
  }
}

// What the run would print after the scan's own lines, and its status.
struct ending {
  std::string printed;
  int status = 0;
};

// The options of the flags, and the arguments that ask for them.
run_opts options(unsigned flags, std::vector<std::string_view>& args) {
  run_opts opts;
  args = {"-e1"};
  switch ((flags >> 1) & 3) {
    case 1: args.push_back("-sa"); break;
    case 2:
      opts.sort_mode = sort_order::by_number;
      args.push_back("-sn");
      break;
    case 3:
      opts.sort_mode = sort_order::by_activity;
      args.push_back("-sv");
      break;
    default: break;
  }
  if ((flags & 0x08) != 0) {
    opts.local_names = true;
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
  if (fuzz::enter_scratch()) {
    fuzz::write_board("board");
    fuzz::write_file("conftaly.dir", fuzz::dir_file("board"));
  }
  std::string_view input = fuzz::text(data, size);
  const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  input.remove_prefix(std::min<std::size_t>(1, input.size()));
  const scan_options asked = split_of(flags, input);
  std::optional<std::string> history;
  if ((flags & 1) != 0) {
    history = std::string(input.substr(0, 4));
    input.remove_prefix(history->size());
    if ((flags & 0x20) != 0 && history->size() == 4) *history += "\x1a\r";
    fuzz::write_file(hist_name, *history);
  } else {
    fuzz::remove_file(hist_name);
  }
  fuzz::write_file("board/WCUUCP.LOG", input);
  const event_time before = history ? stored_value(*history) : 0;
  std::vector<std::string_view> args;
  const run_opts opts = options(flags, args);

  // The run's phases one by one, as the driver calls them.
  const std::optional<dir_paths> paths = load_dirs().paths;
  FUZZ_CHECK(paths);
  table_load load = load_conf(*paths, email_conf);
  FUZZ_CHECK(load.table && load.messages.empty());
  conf_table& table = *load.table;
  fuzz::check_table(table);
  FUZZ_CHECK(table.entries().size() == fuzz::board_groups + 1);
  const std::vector<entry_key> loaded = keys(table);

  report_printer printer(opts);
  recording_report told(&printer);
  const conf_table untallied = table;
  scan_result scan;
  FUZZ_CHECK(read_hist().value == before);
  const std::string scanned = fuzz::capture([&] {
    scan = scan_log(paths->log_path, table, told, before,
                    {.threads = 1,
                     .chunk_bytes = whole_log,
                     .ledger_after = {},
                     .maps = dos::map_code::plain,
                     .names = name_lookup::one_by_one});
  });
  // The scanner touches no history file: storing is the driver's.
  FUZZ_CHECK(fuzz::read_file(hist_name) == history);
  // The header comes with the first run taken, before anything else.
  FUZZ_CHECK(scanned.empty() == (scan.status == scan_status::nothing_new));
  FUZZ_CHECK(scan.status != scan_status::no_log);  // the log is always there
  ending expected;
  switch (scan.status) {
    case scan_status::reported: {
      FUZZ_CHECK(scan.last_event > before && scan.last_event >= fuzz::earliest_event());
      const std::vector<entry_counts> tallied = counts(table);
      expected.printed = fuzz::capture([&] { print_table(table, opts); });
      check_printed(table, opts, tallied, expected.printed);
      break;
    }
    case scan_status::nothing_new:
      FUZZ_CHECK(scan.last_event == before);
      for (const conf_rec& entry : table.entries()) FUZZ_CHECK(entry.exported == 0 && entry.imported == 0);
      expected.printed = fuzz::capture([&] { err_msg(msg::no_events, scan.last_event); });
      expected.status = status(msg::no_events);
      break;
    case scan_status::cut_in_run:
      // The runs before the one cut short were complete.
      FUZZ_CHECK(scan.last_event >= before);
      expected.printed = fuzz::capture([&] { err_msg(msg::log_process); });
      expected.status = status(msg::log_process);
      break;
    case scan_status::no_log: break;
  }
  // The scan changes the counters and nothing else.
  FUZZ_CHECK(keys(table) == loaded);

  // However the log is split, mapped and classified, the walk tells,
  // gives and credits the same, and so it does while the ledger's days
  // take every run of the log as well.
  scan_options split = asked;
  split.chunk_bytes = std::max(split.chunk_bytes, (input.size() + most_chunks - 1) / most_chunks);
  split.ledger_after = event_time{0};
  split.maps = split.threads % 2 == 0 ? dos::map_code::sse2 : dos::map_code::fast;
  split.names = name_lookup::together;
  conf_table split_table = untallied;
  recording_report split_told;
  const scan_result split_scan = scan_log(paths->log_path, split_table, split_told, before, split);
  FUZZ_CHECK(split_told.told == told.told);
  FUZZ_CHECK(split_scan.status == scan.status && split_scan.last_event == scan.last_event);
  FUZZ_CHECK(split_scan.causes == scan.causes && split_scan.log_path == scan.log_path);
  FUZZ_CHECK(split_scan.stalled_at == scan.stalled_at);
  FUZZ_CHECK(counts(split_table) == counts(table));
  // The days follow each other, each from the last run of the one before.
  for (std::size_t d = 0; d < split_scan.days.size(); ++d) {
    const day_traffic& day = split_scan.days[d];
    FUZZ_CHECK(d == 0 ? !day.from : day.from == split_scan.days[d - 1].to);
    FUZZ_CHECK(d == 0 || day.local_day > split_scan.days[d - 1].local_day);
    for (const entry_traffic& c : day.counts) FUZZ_CHECK(c.entry < table.entries().size());
  }

  // The whole run over the same files.
  int result = -1;
  const std::string printed = fuzz::capture([&] { result = conftaly(args); });
  FUZZ_CHECK(result == expected.status);
  FUZZ_CHECK(fuzz::without_clock(printed) == fuzz::without_clock(scanned + expected.printed));
  const std::optional<std::string> after = fuzz::read_file(hist_name);
  if (scan.status == scan_status::cut_in_run) {
    // The history file must not move past the runs that were never reported.
    FUZZ_CHECK(after == history);
  } else {
    // The last run taken, over the first four bytes only.
    FUZZ_CHECK(after && after->size() == std::max<std::size_t>(4, history ? history->size() : 0));
    FUZZ_CHECK(after->substr(0, 4) == fuzz::le32(scan.last_event));
    if (history && history->size() > 4) FUZZ_CHECK(after->substr(4) == history->substr(4));
  }
  check_stamps(input);
  return 0;
}
