// Fuzz target: CONFTALY's argument list, sorted and parsed on its own, then
// the whole run with it over a fixed board and log, whose status, output
// and history file must be what the rules of the command line give.
//
// Input: the arguments, separated by zero bytes (at most 16).  Standard
// input is /dev/null, so -p ends at its first question with message 18 and
// never writes the directory file.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzzsupport.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/conftaly.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "report/logscan.h"
#include "report/options.h"
#include "report/reportwriter.h"
#include "report/setup.h"

namespace {

constexpr std::size_t max_args = 16;
constexpr const char* hist_name = "conftaly.his";
constexpr const char* fixed_log =
    "wcUUCP Starting Export 07:30 pm 03/14/96\r\n"
    "Exported: 12 messages for conference (3)\r\n"
    "Exported: 2 messages for conference (99)\r\n"
    "!!! End Of File\r\n"
    "wcUUCP Starting Import 10:15 pm 03/14/96\r\n"
    "*** Imported 5 messages into conference: Ham Radio\r\n"
    "*** Imported 3 messages into conference: I-Book Talk\r\n"
    "Import Rate: 3 per minute\r\n";

std::size_t origin(const std::vector<std::string>& args, std::string_view sorted) {
  std::size_t i = 0;
  while (args[i].data() != sorted.data()) ++i;
  return i;
}

// The sort gives every argument once, in order, equal ones as given.
void check_sorted(const std::vector<std::string>& args, const std::vector<std::string_view>& sorted) {
  FUZZ_CHECK(sorted.size() == args.size());
  std::vector<bool> seen(args.size(), false);
  for (std::string_view arg : sorted) {
    const std::size_t i = origin(args, arg);
    FUZZ_CHECK(!seen[i] && arg.size() == args[i].size());
    seen[i] = true;
  }
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    const int order = arg_compare(sorted[i], sorted[i + 1]);
    FUZZ_CHECK(order <= 0);
    if (order == 0) FUZZ_CHECK(origin(args, sorted[i]) < origin(args, sorted[i + 1]));
  }
}

struct expectation {
  std::optional<msg> ended;       // an argument ends the handling: 9, or -p
  std::optional<run_mode> asked;  // or asks for the usage text or the version
  run_opts opts;
};

// What the options must come to, by the rules of the command line.
expectation expect(const std::vector<std::string_view>& sorted) {
  expectation e;
  for (std::string_view arg : sorted) {
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" || arg == "--version") {
      e.asked = arg == "--version" ? run_mode::version : run_mode::help;
      return e;
    }
    if (arg.size() < 2) {
      e.ended = msg::cmd_line;
      return e;
    }
    const std::string_view rest = arg.substr(2);
    switch (arg[1]) {
      case 'c': e.opts.colours = {"@02@", "@07@", "@03@", "@05@"}; break;
      case 'e': {
        // A number beyond 16 bits names no conference: an error at once.
        const std::int64_t value = text_to_int(rest);
        if (value < -32768 || value > 32767) {
          e.ended = msg::cmd_line;
          return e;
        }
        e.opts.email_conf = static_cast<std::int16_t>(value);
        break;
      }
      case 'l': e.opts.local_names = true; break;
      case 'm': {
        // At least one row; beyond 32 bits as many as 32 bits hold.
        const std::int64_t value = text_to_int(rest);
        if (value < 1) {
          e.ended = msg::cmd_line;
          return e;
        }
        e.opts.max_rows = static_cast<std::int32_t>(std::min<std::int64_t>(value, 2147483647));
        break;
      }
      case 't': e.opts.ledger = true; break;
      case 'z': e.opts.skip_idle = true; break;
      case 'p': e.ended = msg::input_ended; return e;
      case 's':
        if (rest.starts_with('a')) e.opts.sort_mode = sort_order::alphabetical;
        if (rest.starts_with('n')) e.opts.sort_mode = sort_order::by_number;
        if (rest.starts_with('v')) e.opts.sort_mode = sort_order::by_activity;
        break;
      default: e.ended = msg::cmd_line; return e;
    }
  }
  return e;
}

