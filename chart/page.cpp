/*
 * Turns a finished chart_data into the text of one HTML page, with its styles and SVG charts
 * inside it. write_page sets the order: the summary, the board's chart, the runs' chart where runs
 * are known, the busiest conferences on a shared scale, then a table with a spark line in each
 * row. Each chart pairs a frame with an axis in a plot_geometry, which turns bins and values into
 * coordinates. begin_chart draws the background, grid and labels and leaves the svg element open,
 * so the caller adds its data and closes it. Pieces are appended to one string, so the order of
 * calls is also the order of painting.
 */
#include "chart/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/textrules.h"

namespace chart {

namespace {

// One colour for each meaning on the page: the board's messages exported
// and imported, the gateway's runs of each kind, a conference's messages.
constexpr const char* exported_color = "#1f77b4";
// The style sheet below repeats these colours for the fills of circles and bars, while lines and
// legend keys take them from here. A colour must change in both places, or a line and its points
// part ways.
constexpr const char* imported_color = "#d62728";
constexpr const char* export_runs_color = "#7b4fa6";
constexpr const char* import_runs_color = "#c5b0d5";
constexpr const char* conference_color = "#2b7a3d";

// Order counts here: "svg circle.partial" and "svg.small circle" weigh the same in CSS, so the
// later one wins. Were the partial rule moved above the other, the hollow points of the small
// charts would be filled. "fill:none" on .line matters too, since SVG fills a polyline's area by
// default.
constexpr const char* style =
    "body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}\n"
    "svg.chart{display:block;max-width:100%;height:auto}\n"
    "svg text{font-family:sans-serif;font-size:11px;fill:#222}\n"
    "svg .axistitle{font-size:12px}\n"
    ".line{fill:none;stroke-width:1.5}\n"
    ".spark .line{stroke:#2b7a3d;stroke-width:1}\n"
    ".spark circle{fill:#2b7a3d}\n"
    "circle[data-series=exported]{fill:#1f77b4}\n"
    "circle[data-series=imported]{fill:#d62728}\n"
    "rect[data-series=export-runs]{fill:#7b4fa6}\n"
    "rect[data-series=import-runs]{fill:#c5b0d5}\n"
    "svg.small circle{fill:#2b7a3d}\n"
    "svg circle.partial{fill:#fff;stroke-width:1.5}\n"
    ".partialbin{fill:#f4f4f4}\n"
    ".multiples{display:flex;flex-wrap:wrap;gap:8px 16px;margin:0.5em 0}\n"
    ".multiples figure{margin:0}\n"
    ".multiples figcaption{font-size:12px;max-width:190px;overflow:hidden;white-space:nowrap;"
    "text-overflow:ellipsis}\n"
    "svg.small{display:block}\n"
    ".gap{fill:#e4e4e4}\n"
    ".silent{fill:#f0a030}\n"
    ".grid{stroke:#e0e0e0}\n"
    ".axis,.tick{stroke:#222}\n"
    ".legend{list-style:none;padding:0;margin:0.5em 0 1.5em}\n"
    ".legend li{display:inline-block;margin-right:1.5em}\n"
    ".key{font-weight:bold}\n"
    ".gapkey{color:#e4e4e4}\n"
    ".silentkey{color:#f0a030}\n"
    ".partialkey{color:#555}\n"
    "table{border-collapse:collapse}\n"
    "th,td{padding:2px 8px;border-bottom:1px solid #ddd;text-align:left;vertical-align:middle}\n"
    ".num{text-align:right}\n"
    "tfoot th,tfoot td{font-weight:bold;border-top:2px solid #999}\n";

// What a chart's axes span and where its plot lies, in SVG user units.
struct frame {
  int width;
  int height;
  // These four are margins, not coordinates: the plot runs from left to width - right, and from
  // top to height - bottom.
  int left;
  int right;
  int top;
  int bottom;
  std::size_t x_labels;  // the most dates under the axis
  bool big;              // axis titles and every value labelled
  double radius;         // of a point
};
constexpr frame big_frame{chart_width,  chart_height, chart_left, chart_right, chart_top,
                          chart_bottom, max_x_labels, true,       2.5};
constexpr frame small_frame{small_width, small_height, 34, 6, 4, 18, 2, false, 1.5};
// A spark line's: no axis, a pad all round.
constexpr frame spark_frame{spark_width, spark_height, spark_pad, spark_pad, spark_pad, spark_pad, 0, false, 1.5};

// A bin's slot and a value's height in a chart.
struct plot_geometry {
  frame f;
  std::size_t bins;
  axis scale;
  // The plot's width shared evenly among the bins. With no bins the quotient isn't finite, and
  // coord writes such a number as 0.
  double slot() const { return static_cast<double>(f.width - f.left - f.right) / static_cast<double>(bins); }
  // The middle of slot i, where points and dates go. With a left margin of 34 and slots 10 wide,
  // bin 0 lies at 39 and bin 2 at 59.
  double x(std::size_t i) const { return f.left + slot() * (static_cast<double>(i) + 0.5); }
  double plot_height() const { return f.height - f.top - f.bottom; }
  // SVG's y grows downwards, so the value is taken from the top: scale.high lands on the top
  // margin and scale.low on bottom(). The scale must have high above low, which value_axis and
  // spark_line both see to.
  double y(double v) const { return f.top + plot_height() * (scale.high - v) / (scale.high - scale.low); }
  double bottom() const { return f.top + plot_height(); }
};

std::string number(std::int64_t value) { return std::to_string(value); }

// Just adds an "s" for every count but 1, so 0 gives "0 days". The word must be one whose plural
// is formed so.
std::string plural(std::uint64_t count, std::string_view one) {
  std::string text = std::to_string(count) + " " + std::string(one);
  if (count != 1) text += "s";
  return text;
}

// A tick's label: the value as a whole number, or short where it is huge.
std::string tick_label(double value) {
  char text[48];
  // Below this limit the rounded value fits a long long and is written in full, 16 digits at most.
  // From there on three significant digits do: 2e15 gives "2e+15", which still fits beside the
  // axis.
  if (std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

// The value goes out as it stands, with no escaping. Free text has to pass through html_text
// first, as busiest_charts does with a conference's name; that also turns a double quote into an
// entity, so it can't end the attribute.
void attr(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"").append(value).append("\"");
}

// The day of a conference's first or last traffic: the day its period
// ends (a report's, in a ledger of 1.20).
std::string day_text(const std::optional<period>& p) {
  // A dash stands for a conference without traffic. The result is HTML already, so it must not go
  // through html_text, which would escape its ampersand.
  if (!p) return "&#8211;";
  return iso_date(p->to.day());
}

// The runs of bins that hold values (or, with `gaps`, of gap bins):
// [first, last] each.
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<bool>& gap, bool gaps) {
  // Both ends of a run are inclusive. For the flags 0 1 1 0, asking for gaps gives [1,2], and
  // asking for values gives [0,0] and [3,3]. An empty vector gives no runs.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < gap.size();) {
    if (gap[i] != gaps) {
      ++i;
      continue;
    }
    // Here i begins a run, and j moves on to the last bin that still has the same flag.
    std::size_t j = i;
    while (j + 1 < gap.size() && gap[j + 1] == gaps) ++j;
    out.emplace_back(i, j);
    i = j + 1;
  }
  return out;
}

// A band of bins [first, last]: its class, its height from `y`, its title.
void band(std::string& out, const chart_data& chart, const plot_geometry& g, std::string_view cls, std::size_t first,
          std::size_t last, double y, double height, std::string_view what) {
  out.append("<rect");
  attr(out, "class", cls);
  attr(out, "data-from", chart.label(first));
  attr(out, "data-to", chart.label(last));
  // The band begins at the left edge of its first slot, not at the middle that x() gives, so that
  // neighbouring bands meet without a seam.
  attr(out, "x", coord(g.f.left + g.slot() * static_cast<double>(first)));
  attr(out, "y", coord(y));
  // Both ends count: bins 2 to 4 make a band three slots wide.
  attr(out, "width", coord(g.slot() * static_cast<double>(last - first + 1)));
  attr(out, "height", coord(height));
  out.append("><title>").append(what).append(": ").append(chart.label(first));
  if (last != first) out.append(" to ").append(chart.label(last));
  out.append("</title></rect>\n");
}

// What a bin of the board holds, for its points' titles.
std::string bin_title(const chart_data& chart, std::size_t b) {
  std::string title =
      chart.label(b) + ": " + number(chart.exported[b]) + " exported, " + number(chart.imported[b]) + " imported";
  // The runs of each kind are told by the bars of the runs.
  if (chart.runs_known[b]) {
    // There are three cases: runs that are known are counted, a silent bin is said to have none,
    // and a bin that is neither says nothing of runs, as a count of 0 would claim more than is
    // known.
    title += ", " + plural(chart.export_runs[b] + chart.import_runs[b], "gateway run");
  } else if (chart.silent[b]) {
    title += ", no gateway run";
  }
  if (chart.partial(b)) title += "; only partly covered by the ledger";
  return title;
}

// What a point of the conferences' trends holds: "day", "3 days".
std::string points_unit(const chart_data& chart) {
  if (chart.bins_per_point == 1) return binning_name(chart.unit);
  return std::to_string(chart.bins_per_point) + " " + binning_name(chart.unit) + "s";
}

// The frame of a chart: its box, the bins no report covered, the silent
// and the partly covered ones, the value grid and its labels, the axes
// and the dates under them.
void begin_chart(std::string& out, std::string_view cls, std::string_view id, std::string_view title,
                 const chart_data& chart, const plot_geometry& g, std::string_view value_title) {
  const frame& f = g.f;
  out.append("<svg");
  attr(out, "class", cls);
  // The small charts pass no id, since several of them stand on one page and an id must be unique
  // there.
  if (!id.empty()) attr(out, "id", id);
  attr(out, "width", std::to_string(f.width));
  attr(out, "height", std::to_string(f.height));
  attr(out, "viewBox", "0 0 " + std::to_string(f.width) + " " + std::to_string(f.height));
  attr(out, "role", "img");
  attr(out, "aria-label", title);
  out.append(">\n");
  const double bottom = g.bottom();
  // The bands come before the grid and the data because SVG paints in document order; written
  // later they would cover them. Neighbouring gap bins are joined by runs into a single rectangle
  // with one title.
  for (const auto& [first, last] : runs(chart.gap, true)) {
    band(out, chart, g, "gap", first, last, f.top, g.plot_height(), "No report");
  }
  for (std::size_t b = 0; b < chart.bins; ++b) {
    // A bin that is both partial and a gap is left to the gap's band, which is already drawn.
    if (chart.partial(b) && !chart.gap[b]) {
      band(out, chart, g, "partialbin", b, b, f.top, g.plot_height(), "Only partly covered by the ledger");
    }
  }
  for (const auto& [first, last] : runs(chart.silent, true)) {
    // This is a strip 4 units high standing on the axis, so a silent bin's values stay readable
    // above it.
    band(out, chart, g, "silent", first, last, bottom - 4, 4, "No gateway run");
  }

  const axis& scale = g.scale;
  // The number of steps, rounded because a quotient of doubles can fall just short of a whole
  // number. An axis from 0 to 250 by 50 has 5 steps, and so 6 grid lines, k from 0 to 5. Each
  // value is worked out from k rather than by adding steps up, so errors don't pile up.
  const auto ticks = static_cast<long long>(std::llround((scale.high - scale.low) / scale.step));
  for (long long k = 0; k <= ticks; ++k) {
    const double value = scale.low + scale.step * static_cast<double>(k);
    const std::string at = coord(g.y(value));
    out.append("<line class=\"grid\"");
    attr(out, "x1", std::to_string(f.left));
    attr(out, "y1", at);
    attr(out, "x2", std::to_string(f.width - f.right));
    attr(out, "y2", at);
    out.append("/>\n");
    // A small chart names its lowest and highest value only.
    if (!f.big && k != 0 && k != ticks) continue;
    out.append("<text class=\"ylabel\" text-anchor=\"end\"");
    attr(out, "x", std::to_string(f.left - (f.big ? 6 : 3)));
    // A text's y is its baseline; 4 units down brings the digits level with their grid line.
    attr(out, "y", coord(g.y(value) + 4));
    out.append(">").append(tick_label(value)).append("</text>\n");
  }
  out.append("<line class=\"axis\"");
  attr(out, "x1", std::to_string(f.left));
  attr(out, "y1", std::to_string(f.top));
  attr(out, "x2", std::to_string(f.left));
  attr(out, "y2", coord(bottom));
  out.append("/>\n<line class=\"axis\"");
  attr(out, "x1", std::to_string(f.left));
  attr(out, "y1", coord(bottom));
  attr(out, "x2", std::to_string(f.width - f.right));
  attr(out, "y2", coord(bottom));
  out.append("/>\n");

  if (f.big) {
    // Division rounded up, so that the labels never exceed the limit. With 100 bins and a limit of
    // 12 it gives 111 / 12 = 9, and bins 0, 9, ... 99 get 12 labels. Rounding down would give 8,
    // and 13 labels. This divides by x_labels, so a big frame must not have 0 there.
    const std::size_t every = (chart.bins + f.x_labels - 1) / f.x_labels;
    for (std::size_t i = 0; i < chart.bins; i += every) {
      const std::string at = coord(g.x(i));
      out.append("<line class=\"tick\"");
      attr(out, "x1", at);
      attr(out, "y1", coord(bottom));
      attr(out, "x2", at);
      attr(out, "y2", coord(bottom + 4));
      out.append("/>\n<text class=\"xlabel\" text-anchor=\"middle\"");
      attr(out, "x", at);
      attr(out, "y", coord(bottom + 17));
      out.append(">").append(chart.label(i)).append("</text>\n");
    }
    const char* unit_title = chart.unit == binning::day    ? "Day"
                             : chart.unit == binning::week ? "Week (from Monday)"
                                                           : "Month";
    out.append("<text class=\"axistitle\" text-anchor=\"middle\"");
    attr(out, "x", coord(f.left + (f.width - f.left - f.right) / 2.0));
    attr(out, "y", std::to_string(f.height - 6));
    out.append(">").append(unit_title).append("</text>\n");
    out.append("<text class=\"axistitle\" text-anchor=\"middle\"");
    // Turned by -90 degrees about the origin, a point (x, y) lands at (y, -x). So the negative x
    // below is the distance down the page, to the middle of the plot, and y is the distance from
    // the left edge.
    attr(out, "transform", "rotate(-90)");
    attr(out, "x", coord(-(f.top + g.plot_height() / 2.0)));
    attr(out, "y", "14");
    out.append(">").append(value_title).append("</text>\n");
  } else {
    // The first and the last bin's date, at the ends of the axis.
    out.append("<text class=\"xlabel\" text-anchor=\"start\"");
    attr(out, "x", std::to_string(f.left));
    attr(out, "y", coord(bottom + 13));
    out.append(">").append(chart.label(0)).append("</text>\n");
    // With a single bin both ends would show the same date, so the second label is left out.
    if (chart.bins > 1) {
      out.append("<text class=\"xlabel\" text-anchor=\"end\"");
      attr(out, "x", std::to_string(f.width - f.right));
      attr(out, "y", coord(bottom + 13));
      out.append(">").append(chart.label(chart.bins - 1)).append("</text>\n");
    }
  }
}

// Polylines through the runs of points [first, last] of a series, at
// `x(i)` and `y(i)`.
template <class x_of, class y_of>
void polylines(std::string& out, std::string_view name, std::string_view colour,
               const std::vector<std::pair<std::size_t, std::size_t>>& point_runs, const x_of& x, const y_of& y) {
  for (const auto& [first, last] : point_runs) {
    // One point makes no line; such a run shows by the circle its caller draws there.
    if (first == last) continue;
    out.append("<polyline");
    attr(out, "class", "line");
    attr(out, "data-series", name);
    out.append(" points=\"");
    for (std::size_t i = first; i <= last; ++i) {
      if (i != first) out.push_back(' ');
      out.append(coord(x(i))).append(",").append(coord(y(i)));
    }
    out.push_back('"');
    attr(out, "stroke", colour);
    out.append("/>\n");
  }
}

// A point of a series; hollow where its bins are only partly covered.
void point(std::string& out, std::string_view name, std::string_view colour, double x, double y, double radius,
           bool partial) {
  // The series name also picks the fill: the style sheet has a rule for "exported" and one for
  // "imported", and the conferences' points are coloured by the rule for small charts.
  out.append("<circle");
  attr(out, "data-series", name);
  attr(out, "cx", coord(x));
  attr(out, "cy", coord(y));
  attr(out, "r", coord(radius));
  // Its colour comes from the style sheet, by its series: a page of
  // thousands of points is a third smaller so.
  if (partial) {
    // The class makes the fill white, so the outline has to carry the series' colour, and the
    // style sheet gives it a width but no colour.
    attr(out, "class", "partial");
    attr(out, "stroke", colour);
  }
  out.append("/>");
}

// The value axis of values per bin or point, gaps left out.
axis values_axis(const std::vector<std::vector<std::optional<std::int64_t>>>& lines) {
  // Both start at 0, so zero is always on the axis: values from 120 to 300 give a range of 0 to
  // 300. With no values at all the range is 0 to 0, which value_axis widens.
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  for (const auto& line : lines) {
    for (const std::optional<std::int64_t>& value : line) {
      if (!value) continue;
      lowest = std::min(lowest, *value);
      highest = std::max(highest, *value);
    }
  }
  return value_axis(lowest, highest);
}

// The whole board's messages, a line for each way; a bin's points carry
// its title together.
void board_chart(std::string& out, const chart_data& chart) {
  // Gap bins stay empty here, so values_axis passes over them instead of taking them for zeros.
  std::vector<std::optional<std::int64_t>> exported(chart.bins);
  std::vector<std::optional<std::int64_t>> imported(chart.bins);
  for (std::size_t b = 0; b < chart.bins; ++b) {
    if (chart.gap[b]) continue;
    exported[b] = chart.exported[b];
    imported[b] = chart.imported[b];
  }
  const plot_geometry g{big_frame, chart.bins, values_axis({exported, imported})};
  begin_chart(out, "chart", "board", "Messages exported and imported per " + std::string(binning_name(chart.unit)),
              chart, g, "Messages");
  // The lines break at gaps rather than bridging them, and both ways share these runs because a
  // gap holds for the whole bin.
  const auto value_runs = runs(chart.gap, false);
  const auto x = [&](std::size_t i) { return g.x(i); };
  polylines(out, "exported", exported_color, value_runs, x,
            [&](std::size_t i) { return g.y(static_cast<double>(chart.exported[i])); });
  polylines(out, "imported", imported_color, value_runs, x,
            [&](std::size_t i) { return g.y(static_cast<double>(chart.imported[i])); });
  // The points come after both lines so that they lie on top of them. The group's title is the
  // tooltip for its two circles, so hovering over either tells both numbers.
  for (std::size_t b = 0; b < chart.bins; ++b) {
    if (chart.gap[b]) continue;
    out.append("<g><title>").append(html_text(bin_title(chart, b))).append("</title>");
    point(out, "exported", exported_color, g.x(b), g.y(static_cast<double>(chart.exported[b])), g.f.radius,
          chart.partial(b));
    point(out, "imported", imported_color, g.x(b), g.y(static_cast<double>(chart.imported[b])), g.f.radius,
          chart.partial(b));
    out.append("</g>\n");
  }
  out.append("</svg>\n");
}

// The gateway's runs of each kind per bin, as stacked bars, a bin's two
// carrying its title together.
void runs_chart(std::string& out, const chart_data& chart) {
  std::uint64_t highest = 0;
  for (std::size_t b = 0; b < chart.bins; ++b) highest = std::max(highest, chart.export_runs[b] + chart.import_runs[b]);
  // A copy of the big frame with a height of its own; plot_geometry works out all its positions
  // from the frame, so nothing else needs changing.
  frame f = big_frame;
  f.height = runs_height;
  // The counts are unsigned and value_axis takes a signed number, so the highest is capped first;
  // a larger one would turn negative in the cast.
  const plot_geometry g{f, chart.bins,
                        value_axis(0, static_cast<std::int64_t>(std::min<std::uint64_t>(highest, INT64_MAX)))};
  begin_chart(out, "chart", "runs", "Gateway runs per " + std::string(binning_name(chart.unit)), chart, g, "Runs");
  // Bars take 70% of their slot, so slots 10 wide give bars of 7 with gaps of 3. The lower limit
  // of 1 unit keeps bars visible when there are very many bins, even if they then touch or
  // overlap.
  const double width = std::max(1.0, g.slot() * 0.7);
  for (std::size_t b = 0; b < chart.bins; ++b) {
    // A bin whose runs aren't known gets no group and no tooltip, so it isn't reported as having 0
    // runs.
    if (!chart.runs_known[b]) continue;
    const auto exports = static_cast<double>(chart.export_runs[b]);
    const auto imports = static_cast<double>(chart.import_runs[b]);
    out.append("<g><title>")
        .append(chart.label(b))
        .append(": ")
        .append(plural(chart.export_runs[b], "export run"))
        .append(", ")
        .append(plural(chart.import_runs[b], "import run"))
        .append("</title>");
    // The import bar starts where the export bar ends: 3 export and 2 import runs give bars from 0
    // to 3 and from 3 to 5. The names must match the style sheet's rect rules, from which the bars
    // get their colours.
    const struct {
      const char* series;
      double from;
      double to;
    } parts[] = {{"export-runs", 0, exports}, {"import-runs", exports, exports + imports}};
    for (const auto& part : parts) {
      if (part.to == part.from) continue;
      out.append("<rect");
      attr(out, "data-series", part.series);
      attr(out, "x", coord(g.x(b) - width / 2));
      attr(out, "y", coord(g.y(part.to)));
      attr(out, "width", coord(width));
      // The lower value has the greater y, so this order of subtraction gives a positive height.
      attr(out, "height", coord(g.y(part.from) - g.y(part.to)));
      out.append("/>");
    }
    out.append("</g>\n");
  }
  out.append("</svg>\n");
}

// The bins of each point of the conferences' trends: [first, last].
std::pair<std::size_t, std::size_t> point_bins(const chart_data& chart, std::size_t p) {
  // The last point may have fewer bins than the others. With 10 bins at 3 per point, point 3
  // begins at bin 9, and min(12, 10) - 1 makes it [9, 9]. The caller must keep p below the number
  // of points, or last would come out before first.
  const std::size_t first = p * chart.bins_per_point;
  return {first, std::min(first + chart.bins_per_point, chart.bins) - 1};
}

// The ten busiest as small charts, one each, on one scale: each point
// the conference's messages in its bins, as in its trend line.
void busiest_charts(std::string& out, const chart_data& chart, const axis& scale) {
  // Slots are counted in bins here, not in trend points, so that begin_chart's bands and dates,
  // which go by bin, line up with the points.
  const plot_geometry g{small_frame, chart.bins, scale};
  out.append("<div class=\"multiples\" id=\"busiest\">\n");
  for (const std::size_t index : chart.busiest) {
    const conference& c = chart.conferences[index];
    const std::string name = std::to_string(c.number) + " " + c.name;
    const std::string series = "conference-" + std::to_string(c.number);
    out.append("<figure data-series=\"").append(series).append("\"><figcaption>");
    out.append(html_text(name)).append(": ").append(number(saturated_sum(c.exported, c.imported)));
    out.append("</figcaption>\n");
    begin_chart(out, "small", "", html_text(name), chart, g, "");
    std::vector<bool> gap(c.trend.size());
    // A trend value that is absent is a gap, so this may differ from chart.gap, which goes by bin
    // and not by point.
    for (std::size_t p = 0; p < c.trend.size(); ++p) gap[p] = !c.trend[p];
    const auto x = [&](std::size_t p) {
      const auto [first, last] = point_bins(chart, p);
      // The middle of the bins the point covers: for bins 3 to 5 it is 8 / 2 + 0.5 = 4.5 slots
      // from the left, the centre of bin 4. An even number of bins puts it on the edge between two
      // slots.
      return g.f.left + g.slot() * (static_cast<double>(first + last) / 2 + 0.5);
    };
    // This reads the value without a test, so it may be called just for points that have one. The
    // runs passed to polylines and the check in the loop below see to that.
    const auto y = [&](std::size_t p) { return g.y(static_cast<double>(*c.trend[p])); };
    polylines(out, series, conference_color, runs(gap, false), x, y);
    for (std::size_t p = 0; p < c.trend.size(); ++p) {
      if (!c.trend[p]) continue;
      const auto [first, last] = point_bins(chart, p);
      // Asking the two ends is enough for the chart's own ends: its first bin opens the first
      // point, and its last bin closes the last one.
      const bool partial = chart.partial(first) || chart.partial(last);
      out.append("<g><title>").append(chart.label(first));
      if (last != first) out.append(" to ").append(chart.label(last));
      out.append(": ").append(number(*c.trend[p])).append(" messages of ").append(html_text(name));
      if (partial) out.append("; only partly covered by the ledger");
      out.append("</title>");
      point(out, series, conference_color, x(p), y(p), g.f.radius, partial);
      out.append("</g>\n");
    }
    out.append("</svg></figure>\n");
  }
  out.append("</div>\n");
}

// Each spark line is scaled to its own range, always with zero in it. It shows the shape of one
// conference's trend; heights in different rows can't be compared, unlike those of the small
// charts above the table.
void spark_line(std::string& out, const std::vector<std::optional<std::int64_t>>& trend) {
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  std::vector<bool> gap(trend.size());
  for (std::size_t i = 0; i < trend.size(); ++i) {
    gap[i] = !trend[i];
    if (!trend[i]) continue;
    lowest = std::min(lowest, *trend[i]);
    highest = std::max(highest, *trend[i]);
  }
  const double low = static_cast<double>(lowest);
  // Lowest never rises above 0 and highest never falls below it, so they are equal just when the
  // trend is all zeros or empty. The scale is then 0 to 1, which avoids a division by zero and
  // lays the line along the bottom.
  const double high = highest > lowest ? static_cast<double>(highest) : low + 1;
  // One slot for each trend point, evenly spaced, even if the last point covers fewer bins. The
  // step of 1 merely fills the field, as no grid is drawn here.
  const plot_geometry g{spark_frame, trend.size(), {low, high, 1}};
  const auto x = [&](std::size_t i) { return g.x(i); };
  const auto y = [&](std::size_t i) { return g.y(static_cast<double>(*trend[i])); };
  out.append("<svg class=\"spark\"");
  attr(out, "width", std::to_string(spark_width));
  attr(out, "height", std::to_string(spark_height));
  attr(out, "viewBox", "0 0 " + std::to_string(spark_width) + " " + std::to_string(spark_height));
  attr(out, "aria-hidden", "true");
  out.append(">");
  // One line per element would double the table's size: the points stay
  // on one.
  for (const auto& [first, last] : runs(gap, false)) {
    // A value with gaps on both sides would vanish as a polyline of one point, so it becomes a
    // dot. Other points of a spark line get no circle.
    if (first == last) {
      out.append("<circle");
      attr(out, "cx", coord(x(first)));
      attr(out, "cy", coord(y(first)));
      attr(out, "r", "1.5");
      out.append("/>");
      continue;
    }
    out.append("<polyline class=\"line\" points=\"");
    for (std::size_t i = first; i <= last; ++i) {
      if (i != first) out.push_back(' ');
      out.append(coord(x(i))).append(",").append(coord(y(i)));
    }
    out.append("\"/>");
  }
  out.append("</svg>");
}

// The colour is set inline from the constants that the lines use, so a key follows its series.
void legend_key(std::string& out, std::string_view colour) {
  out.append("<span class=\"key\" style=\"color:").append(colour).append("\">&#9473;&#9473;</span> ");
}

}  // namespace

