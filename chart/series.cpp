/*
 * Turns the ledger's dated reports and rows into numbers ready to draw. bin_of and bin_start must
 * agree, so that bin_of of a bin's first day gives that bin again: the labels and the partly
 * covered ends rest on both. build_chart fixes span, unit and bin count first, then marks which
 * bins were covered, then adds the rows up per bin, per conference and per trend point, and ranks
 * the conferences last. The adding up needs the table from report to bin that the marking fills.
 * Message sums stay in exact_sum until they are stored.
 */
#include "chart/series.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/textrules.h"

namespace chart {

namespace {

// Division rounded down, for days before 1970.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// 1970-01-01 was a Thursday: three days after a Monday.
constexpr std::int64_t monday_shift = 3;

// Spans up to which the finer units are taken.
constexpr std::int64_t days_for_day = 183;
constexpr std::int64_t days_for_week = 3 * 366;

}  // namespace

// The limits are applied only when the sum is read, so a running sum may leave the 64-bit range
// and come back without harm to the result.
std::int64_t exact_sum::value() const {
  if (sum_ > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (sum_ < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(sum_);
}

std::optional<binning> binning_named(std::string_view word) {
  if (word == "day") return binning::day;
  if (word == "week") return binning::week;
  if (word == "month") return binning::month;
  return std::nullopt;
}

const char* binning_name(binning unit) {
  switch (unit) {
    case binning::day: return "day";
    case binning::week: return "week";
    case binning::month: return "month";
  }
  return "day";
}

// The span is last day minus first day, one less than the number of days: 183 still gives days,
// 184 gives weeks, 1098 (3 * 366) is the last for weeks and 1099 gives months.
binning choose_binning(std::int64_t first_day, std::int64_t last_day) {
  const std::int64_t span = last_day - first_day;
  if (span <= days_for_day) return binning::day;
  if (span <= days_for_week) return binning::week;
  return binning::month;
}

std::int64_t bin_of(binning unit, std::int64_t day) {
  switch (unit) {
    case binning::day: return day;
    // Day 0, a Thursday, gives 3 / 7 = 0; day 4, the next Monday, gives 7 / 7 = 1; day -4, a
    // Sunday, gives -1 / 7 rounded down to -1, where plain division would put it into week 0.
    case binning::week: return floor_div(day + monday_shift, 7);
    case binning::month: {
      const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
      // Months count from January of year 0, so that neighbours differ by one across a new year:
      // March 1996 is 1996 * 12 + 3 - 1 = 23954.
      return std::int64_t{static_cast<int>(date.year())} * 12 + static_cast<unsigned>(date.month()) - 1;
    }
  }
  return day;
}

std::int64_t bin_start(binning unit, std::int64_t bin) {
  switch (unit) {
    case binning::day: return bin;
    // Week 0 starts on day -3, Monday 1969-12-29.
    case binning::week: return bin * 7 - monday_shift;
    case binning::month: {
      // Undoes the month number: 23954 gives year 1996 and remainder 2, so month 3. The remainder
      // is taken from the floored quotient, which keeps the month within 1 to 12 for negative bins
      // too.
      const std::chrono::year_month_day first{
          std::chrono::year{static_cast<int>(floor_div(bin, 12))},
          std::chrono::month{static_cast<unsigned>(bin - floor_div(bin, 12) * 12 + 1)}, std::chrono::day{1}};
      return std::chrono::sys_days{first}.time_since_epoch().count();
    }
  }
  return bin;
}

std::string bin_label(binning unit, std::int64_t bin) {
  switch (unit) {
    case binning::day: return iso_date(bin);
    case binning::week: return iso_date(bin_start(unit, bin));
    case binning::month: {
      char text[64];
      std::snprintf(text, sizeof text, "%04lld-%02d", static_cast<long long>(floor_div(bin, 12)),
                    static_cast<int>(bin - floor_div(bin, 12) * 12 + 1));
      return text;
    }
  }
  return iso_date(bin);
}

// None has two causes, no reports or too many bins; a caller that wants to tell them apart must
// check for reports first.
std::optional<chart_data> build_chart(const ledger_data& data, std::optional<binning> unit) {
  chart_data chart;
  if (data.reports.empty()) return std::nullopt;
  chart.reports = data.reports.size();
  chart.first_to = data.reports.front().to;
  chart.last_to = data.reports.front().to;
  std::int64_t first_day = chart.first_to.day();
  // The reports need not come in order of time. Local times are compared, not instants, because
  // bins are made of local dates.
  for (const period& p : data.reports) {
    if (p.to.local < chart.first_to.local) chart.first_to = p.to;
    if (p.to.local > chart.last_to.local) chart.last_to = p.to;
    // A day's period covers the days from its `from` on.
    first_day = std::min(first_day, p.by_day ? p.from.day() : p.to.day());
  }
  chart.first_day = first_day;
  chart.last_day = chart.last_to.day();
  chart.unit = unit.value_or(choose_binning(first_day, chart.last_to.day()));
  chart.first_bin = bin_of(chart.unit, first_day);
  const std::int64_t last_bin = bin_of(chart.unit, chart.last_to.day());
  // This must come before the count is made unsigned and before the vectors are sized by it.
  if (last_bin - chart.first_bin + 1 > max_bins) return std::nullopt;
  chart.bins = static_cast<std::size_t>(last_bin - chart.first_bin + 1);
  // With weeks and a first day that is a Wednesday, the bin starts two days earlier and is
  // partial. The last bin's final day is the day before the next bin starts.
  chart.first_partial = bin_start(chart.unit, chart.first_bin) < first_day;
  chart.last_partial = bin_start(chart.unit, last_bin + 1) - 1 > chart.last_day;
  const auto index_of = [&](const stamp& at) { return bin_of(chart.unit, at.day()) - chart.first_bin; };

  // Where reports end: every `to`, and every `from` that is no `to` (a
  // report before it counted nothing and wrote no rows).  The days that a
  // day's period spans were covered too, silent but for the last.
  std::vector<std::size_t> report_bin(data.reports.size());
  std::vector<std::int64_t> ends;
  ends.reserve(data.reports.size());
  // Every bin starts as an uncovered gap, and the loops below only take marks away.
  chart.gap.assign(chart.bins, true);
  chart.silent.assign(chart.bins, true);
  chart.export_runs.assign(chart.bins, 0);
  chart.import_runs.assign(chart.bins, 0);
  chart.runs_known.assign(chart.bins, false);
  for (std::size_t r = 0; r < data.reports.size(); ++r) {
    const period& p = data.reports[r];
    const std::size_t b = static_cast<std::size_t>(index_of(p.to));
    report_bin[r] = b;
    chart.gap[b] = false;
    chart.silent[b] = false;
    ends.push_back(p.to.instant());
    if (p.by_day) {
      // Only the gap mark goes here. The silent mark stays unless some report ends in the bin.
      for (std::int64_t day = p.from.day(); day < p.to.day(); ++day) {
        chart.gap[static_cast<std::size_t>(bin_of(chart.unit, day) - chart.first_bin)] = false;
      }
    }
    if (p.day_row) {
      chart.export_runs[b] += p.export_runs;
      chart.import_runs[b] += p.import_runs;
      chart.runs_known[b] = true;
    }
  }
  std::vector<std::int64_t> run_days;
  for (const period& p : data.reports) {
    if (p.day_row) run_days.push_back(p.to.day());
  }
  std::sort(run_days.begin(), run_days.end());
  // Several reports may end on one day, which counts once; unique needs the days sorted.
  chart.run_days = static_cast<std::size_t>(std::unique(run_days.begin(), run_days.end()) - run_days.begin());
  std::sort(ends.begin(), ends.end());
  for (const period& p : data.reports) {
    if (p.by_day || std::binary_search(ends.begin(), ends.end(), p.from.instant())) continue;
    const std::int64_t at = index_of(p.from);
    // Such a `from` was left out when the first day was sought, so it may lie before the first
    // bin.
    if (at >= 0 && at < static_cast<std::int64_t>(chart.bins)) {
      chart.gap[static_cast<std::size_t>(at)] = false;
      chart.silent[static_cast<std::size_t>(at)] = false;
    }
  }
  for (std::size_t b = 0; b < chart.bins; ++b) {
    // Silent means covered without a report's end, so gaps lose the mark they started with.
    if (chart.gap[b]) chart.silent[b] = false;
  }
  chart.gaps = static_cast<std::size_t>(std::count(chart.gap.begin(), chart.gap.end(), true));

  // The conferences, by number.
  std::vector<int> slot(max_conference + 1, -1);
  // Going up by number makes the index order the number order, which the ranking's tie-break uses.
  for (int number = 0; number <= max_conference; ++number) {
    if (!data.named[static_cast<std::size_t>(number)]) continue;
    slot[static_cast<std::size_t>(number)] = static_cast<int>(chart.conferences.size());
    conference c;
    c.number = number;
    c.name = data.names[static_cast<std::size_t>(number)];
    chart.conferences.push_back(std::move(c));
  }
  // Both divisions round up: 181 bins give 240 / 60 = 4 bins per point and 184 / 4 = 46 points,
  // the last holding a single bin.
  chart.bins_per_point = (chart.bins + trend_points - 1) / trend_points;
  const std::size_t points = (chart.bins + chart.bins_per_point - 1) / chart.bins_per_point;
  std::vector<bool> point_gap(points, true);
  for (std::size_t b = 0; b < chart.bins; ++b) {
    if (!chart.gap[b]) point_gap[b / chart.bins_per_point] = false;
  }
  for (conference& c : chart.conferences) {
    c.trend.assign(points, std::int64_t{0});
    for (std::size_t p = 0; p < points; ++p) {
      // A point is none only if all its bins are gaps; one covered bin makes it a number, if only
      // 0.
      if (point_gap[p]) c.trend[p].reset();
    }
  }

  std::vector<exact_sum> exported(chart.bins);
  std::vector<exact_sum> imported(chart.bins);
  exact_sum exported_total;
  exact_sum imported_total;
  std::vector<exact_sum> conf_exported(chart.conferences.size());
  std::vector<exact_sum> conf_imported(chart.conferences.size());
  // One flat table, `points` entries for each conference in turn.
  std::vector<exact_sum> conf_points(chart.conferences.size() * points);
  std::vector<std::uint32_t> first_report(chart.conferences.size(), UINT32_MAX);
  std::vector<std::uint32_t> last_report(chart.conferences.size(), UINT32_MAX);
  for (const ledger_row& row : data.rows) {
    const std::size_t b = report_bin[row.report];
    exported[b] += row.exported;
    imported[b] += row.imported;
    exported_total += row.exported;
    imported_total += row.imported;
    // A row's number must be marked in data.named, as the slot is -1 otherwise.
    const auto s = static_cast<std::size_t>(slot[row.number]);
    conf_exported[s] += row.exported;
    conf_imported[s] += row.imported;
    exact_sum& point = conf_points[s * points + b / chart.bins_per_point];
    point += row.exported;
    point += row.imported;
    if (row.exported == 0 && row.imported == 0) continue;
    const std::int64_t to = data.reports[row.report].to.instant();
    // When reports end at the same instant, `first` keeps the row met first and `last` takes the
    // row met last.
    if (first_report[s] == UINT32_MAX || to < data.reports[first_report[s]].to.instant()) first_report[s] = row.report;
    if (last_report[s] == UINT32_MAX || to >= data.reports[last_report[s]].to.instant()) last_report[s] = row.report;
  }
  chart.exported.resize(chart.bins);
  chart.imported.resize(chart.bins);
  for (std::size_t b = 0; b < chart.bins; ++b) {
    chart.exported[b] = exported[b].value();
    chart.imported[b] = imported[b].value();
  }
  chart.exported_total = exported_total.value();
  chart.imported_total = imported_total.value();
  std::vector<exact_sum> traffic(chart.conferences.size());
  for (std::size_t s = 0; s < chart.conferences.size(); ++s) {
    conference& c = chart.conferences[s];
    c.exported = conf_exported[s].value();
    c.imported = conf_imported[s].value();
    // The exact sums are added, not the stored totals, which may already have been stopped at a
    // limit.
    traffic[s] += conf_exported[s];
    traffic[s] += conf_imported[s];
    for (std::size_t p = 0; p < points; ++p) {
      if (c.trend[p]) c.trend[p] = conf_points[s * points + p].value();
    }
    if (first_report[s] != UINT32_MAX) c.first = data.reports[first_report[s]];
    if (last_report[s] != UINT32_MAX) c.last = data.reports[last_report[s]];
  }

  // The ten busiest.
  std::vector<std::size_t> order(chart.conferences.size());
  for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
  const std::size_t ten = std::min<std::size_t>(10, order.size());
  // Only the first ten places are put in order. Totals stopped at the limit compare equal, and
  // then the lower index wins.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ten), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      const std::int64_t ta = traffic[a].value();
                      const std::int64_t tb = traffic[b].value();
                      return ta != tb ? ta > tb : a < b;
                    });
  chart.busiest.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ten));
  return chart;
}

}  // namespace chart
