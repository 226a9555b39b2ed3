// The report on standard output: the header, printed when the log scanner
// meets the first new gateway run, and the sorted table of conferences.
#pragma once

#include <string_view>

#include "history/history.h"
#include "report/state.h"

// `date` is mm/dd/yy and `time` hh:mm, the clock when the first new run was found.
void printheader(eventtime since, std::string_view date, std::string_view time);

// Prints the table in the order that runopts.sortmode says.
void printtable();

// Three-way orderings: -1 when `a` goes first, 1 when `b` does, 0 for equal keys.
int cmpconf(const confrec& a, const confrec& b);
int cmpactivity(const confrec& a, const confrec& b);