// Writes a coordinate with at most one decimal, which keeps a page of many points small. It uses
// whole numbers alone, so the locale can't put a comma where SVG needs a point. 12.34 gives
// "12.3", 12.0 gives "12".
std::string coord(double value) {
  // Rounding a number that isn't finite has no defined result, and the clamp below keeps ten times
  // the value well within a long long.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -1e12, 1e12);
  const long long tenths = std::llround(value * 10);
  const long long whole = tenths / 10;
  const long long rest = tenths % 10;
  std::string text;
  // The sign comes from the tenths because the whole part can lose it: -0.5 has -5 tenths, a whole
  // part of 0 and a rest of -5, and must give "-0.5". A value of -0.04 rounds to 0 tenths and
  // gives "0", not "-0".
  if (tenths < 0) text.push_back('-');
  text.append(std::to_string(whole < 0 ? -whole : whole));
  if (rest != 0) text.append(".").append(std::to_string(rest < 0 ? -rest : rest));
  return text;
}

// Makes any bytes fit for HTML text or a double-quoted attribute. Markup characters become
// entities, line breaks and tabs become spaces, and whatever isn't valid UTF-8 or isn't allowed on
// a page becomes U+FFFD. It must be applied once: a second pass would escape the entities of the
// first.
std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\t':
        case '\n':
        case '\r': out.push_back(' '); break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            out.append(replacement);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++i;
      continue;
    }
    // A sequence of UTF-8: its length, and the least code point it may
    // give (a longer form of a smaller one is no UTF-8).
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII, and bytes from
    // F5 up would pass U+10FFFF. These, and a continuation byte with no lead, keep a length of 0
    // and are replaced one at a time.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      code = byte & 0x1F;
      least = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      code = byte & 0x0F;
      least = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      code = byte & 0x07;
      least = 0x10000;
    }
    // The lead byte always counts as taken, so the loop moves on even over a bad byte.
    std::size_t taken = 1;
    while (length != 0 && taken < length && i + taken < text.size() &&
           (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
      // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and then
      // 0x20AC, the euro sign.
      code = (code << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
      ++taken;
    }
    // A sequence cut short fails on taken, an overlong one such as E0 80 80 on least, and F4 90 80
    // 80 on the upper limit.
    const bool whole = length != 0 && taken == length && code >= least && code <= 0x10FFFF;
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls and noncharacters are errors in an HTML page.
    const bool control = code >= 0x80 && code <= 0x9F;
    // Besides the block at FDD0, the last two code points of every plane are noncharacters; the
    // mask drops the plane and the lowest bit, so U+1FFFF is caught like U+FFFE.
    const bool non_char = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    if (whole && !surrogate && !control && !non_char) {
      out.append(text.substr(i, taken));
    } else {
      out.append(replacement);
    }
    // Just the bytes that belonged to the sequence are passed over. In E2 82 followed by "<", the
    // two bytes give one replacement and the "<" is then read on its own and escaped, not
    // swallowed.
    i += taken;
  }
  return out;
}

