/*
 * Turns the ledger's rows into the numbers a page draws. A day is mapped to a numbered bin, and
 * the bin back to a label, so the two mappings must stay inverse to each other. The chart is built
 * in order: the range of bins, the gaps, the conferences and their sparkline points, one pass over
 * the rows for the sums, the ranking, then a second pass for the busiest conferences. Rows refer
 * to reports by index, and the sums saturate.
 */
#include "talychart/series.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/textrules.h"

namespace chart {

namespace {

// Division rounded down, for days before 1970.
std::int64_t floordiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// 1970-01-01 was a Thursday: three days after a Monday.
constexpr std::int64_t mondayshift = 3;

// Spans up to which the finer units are taken.
constexpr std::int64_t daysforday = 183;
// With both limits inclusive, 183 days apart makes 184 day bins, and 1098 days apart makes at most
// 158 week bins.
constexpr std::int64_t daysforweek = 3 * 366;

}  // namespace

// The match is exact, so "Day" and an empty word give none.
std::optional<binning> binningnamed(std::string_view word) {
  if (word == "day") return binning::day;
  if (word == "week") return binning::week;
  if (word == "month") return binning::month;
  return std::nullopt;
}

const char* binningname(binning unit) {
  switch (unit) {
    case binning::day: return "day";
    case binning::week: return "week";
    case binning::month: return "month";
  }
  return "day";
}

// The span is a difference, not a count: two reports that end on the same day have span 0 and get
// day bins.
binning choosebinning(std::int64_t firstday, std::int64_t lastday) {
  const std::int64_t span = lastday - firstday;
  if (span <= daysforday) return binning::day;
  if (span <= daysforweek) return binning::week;
  return binning::month;
}

std::int64_t binof(binning unit, std::int64_t day) {
  switch (unit) {
    case binning::day: return day;
    // Day 0 gives 3 / 7 = 0 and day 4, a Monday, 7 / 7 = 1. Day -4, a Sunday, gives -1; plain
    // division would give 0 and merge two weeks.
    case binning::week: return floordiv(day + mondayshift, 7);
    case binning::month: {
      const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
      // Months count from year 0, so that December and January are neighbours: March 1996 is 1996
      // * 12 + 3 - 1 = 23954.
      return std::int64_t{static_cast<int>(date.year())} * 12 + static_cast<unsigned>(date.month()) - 1;
    }
  }
  return day;
}

std::string binlabel(binning unit, std::int64_t bin) {
  switch (unit) {
    case binning::day: return datetext(bin);
    // Undoes binof: bin 0 begins at day -3, Monday 1969-12-29.
    case binning::week: return datetext(bin * 7 - mondayshift);
    case binning::month: {
      char text[64];
      // Bin 23954 gives year 1996 and remainder 2, printed as 1996-03. Rounding down keeps the
      // remainder within 0 to 11 for negative bins too.
      std::snprintf(text, sizeof text, "%04lld-%02d", static_cast<long long>(floordiv(bin, 12)),
                    static_cast<int>(bin - floordiv(bin, 12) * 12 + 1));
      return text;
    }
  }
  return datetext(bin);
}

std::optional<chartdata> buildchart(const ledgerdata& data, std::optional<binning> unit) {
  chartdata chart;
  // front() below needs at least one report.
  if (data.reports.empty()) return std::nullopt;
  chart.reports = data.reports.size();
  chart.firstto = data.reports.front().to;
  chart.lastto = data.reports.front().to;
  // The reports need not be in order of time. The extremes are taken by local time because the
  // bins are local dates.
  for (const period& p : data.reports) {
    if (p.to.local < chart.firstto.local) chart.firstto = p.to;
    if (p.to.local > chart.lastto.local) chart.lastto = p.to;
  }
  chart.unit = unit.value_or(choosebinning(chart.firstto.day(), chart.lastto.day()));
  chart.firstbin = binof(chart.unit, chart.firstto.day());
  const std::int64_t lastbin = binof(chart.unit, chart.lastto.day());
  // Tested before the vectors per bin are allocated, so a huge span costs no memory.
  if (lastbin - chart.firstbin + 1 > maxbins) return std::nullopt;
  chart.bins = static_cast<std::size_t>(lastbin - chart.firstbin + 1);
  // Counts from the chart's first bin. A `to` lands inside the chart, but a `from` can give a
  // negative index.
  const auto indexof = [&](const stamp& at) { return binof(chart.unit, at.day()) - chart.firstbin; };

  // Where reports end: every `to`, and every `from` that is no `to` (a
  // report before it counted nothing and wrote no rows).
  std::vector<std::size_t> reportbin(data.reports.size());
  std::vector<std::int64_t> ends;
  ends.reserve(data.reports.size());
  // Every bin starts as a gap, and each report end found below clears its own.
  chart.gap.assign(chart.bins, true);
  for (std::size_t r = 0; r < data.reports.size(); ++r) {
    reportbin[r] = static_cast<std::size_t>(indexof(data.reports[r].to));
    chart.gap[reportbin[r]] = false;
    ends.push_back(data.reports[r].to.instant());
  }
  std::sort(ends.begin(), ends.end());
  for (const period& p : data.reports) {
    // With reports from day 8 to 10 and from day 11 to 12, the `from` on day 11 matches no `to`,
    // so day 11 is cleared as well.
    if (std::binary_search(ends.begin(), ends.end(), p.from.instant())) continue;
    const std::int64_t at = indexof(p.from);
    // The first report usually begins before the first bin, and that `from` has no place in the
    // chart.
    if (at >= 0 && at < static_cast<std::int64_t>(chart.bins)) chart.gap[static_cast<std::size_t>(at)] = false;
  }
  chart.gaps = static_cast<std::size_t>(std::count(chart.gap.begin(), chart.gap.end(), true));

  // The conferences, by number.
  std::vector<int> slot(maxconference + 1, -1);
  // Going up by number leaves the conferences sorted, which the tie-break of the ranking relies
  // on. `slot` leads from a number to its index, -1 for one without a name.
  for (int number = 0; number <= maxconference; ++number) {
    if (!data.named[static_cast<std::size_t>(number)]) continue;
    slot[static_cast<std::size_t>(number)] = static_cast<int>(chart.conferences.size());
    conference c;
    c.number = number;
    c.name = data.names[static_cast<std::size_t>(number)];
    chart.conferences.push_back(std::move(c));
  }
  // Both divisions round up: 150 bins give 3 bins per point and 50 points, 61 bins give 2 and 31.
  chart.binsperpoint = (chart.bins + trendpoints - 1) / trendpoints;
  const std::size_t points = (chart.bins + chart.binsperpoint - 1) / chart.binsperpoint;
  std::vector<bool> pointgap(points, true);
  for (std::size_t b = 0; b < chart.bins; ++b) {
    if (!chart.gap[b]) pointgap[b / chart.binsperpoint] = false;
  }
  for (conference& c : chart.conferences) {
    c.trend.assign(points, std::int64_t{0});
    for (std::size_t p = 0; p < points; ++p) {
      // None, unlike 0, says that no report ended anywhere in the point's bins.
      if (pointgap[p]) c.trend[p].reset();
    }
  }

  chart.exported.assign(chart.bins, 0);
  chart.imported.assign(chart.bins, 0);
  // UINT32_MAX stands for no report found yet.
  std::vector<std::uint32_t> firstreport(chart.conferences.size(), UINT32_MAX);
  std::vector<std::uint32_t> lastreport(chart.conferences.size(), UINT32_MAX);
  for (const ledgerrow& row : data.rows) {
    const std::size_t b = reportbin[row.report];
    chart.exported[b] = saturatedsum(chart.exported[b], row.exported);
    chart.imported[b] = saturatedsum(chart.imported[b], row.imported);
    chart.exportedtotal = saturatedsum(chart.exportedtotal, row.exported);
    chart.importedtotal = saturatedsum(chart.importedtotal, row.imported);
    // Relies on data.named being set for the number of each row.
    const auto s = static_cast<std::size_t>(slot[row.number]);
    conference& c = chart.conferences[s];
    c.exported = saturatedsum(c.exported, row.exported);
    c.imported = saturatedsum(c.imported, row.imported);
    std::optional<std::int64_t>& point = c.trend[b / chart.binsperpoint];
    // The point holds a value here: the row's report ends in bin b, so that bin is no gap and its
    // point was not reset.
    point = saturatedsum(*point, saturatedsum(row.exported, row.imported));
    // A row of zeros must not move the conference's first or last report.
    if (row.exported == 0 && row.imported == 0) continue;
    const std::int64_t to = data.reports[row.report].to.instant();
    // Among reports with equal ends, `<` keeps the row met first and `>=` below takes the one met
    // last.
    if (firstreport[s] == UINT32_MAX || to < data.reports[firstreport[s]].to.instant()) firstreport[s] = row.report;
    if (lastreport[s] == UINT32_MAX || to >= data.reports[lastreport[s]].to.instant()) lastreport[s] = row.report;
  }
  for (std::size_t s = 0; s < chart.conferences.size(); ++s) {
    if (firstreport[s] != UINT32_MAX) chart.conferences[s].first = data.reports[firstreport[s]];
    if (lastreport[s] != UINT32_MAX) chart.conferences[s].last = data.reports[lastreport[s]];
  }

  // The ten busiest, and their messages per bin.
  std::vector<std::size_t> order(chart.conferences.size());
  for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
  const auto traffic = [&](std::size_t s) {
    return saturatedsum(chart.conferences[s].exported, chart.conferences[s].imported);
  };
  const std::size_t ten = std::min<std::size_t>(10, order.size());
  // Only the leading places are put in order. Equal traffic falls back to the index, so the result
  // does not vary between runs. Conferences without messages can fill places when fewer than ten
  // have any.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ten), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      const std::int64_t ta = traffic(a);
                      const std::int64_t tb = traffic(b);
                      return ta != tb ? ta > tb : a < b;
                    });
  chart.busiest.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ten));
  // The reverse of `busiest`: from a conference's index to its place, -1 outside the ten.
  std::vector<int> rank(chart.conferences.size(), -1);
  for (std::size_t r = 0; r < chart.busiest.size(); ++r) rank[chart.busiest[r]] = static_cast<int>(r);
  chart.busiestbins.assign(chart.busiest.size(), std::vector<std::int64_t>(chart.bins, 0));
  // A second pass, since the ranking needs the finished totals; it keeps the counts per bin to ten
  // conferences at most.
  for (const ledgerrow& row : data.rows) {
    const int r = rank[static_cast<std::size_t>(slot[row.number])];
    if (r < 0) continue;
    std::int64_t& value = chart.busiestbins[static_cast<std::size_t>(r)][reportbin[row.report]];
    value = saturatedsum(value, saturatedsum(row.exported, row.imported));
  }
  return chart;
}

}  // namespace chart
