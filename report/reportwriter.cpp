/*
 * Writes the report's lines to standard output and, if so set, those about lacking conferences to
 * standard error. During the scan, report_printer's overrides print what they are called with at
 * once, so their order in the report is the order of the calls. print_table works on the finished
 * counts: it sorts indexes, leaves rows out and hands the others to print_row. Both take their
 * colours from the run's options, which report_printer holds by reference and which must therefore
 * outlive it.
 */
#include "report/reportwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "history/localclock.h"
#include "platform/console.h"
#include "platform/textrules.h"
#include "report/entryorder.h"
#include "report/errmsg.h"

namespace {

// These are least widths, not limits: a count of 1234567 takes seven columns and moves the rest of
// its row to the right.
constexpr std::size_t number_width = 5;
constexpr std::size_t count_width = 6;

// The sort key of -sv. A plain + could overflow on huge counts, which is undefined for signed
// numbers.
std::int64_t activity(const conf_rec& entry) { return saturated_sum(entry.exported, entry.imported); }

// `value` right-aligned in `width` columns, wider when it needs more.
void append_number(std::string& row, std::int64_t value, std::size_t width) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of room
  // and its error code needs no check. It writes no terminator, hence the length from its end
  // pointer.
  char digits[24];
  const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  // Without the test the unsigned difference would wrap for a number longer than `width`. 42 in
  // six columns gets four blanks.
  if (length < width) row.append(width - length, ' ');
  row.append(digits, length);
}

// `row` is the caller's buffer, used again for each row; assign drops the text of the row before.
void print_row(const conf_rec& entry, const run_opts& opts, std::string& row) {
  const colour_set& c = opts.colours;
  row.assign(c.row_num).append("  ");
  append_number(row, entry.number, number_width);
  row.append(" ").append(c.data);
  // Takes name_width characters without looking for a terminator, so both names must be filled to
  // that width.
  row.append(opts.local_names ? entry.conf_name : entry.newsgroup, name_width);
  row.append(c.data);
  append_number(row, entry.exported, count_width);
  // No imports are shown dim; an export count of 0 keeps the data colour.
  row.append(" ").append(entry.imported == 0 ? c.dim : c.data);
  append_number(row, entry.imported, count_width);
  row.append("\n");
  console::out(row);
}

}  // namespace

// The views need not end in a zero byte, so their lengths go along as the precision of %.*s, which
// must be an int.
void print_header(const colour_set& colours, event_time since, std::string_view date, std::string_view time) {
  console::out_f("%s                     CONFTALY Version %s\n", colours.title, version);
  console::out_f("\n%s              Report date: %.*s at %.*s \n\n", colours.title, static_cast<int>(date.size()),
                 date.data(), static_cast<int>(time.size()), time.data());
  console::out_f("%s  Summary of all wcUUCP events since %s\n", colours.dim, date_text(since).c_str());
}

// Numbers are compared, not subtracted, so nothing can overflow. Any order but by_number goes by
// newsgroup, also when -l prints conf_name. The comparison is by byte, so "Z" goes before "a", and
// as memcmp promises no more than a sign, its result is brought to -1, 0 or 1.
int cmp_conf(const conf_rec& a, const conf_rec& b, sort_order sort_mode) {
  if (sort_mode == sort_order::by_number) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  const int order = std::memcmp(a.newsgroup, b.newsgroup, name_width);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Turned round against cmp_conf, so that the busiest goes first: 5 exported and 3 imported go
// before 6 and 0.
int cmp_activity(const conf_rec& a, const conf_rec& b) {
  const std::int64_t x = activity(a);
  const std::int64_t y = activity(b);
  return x > y ? -1 : (x < y ? 1 : 0);
}

void print_table(const conf_table& table, const run_opts& opts) {
  const auto compare = [&opts](const conf_rec& a, const conf_rec& b) {
    return opts.sort_mode == sort_order::by_activity ? cmp_activity(a, b) : cmp_conf(a, b, opts.sort_mode);
  };
  // Rows with equal keys keep the order of the list file.
  const std::span<const conf_rec> entries = table.entries();
  // Holds indexes into `entries`, so sorting moves no entry. The comparison must be a strict "goes
  // before": with <= equal rows would each claim to go first.
  const std::vector<std::int16_t> rows =
      entry_order(entries, [&](const conf_rec& a, const conf_rec& b) { return compare(a, b) < 0; });
  const colour_set& c = opts.colours;
  console::out_f("%s   No.                Conference                Export Import\n", c.title);
  console::out_f("%s  ----- --------------------------------------- ------ ------\n", c.dim);
  std::string row;
  std::int64_t printed = 0;
  for (std::int16_t i : rows) {
    // Counts rows printed, not rows visited, so idle rows left out by -z use up none of -m: with
    // -m2 -z and the order idle, A, B, C, the rows A and B are printed.
    if (opts.max_rows != 0 && printed == opts.max_rows) break;
    const conf_rec& entry = entries[static_cast<std::size_t>(i)];
    if (opts.skip_idle && entry.exported == 0 && entry.imported == 0) continue;
    print_row(entry, opts, row);
    ++printed;
  }
}

void report_printer::header(event_time since) {
  const std::tm local = local_clock(std::time(nullptr)).value_or(local_moment{}).fields;
  // Both buffers hold even the longest int in each field, so snprintf cuts nothing off.
  char date[48];
  char time[32];
  // tm counts months from 0 and years from 1900: March 2005 has tm_mon 2 and tm_year 105, printed
  // as 03 and 05.
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  print_header(opts_.colours, since, date, time);
}

// Null is tested first, since a string_view must not be made from it. The match is exact: "SYSOP"
// or an empty value leaves the lines in the report.
lacking_lines lacking_route(const char* setting) {
  return setting != nullptr && std::string_view(setting) == "sysop" ? lacking_lines::to_sysop
                                                                    : lacking_lines::in_report;
}

void report_printer::not_found(std::string_view what, std::string_view line_end) {
  constexpr std::string_view lacking = "Couldn't locate conference ";
  if (lacking_ == lacking_lines::to_sysop) {
    console::tell(program_name, std::string(lacking) + std::string(what));
    return;
  }
  console::out(lacking);
  console::out(what);
  console::out(line_end);
}

// A bare number brings no line end, so it is given here.
void report_printer::number_not_found(std::string_view number) { not_found(number, "\n"); }

// The name comes with the log line's end, which ends the report's line; the
// sysop's line on standard error has an end of its own.
void report_printer::name_not_found(std::string_view name) {
  // Shortens the view, not the caller's text: "ABC\r\n" becomes "ABC". The report gets the name
  // unchanged.
  if (lacking_ == lacking_lines::to_sysop) {
    while (name.ends_with('\n') || name.ends_with('\r')) name.remove_suffix(1);
  }
  not_found(name, "");
}

void report_printer::no_kind(event_time last_event) { err_msg(msg::no_events, last_event); }