// Picks a round step of 1, 2 or 5 times a power of ten and widens the range to whole steps, with
// zero always included. For 0 to 230 a fifth is 46, so the step is 50 and the axis runs from 0 to
// 250. For -30 to 230 a fifth is 52, so the step is 100 and the axis runs from -100 to 300.
axis value_axis(std::int64_t lowest, std::int64_t highest) {
  const double low = std::min(0.0, static_cast<double>(lowest));
  double high = std::max(0.0, static_cast<double>(highest));
  if (high <= low) high = low + 1;
  const double raw = (high - low) / 5;
  double step = 1;
  // Whole messages: no step below 1.
  for (double power = 1; power < 1e19; power *= 10) {
    // The candidates are tried from the smallest up, so the first that reaches a fifth of the
    // range is the finest that keeps the steps few. For a highest value of 3 that fifth is 0.6,
    // and the step is 1.
    if (power >= raw) {
      step = power;
      break;
    }
    if (2 * power >= raw) {
      step = 2 * power;
      break;
    }
    if (5 * power >= raw) {
      step = 5 * power;
      break;
    }
    step = 10 * power;
  }
  axis out;
  out.step = step;
  out.high = std::ceil(high / step) * step;
  out.low = std::floor(low / step) * step;
  // plot_geometry::y divides by high - low and begin_chart by the step, so neither may be 0.
  if (out.high <= out.low) out.high = out.low + step;
  return out;
}

