// The report on standard output: the header, printed when the log scanner
// meets the first new gateway run, what else the scan meets among the
// report's lines, and the sorted table of conferences.
#pragma once

#include <string_view>

#include "history/history.h"
#include "report/conftable.h"
#include "report/logscan.h"
#include "report/options.h"

// `date` is mm/dd/yy and `time` hh:mm, the clock when the first new run was found.
void print_header(const colour_set& colours, event_time since, std::string_view date, std::string_view time);

// Prints the table in the order of `opts.sort_mode`, without the rows that
// -z and -m leave out; the entries stay in place.
void print_table(const conf_table& table, const run_opts& opts);

// Three-way orderings: -1 when `a` goes first, 1 when `b` does, 0 for equal keys.
int cmp_conf(const conf_rec& a, const conf_rec& b, sort_order sort_mode);
int cmp_activity(const conf_rec& a, const conf_rec& b);

// Where the lines of conferences the board lacks go: into the report, or
// to the sysop alone, on standard error.
enum class lacking_lines { in_report, to_sysop };

// The setting that sends them to the sysop, with the value "sysop".
inline constexpr const char* lacking_setting = "CONFTALY_LACKING";
lacking_lines lacking_route(const char* setting);

// What the scan meets, printed as the report shows it.
class report_printer final : public scan_report {
 public:
  explicit report_printer(const run_opts& opts, lacking_lines lacking = lacking_lines::in_report)
      : opts_(opts), lacking_(lacking) {}
  // The header, with the clock's local date and time read now.
  void header(event_time since) override;
  void number_not_found(std::string_view number) override;
  void name_not_found(std::string_view name) override;
  void no_kind(event_time last_event) override;

 private:
  // A not-found line: in the report, `what` and then `line_end`; for the
  // sysop, `what` on a line of its own on standard error.
  void not_found(std::string_view what, std::string_view line_end);

  const run_opts& opts_;
  lacking_lines lacking_;
};
