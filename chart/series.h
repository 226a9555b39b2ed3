// The ledger's rows as series to draw: the whole board's messages per day,
// week or month, the ten busiest conferences, and each conference's totals
// and trend.
//
// A period's counts go to the bin that holds its `to`, the local date
// written there: a day's, to its own day.  The days a day's period spans
// were covered: a bin of them where no run started is silent (the gateway
// did not run).  A bin that nothing covered is a gap (no report covered
// it), drawn as a gap and not as zero.  In a ledger of 1.20, whose periods
// are whole reports, a bin in which no report ends is a gap; a report that
// counted nothing adds no rows, but the report after it begins where it
// ended: a `from` that is no row's `to` marks a report's end too, and its
// bin is drawn, as 0 when nothing else falls in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/ledgerread.h"

namespace chart {

enum class binning { day, week, month };

// "day", "week", "month"; none for another word.
std::optional<binning> binning_named(std::string_view word);
const char* binning_name(binning unit);

// The unit that keeps the chart at a few hundred bins: days for up to half
// a year of reports, weeks for up to three years, months beyond.
binning choose_binning(std::int64_t first_day, std::int64_t last_day);

// Bins are numbered without holes: days from 1970-01-01, weeks (from
// Monday) and months from their own start.
std::int64_t bin_of(binning unit, std::int64_t day);
// The first day of a bin.
std::int64_t bin_start(binning unit, std::int64_t bin);
// The bin's label: "1996-03-14" for a day, the Monday "1996-03-11" for a
// week, "1996-03" for a month.
std::string bin_label(binning unit, std::int64_t bin);

// More bins than this are not drawn (a span of centuries, per day).
inline constexpr std::int64_t max_bins = 200000;

// The spark_line of a conference has at most this many points.
inline constexpr std::size_t trend_points = 60;

// A sum of 64-bit counts kept exact, whatever the order of its terms, and
// told stopped at the 64-bit limits instead of wrapping (a damaged log may
// give counts near them).
__extension__ using wide_count = __int128;
class exact_sum {
 public:
  exact_sum& operator+=(std::int64_t term) {
    sum_ += term;
    return *this;
  }
  exact_sum& operator+=(const exact_sum& other) {
    sum_ += other.sum_;
    return *this;
  }
  std::int64_t value() const;

 private:
  wide_count sum_ = 0;
};

struct conference {
  int number = 0;
  std::string name;
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  // The first and last report with a count of it other than 0.
  std::optional<period> first;
  std::optional<period> last;
  // Its messages (exported and imported) per point of its spark_line;
  // none where all of the point's bins are gaps.
  std::vector<std::optional<std::int64_t>> trend;
};

struct chart_data {
  binning unit = binning::day;
  std::int64_t first_bin = 0;  // the bin of the earliest `to`
  std::size_t bins = 0;        // up to the bin of the latest `to`
  std::vector<bool> gap;       // per bin: no report covered it
  std::size_t gaps = 0;
  // Per bin: covered, and no gateway run started in it.
  std::vector<bool> silent;
  // Per bin, the gateway runs of each kind that started in it, where the
  // ledger tells them (runs_known: a ledger of 1.20 does not).
  std::vector<std::uint64_t> export_runs;
  std::vector<std::uint64_t> import_runs;
  std::vector<bool> runs_known;
  std::int64_t first_day = 0;  // the first day covered, the last day with runs
  std::int64_t last_day = 0;
  // The first and the last bin hold days before the first day or after
  // the last one: only partly covered, they are no dip.
  bool first_partial = false;
  bool last_partial = false;
  bool partial(std::size_t bin) const { return (bin == 0 && first_partial) || (bin + 1 == bins && last_partial); }
  std::vector<std::int64_t> exported;  // the whole board's, per bin (0 in a gap)
  std::vector<std::int64_t> imported;
  std::int64_t exported_total = 0;
  std::int64_t imported_total = 0;
  std::vector<conference> conferences;  // by number
  // Up to ten conferences, busiest first: the most messages, exported and
  // imported together, then the lower number.  Indexes into `conferences`.
  std::vector<std::size_t> busiest;
  std::size_t bins_per_point = 1;  // of a spark_line
  std::size_t reports = 0;
  std::size_t run_days = 0;  // the days whose own rows the ledger holds
  stamp first_to;            // the earliest and latest end of a report
  stamp last_to;

  std::string label(std::size_t bin) const { return bin_label(unit, first_bin + static_cast<std::int64_t>(bin)); }
};

// The chart of a ledger that holds at least one row, in the unit given or
// else the one its span suggests; none when that unit would need more than
// `max_bins` bins.
std::optional<chart_data> build_chart(const ledger_data& data, std::optional<binning> unit);

}  // namespace chart