std::string write_page(const chart_data& chart, std::string_view ledger_name, std::uint64_t damaged) {
  std::string out;
  // An estimate that saves repeated copying as the string grows; a page that needs more still
  // grows as usual.
  out.reserve(64 * 1024 + chart.conferences.size() * 1024 + chart.bins * 16 * (2 + chart.busiest.size()));
  const std::string first = iso_date(chart.first_day);
  const std::string last = iso_date(chart.last_day);
  const std::string span = first == last ? first : first + " to " + last;
  out.append(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  out.append("<title>Gateway traffic ").append(span).append("</title>\n");
  out.append("<style>\n").append(style).append("</style>\n</head>\n<body>\n");
  out.append("<h1>Gateway traffic ").append(span).append("</h1>\n");
  // The ledger's name is free text and is escaped. The count that follows is of days with gateway
  // runs if there are any, or else of reports.
  out.append("<p id=\"summary\">From the ledger <code>")
      .append(html_text(ledger_name))
      .append("</code>: ")
      .append(chart.run_days > 0 ? plural(chart.run_days, "day") + " with gateway runs"
                                 : plural(chart.reports, "report"))
      .append(", ")
      .append(plural(chart.conferences.size(), "conference"))
      .append(", ")
      .append(number(chart.exported_total))
      .append(" messages exported and ")
      .append(number(chart.imported_total))
      .append(" imported, per ")
      .append(binning_name(chart.unit))
      .append(".");
  if (chart.gaps > 0) {
    out.append(" ")
        .append(plural(chart.gaps, binning_name(chart.unit)))
        .append(chart.gaps == 1 ? " has" : " have")
        .append(" no report and ")
        .append(chart.gaps == 1 ? "is" : "are")
        .append(" drawn as a gap.");
  }
  out.append("</p>\n");
  if (damaged > 0) {
    out.append("<p id=\"damaged\">")
        .append(plural(damaged, "damaged line"))
        .append(" of the ledger ")
        .append(damaged == 1 ? "is" : "are")
        .append(" left out.</p>\n");
  }

  out.append("<h2>The whole board</h2>\n");
  board_chart(out, chart);
  out.append("<ul class=\"legend\" id=\"boardlegend\">\n<li data-series=\"exported\">");
  legend_key(out, exported_color);
  out.append("Exported</li>\n<li data-series=\"imported\">");
  legend_key(out, imported_color);
  out.append("Imported</li>\n");
  // The keys for gaps, silent bins and partial bins are listed just when the chart has such bins,
  // so the legend explains nothing that can't be seen.
  if (chart.gaps > 0)
    out.append("<li data-series=\"gap\"><span class=\"key gapkey\">&#9608;&#9608;</span> No report</li>\n");
  if (std::find(chart.silent.begin(), chart.silent.end(), true) != chart.silent.end()) {
    out.append("<li data-series=\"silent\"><span class=\"key silentkey\">&#9601;&#9601;</span> No gateway run</li>\n");
  }
  if (chart.first_partial || chart.last_partial) {
    out.append(
        "<li data-series=\"partial\"><span class=\"key partialkey\">&#9675;</span> Only partly covered by "
        "the ledger</li>\n");
  }
  out.append("</ul>\n");
  // If no bin knows its runs, the chart and its legend are both left out, instead of an empty
  // plot.
  if (std::find(chart.runs_known.begin(), chart.runs_known.end(), true) != chart.runs_known.end()) {
    runs_chart(out, chart);
    out.append("<ul class=\"legend\" id=\"runslegend\">\n<li data-series=\"export-runs\">");
    legend_key(out, export_runs_color);
    out.append("Export runs</li>\n<li data-series=\"import-runs\">");
    legend_key(out, import_runs_color);
    out.append("Import runs</li>\n</ul>\n");
  }

  std::vector<std::vector<std::optional<std::int64_t>>> trends;
  for (const std::size_t index : chart.busiest) trends.push_back(chart.conferences[index].trend);
  // One scale over all the busiest trends, worked out before any of them is drawn. It makes the
  // small charts comparable, and the sentence below names its two ends.
  const axis busiest_scale = values_axis(trends);
  out.append("<h2>The ten busiest conferences</h2>\n<p id=\"busiestscale\">Messages exported + imported per ");
  out.append(points_unit(chart));
  out.append(", each conference on a chart of its own, all on one scale: ");
  out.append(tick_label(busiest_scale.low)).append(" to ").append(tick_label(busiest_scale.high)).append(".</p>\n");
  busiest_charts(out, chart, busiest_scale);

  out.append(
      "<h2>Every conference</h2>\n<table id=\"conferences\">\n<thead>\n<tr><th class=\"num\">No.</th>"
      "<th>Conference</th><th class=\"num\">Exported</th><th class=\"num\">Imported</th>"
      "<th>First traffic</th><th>Last traffic</th><th>Trend per ");
  out.append(points_unit(chart)).append("</th></tr>\n</thead>\n<tbody>\n");
  // Rows follow the order of chart.conferences; nothing is sorted here. The busiest list holds
  // indexes into the same vector, so both views show the same figures.
  for (const conference& c : chart.conferences) {
    out.append("<tr data-number=\"").append(std::to_string(c.number)).append("\"><td class=\"num\">");
    out.append(std::to_string(c.number)).append("</td><td>").append(html_text(c.name));
    out.append("</td><td class=\"num\">").append(number(c.exported));
    out.append("</td><td class=\"num\">").append(number(c.imported));
    out.append("</td><td>").append(day_text(c.first));
    out.append("</td><td>").append(day_text(c.last)).append("</td><td>");
    spark_line(out, c.trend);
    out.append("</td></tr>\n");
  }
  // The totals come from the chart data, the same fields as in the summary, and are not added up
  // from the rows.
  out.append("</tbody>\n<tfoot>\n<tr><td></td><th>All conferences</th><td class=\"num\">")
      .append(number(chart.exported_total))
      .append("</td><td class=\"num\">")
      .append(number(chart.imported_total))
      .append("</td><td></td><td></td><td></td></tr>\n</tfoot>\n</table>\n");
  // The version is joined to its neighbours as adjacent string literals, so the macro must expand
  // to a quoted string.
  out.append("<p id=\"made\">Made by talychart " CONFTALY_VERSION ".</p>\n</body>\n</html>\n");
  return out;
}

}  // namespace chart
