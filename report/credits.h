// Crediting the counts of the log's count lines to the conference table, or
// saying that the table lacks the conference.  The entries of a big table
// are seldom in the processor's caches: there the counts wait in batches of
// count lines and are credited in the order of the log, the memory they
// need fetched for the whole batch at once.
#pragma once

#include <string_view>

#include "platform/numtext.h"

// Starts the crediting of a scan: late when the table has at least
// run.latefrom entries.
void startcredits();

// An export count for conference `number`, an import count for the log's
// conference name (the rest of its piece, the line end included).
void countexport(const numtext& count, const numtext& number);
void countimport(const numtext& count, std::string_view name);

// Credits every count not credited yet: before anything else is printed,
// and when the scan ends.
void creditpending();
