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
void printheader(const colourset& colours, eventtime since, std::string_view date, std::string_view time);

// Prints the table in the order of `opts.sortmode`; the entries stay in place.
void printtable(const conftable& table, const runopts& opts);

// Three-way orderings: -1 when `a` goes first, 1 when `b` does, 0 for equal keys.
int cmpconf(const confrec& a, const confrec& b, sortorder sortmode);
int cmpactivity(const confrec& a, const confrec& b);

// What the scan meets, printed as the report shows it.
class reportprinter final : public scanreport {
 public:
  explicit reportprinter(const runopts& opts) : opts_(opts) {}
  // The header, with the clock's local date and time read now.
  void header(eventtime since) override;
  void numbernotfound(std::string_view number) override;
  void namenotfound(std::string_view name) override;
  void nokind(eventtime lastevent) override;

 private:
  const runopts& opts_;
};
