// The bulletin: the ledger's last day, week or month as plain text for the
// board, in the width of conftaly's report: the messages exported and
// imported and the gateway runs, then the busiest conferences with their
// counts, each against the same days of the period before.
#pragma once

#include <cstddef>
#include <string>

#include "chart/ledgerread.h"
#include "chart/series.h"
#include "platform/boardcolours.h"

namespace chart {

struct bulletin_options {
  binning unit = binning::month;
  std::size_t top = 10;  // the busiest conferences listed
  colour_set colours;    // board_colours with -c
};

// The period's first and last day, and those of the period before it: the
// same days from its start, as far as it has them.
struct bulletin_span {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t before_first = 0;
  std::int64_t before_last = 0;
};
bulletin_span span_ending(binning unit, std::int64_t last_day);

// The bulletin of the period that holds the ledger's last day, lines ended
// by LF, names in the board's code page.
std::string write_bulletin(const ledger_data& data, const bulletin_options& options);

}  // namespace chart
