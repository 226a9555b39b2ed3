// The ledger's rows as series to draw: the whole board's messages per day,
// week or month, the ten busiest conferences, and each conference's totals
// and trend.
//
// A report's counts go to the bin that holds its `to`, the local date
// written there.  A bin in which no report ends is a gap (the gateway or
// the nightly job stopped, and the first report after it covers the whole
// stop), drawn as a gap and not as zero.  A report that counted nothing
// adds no rows, but the report after it begins where it ended: a `from`
// that is no row's `to` marks a report's end too, and its bin is drawn,
// as 0 when nothing else falls in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talychart/ledgerread.h"

namespace chart {

enum class binning { day, week, month };

// "day", "week", "month"; none for another word.
std::optional<binning> binningnamed(std::string_view word);
const char* binningname(binning unit);

// The unit that keeps the chart at a few hundred bins: days for up to half
// a year of reports, weeks for up to three years, months beyond.
binning choosebinning(std::int64_t firstday, std::int64_t lastday);

// Bins are numbered without holes: days from 1970-01-01, weeks (from
// Monday) and months from their own start.
std::int64_t binof(binning unit, std::int64_t day);
// The bin's label: "1996-03-14" for a day, the Monday "1996-03-11" for a
// week, "1996-03" for a month.
std::string binlabel(binning unit, std::int64_t bin);

// More bins than this are not drawn (a span of centuries, per day).
inline constexpr std::int64_t maxbins = 200000;

// The sparkline of a conference has at most this many points.
inline constexpr std::size_t trendpoints = 60;

// Sums that stop at the 64-bit limits instead of wrapping (a damaged log
// may give counts near them).

struct conference {
  int number = 0;
  std::string name;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  // The first and last report with a count of it other than 0.
  std::optional<period> first;
  std::optional<period> last;
  // Its messages (exported and imported) per point of its sparkline;
  // none where all of the point's bins are gaps.
  std::vector<std::optional<std::int64_t>> trend;
};

struct chartdata {
  binning unit = binning::day;
  std::int64_t firstbin = 0;  // the bin of the earliest `to`
  std::size_t bins = 0;       // up to the bin of the latest `to`
  std::vector<bool> gap;      // per bin
  std::size_t gaps = 0;
  std::vector<std::int64_t> exported;  // the whole board's, per bin (0 in a gap)
  std::vector<std::int64_t> imported;
  std::int64_t exportedtotal = 0;
  std::int64_t importedtotal = 0;
  std::vector<conference> conferences;  // by number
  // Up to ten conferences, busiest first: the most messages, exported and
  // imported together, then the lower number.  Indexes into `conferences`.
  std::vector<std::size_t> busiest;
  std::vector<std::vector<std::int64_t>> busiestbins;  // their messages per bin
  std::size_t binsperpoint = 1;                        // of a sparkline
  std::size_t reports = 0;
  stamp firstto;  // the earliest and latest end of a report
  stamp lastto;

  std::string label(std::size_t bin) const { return binlabel(unit, firstbin + static_cast<std::int64_t>(bin)); }
};

// The chart of a ledger that holds at least one row, in the unit given or
// else the one its span suggests; none when that unit would need more than
// `maxbins` bins.
std::optional<chartdata> buildchart(const ledgerdata& data, std::optional<binning> unit);

}  // namespace chart