bool same_opts(const run_opts& a, const run_opts& b) {
  const auto colours = [](const colour_set& c) {
    return std::tuple(std::string_view(c.title), std::string_view(c.row_num), std::string_view(c.data),
                      std::string_view(c.dim));
  };
  return a.email_conf == b.email_conf && a.sort_mode == b.sort_mode && a.local_names == b.local_names &&
         a.ledger == b.ledger && a.skip_idle == b.skip_idle && a.max_rows == b.max_rows &&
         colours(a.colours) == colours(b.colours);
}

std::string messages(std::initializer_list<msg> codes) {
  return fuzz::capture([codes] {
    for (msg code : codes) err_msg(code);
  });
}

// The report of the fixed log with these options, from the run's phases;
// gives the last run taken, which the run stores.
event_time report_of(const run_opts& opts, std::string& printed) {
  const std::optional<dir_paths> paths = load_dirs().paths;
  FUZZ_CHECK(paths);
  table_load load = load_conf(*paths, opts.email_conf);
  FUZZ_CHECK(load.table && load.messages.empty());
  report_printer printer(opts);
  scan_result scan;
  printed = fuzz::capture([&] {
    scan = scan_log(paths->log_path, *load.table, printer, read_hist().value);
    print_table(*load.table, opts);
  });
  FUZZ_CHECK(scan.status == scan_status::reported);
  return scan.last_event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir_text = fuzz::dir_file("board");
  if (fuzz::enter_scratch()) {
    fuzz::write_board("board");
    fuzz::write_file("board/WCUUCP.LOG", fixed_log);
    fuzz::write_file("conftaly.dir", dir_text);
  }
  fuzz::remove_file(hist_name);
  fuzz::remove_file("conftaly.csv");

  std::vector<std::string> args;
  std::string_view input = fuzz::text(data, size);
  while (!input.empty() && args.size() < max_args) {
    const std::size_t zero = input.find('\0');
    args.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero == std::string_view::npos ? input.size() : zero + 1);
  }
  const std::vector<std::string_view> given(args.begin(), args.end());

  std::vector<std::string_view> sorted = given;
  sort_args(sorted);
  check_sorted(args, sorted);
  const expectation e = expect(sorted);
  const cmd_line line = parse_args(sorted);
  FUZZ_CHECK((line.mode == run_mode::bad_line) == (e.ended == msg::cmd_line));
  FUZZ_CHECK((line.mode == run_mode::setup) == (e.ended == msg::input_ended));
  FUZZ_CHECK((line.mode == run_mode::help || line.mode == run_mode::version) == e.asked.has_value());
  if (e.asked) FUZZ_CHECK(line.mode == *e.asked);
  if (line.mode == run_mode::report) FUZZ_CHECK(same_opts(line.opts, e.opts));

  // What the whole run must print, end with and store.
  std::string expected;
  int expected_status = 0;
  std::optional<std::string> stored;
  if (args.empty()) {
    expected = fuzz::capture(usage);
  } else if (e.asked == run_mode::help) {
    expected = fuzz::capture(help);
  } else if (e.asked == run_mode::version) {
    expected = "conftaly 1.20\n";
  } else if (e.ended == msg::cmd_line || (!e.ended && e.opts.email_conf == 0)) {
    expected = messages({msg::cmd_line});
    expected_status = status(msg::cmd_line);
  } else if (e.ended == msg::input_ended) {
    // After the first question, which the target does not spell out.
    expected = messages({msg::input_ended});
    expected_status = status(msg::input_ended);
  } else if (e.opts.email_conf < 0) {
    // The list file's read-back rejects the e-mail conference's entry.
    expected = messages({msg::conf_range, msg::get_conf, msg::load_conf});
    expected_status = status(msg::load_conf);
  } else {
    stored = fuzz::le32(report_of(e.opts, expected));
  }

  int result = -1;
  const std::string printed = fuzz::capture([&] { result = conftaly(given); });
  FUZZ_CHECK(result == expected_status);
  if (e.ended == msg::input_ended) {
    FUZZ_CHECK(printed.ends_with(expected) && printed.size() > expected.size());
  } else {
    FUZZ_CHECK(fuzz::without_clock(printed) == fuzz::without_clock(expected));
  }
  FUZZ_CHECK(fuzz::read_file(hist_name) == stored);
  // The setup dialogue never got an answer: the directory file is untouched.
  FUZZ_CHECK(fuzz::read_file("conftaly.dir") == dir_text);
  FUZZ_CHECK(!fuzz::read_file("conftaly.dir.new"));
  return 0;
}
