/*
 * Builds a complete HTML page as one string: a summary, two large SVG line charts with legends,
 * and a table with a small trend line per conference. write_page walks the finished chart data
 * from top to bottom and appends to a single buffer, so the order of its calls is the order of the
 * page. Both large charts go through line_chart, which takes its scale from value_axis, while each
 * table row gets its graph from spark_line. The two share runs, which splits the bins at the gaps,
 * and draw_series, which turns each stretch into a line or a dot. Positions computed as fractions
 * pass through coord, and ledger and conference names through html_text. Nothing is kept between
 * calls and nothing is written to a file here.
 */
#include "talychart/page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/textrules.h"

namespace chart {

namespace {

// The board chart's lines and its legend keys both take their colours from these two constants, so
// a change here keeps them matched.
constexpr const char* exported_color = "#1f77b4";
constexpr const char* imported_color = "#d62728";
// The ten busiest conferences' colours, one each, far apart.
constexpr const char* palette[10] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                     "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// The class names must agree with those written by the functions below. A rule here overrides a
// stroke or fill attribute on an element, so ".line" sets no stroke: one set there would paint
// every series of the big charts alike. Sparklines carry no colour attributes and get theirs from
// the ".spark" rules.
constexpr const char* style =
    "body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}\n"
    "svg.chart{display:block;max-width:100%;height:auto}\n"
    "svg text{font-family:sans-serif;font-size:11px;fill:#222}\n"
    "svg .axistitle{font-size:12px}\n"
    ".line{fill:none;stroke-width:1.5}\n"
    ".spark .line{stroke:#1f77b4;stroke-width:1}\n"
    ".spark circle{fill:#1f77b4}\n"
    ".gap{fill:#e4e4e4}\n"
    ".silent{fill:#f0a030}\n"
    ".grid{stroke:#e0e0e0}\n"
    ".axis,.tick{stroke:#222}\n"
    ".legend{list-style:none;padding:0;margin:0.5em 0 1.5em}\n"
    ".legend li{display:inline-block;margin-right:1.5em}\n"
    ".key{font-weight:bold}\n"
    ".gapkey{color:#e4e4e4}\n"
    ".silentkey{color:#f0a030}\n"
    "table{border-collapse:collapse}\n"
    "th,td{padding:2px 8px;border-bottom:1px solid #ddd;text-align:left;vertical-align:middle}\n"
    ".num{text-align:right}\n"
    "tfoot th,tfoot td{font-weight:bold;border-top:2px solid #999}\n";

// One line of a chart: its name for data-series, its colour, its values
// per bin.
struct series_line {
  // Goes into the data-series attribute, and the legend entry for the same series repeats it
  // letter for letter.
  std::string name;
  std::string colour;
  // Points into the chart data without owning it, so that data must outlive the drawing. It needs
  // an entry for each bin of the chart, gaps included, because it is indexed by bin number.
  const std::vector<std::int64_t>* values;
};

std::string number(std::int64_t value) { return std::to_string(value); }

// Only appends an "s", so the word must form its plural that way: 1 gives "1 report", 0 gives "0
// reports".
std::string plural(std::uint64_t count, std::string_view one) {
  std::string text = std::to_string(count) + " " + std::string(one);
  if (count != 1) text += "s";
  return text;
}

// A tick's label: the value as a whole number, or short where it is huge.
std::string tick_label(double value) {
  char text[48];
  // Below 1e15 a double still holds each whole number exactly, and llround also turns a negative
  // zero into a plain "0". Above that the short form keeps the label narrow: 2e15 becomes "2e+15".
  if (std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

// Writes the value as given between double quotes, so text that may hold markup characters or
// quotes has to pass html_text first.
void attr(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"").append(value).append("\"");
}

// The day of a conference's first or last traffic: the day its period
// ends (a report's, in a ledger of 1.20).
std::string day_text(const std::optional<period>& p) {
  // The dash for a conference without traffic is already an HTML entity; escaping the result again
  // would show its code as text.
  if (!p) return "&#8211;";
  return date_text(p->to.day());
}

// The runs of bins that hold values (or, with `gaps`, of gap bins):
// [first, last] each.
std::vector<std::pair<std::size_t, std::size_t>> runs(const std::vector<bool>& gap, bool gaps) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < gap.size();) {
    if (gap[i] != gaps) {
      ++i;
      continue;
    }
    // Stretches j to the last bin of the run; the search then resumes at j + 1, so each bin is
    // looked at once and no two runs overlap.
    std::size_t j = i;
    while (j + 1 < gap.size() && gap[j + 1] == gaps) ++j;
    out.emplace_back(i, j);
    i = j + 1;
  }
  return out;
}

// A series as polylines through its runs of values, and a dot for a run
// of one, since a line of one point shows nothing.
template <class x_of, class y_of>
void draw_series(std::string& out, std::string_view cls, std::string_view name, std::string_view colour,
                 const std::vector<std::pair<std::size_t, std::size_t>>& value_runs, const x_of& x, const y_of& y,
                 double radius) {
  // Each run becomes its own element, so no line is drawn across a gap. The position functions are
  // called only for bins inside the runs, which lets a caller pass a y that is undefined for a
  // gap.
  for (const auto& [first, last] : value_runs) {
    if (first == last) {
      out.append("<circle");
      if (!name.empty()) attr(out, "data-series", name);
      attr(out, "cx", coord(x(first)));
      attr(out, "cy", coord(y(first)));
      attr(out, "r", coord(radius));
      if (!colour.empty()) attr(out, "fill", colour);
      out.append("/>\n");
      continue;
    }
    out.append("<polyline");
    attr(out, "class", cls);
    if (!name.empty()) attr(out, "data-series", name);
    out.append(" points=\"");
    for (std::size_t i = first; i <= last; ++i) {
      if (i != first) out.push_back(' ');
      out.append(coord(x(i))).append(",").append(coord(y(i)));
    }
    out.push_back('"');
    // An empty colour leaves the attribute out, and the style sheet decides, as it does for
    // sparklines.
    if (!colour.empty()) attr(out, "stroke", colour);
    out.append("/>\n");
  }
}

void line_chart(std::string& out, std::string_view id, std::string_view title, const chart_data& chart,
                const std::vector<series_line>& lines) {
  // Both limits start at 0 so that the zero line is part of each chart, even when all values lie
  // well above it.
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  for (const series_line& line : lines) {
    for (std::size_t i = 0; i < chart.bins; ++i) {
      // A gap bin has no report behind it, so its stored value must not influence the scale.
      if (chart.gap[i]) continue;
      lowest = std::min(lowest, (*line.values)[i]);
      highest = std::max(highest, (*line.values)[i]);
    }
  }
  const axis scale = value_axis(lowest, highest);
  const double slot = static_cast<double>(plot_width) / static_cast<double>(chart.bins);
  // The half slot puts a point in the middle of its bin: with 10 bins a slot is 92 wide, and bin 0
  // lies at 64 + 46 = 110.
  const auto x = [&](std::size_t i) { return chart_left + slot * (static_cast<double>(i) + 0.5); };
  // SVG's y grows downwards, hence the distance from the top of the scale: on an axis from 0 to 40
  // the value 10 lies at 16 + 240 * 30 / 40 = 196. The division relies on value_axis giving a high
  // above its low.
  const auto y = [&](double v) { return chart_top + plot_height * (scale.high - v) / (scale.high - scale.low); };
  const double bottom = chart_top + plot_height;

  out.append("<svg class=\"chart\"");
  attr(out, "id", id);
  attr(out, "width", std::to_string(chart_width));
  attr(out, "height", std::to_string(chart_height));
  attr(out, "viewBox", "0 0 " + std::to_string(chart_width) + " " + std::to_string(chart_height));
  attr(out, "role", "img");
  attr(out, "aria-label", title);
  out.append(">\n");

  // SVG paints in document order, so the gap areas come first and the grid, axes and lines lie
  // over them. A rectangle starts at the edge of its first slot, without the half slot of the
  // points, and covers whole slots: gaps in bins 2 to 4 make it three slots wide.
  for (const auto& [first, last] : runs(chart.gap, true)) {
    out.append("<rect class=\"gap\"");
    attr(out, "data-from", chart.label(first));
    attr(out, "data-to", chart.label(last));
    attr(out, "x", coord(chart_left + slot * static_cast<double>(first)));
    attr(out, "y", std::to_string(chart_top));
    attr(out, "width", coord(slot * static_cast<double>(last - first + 1)));
    attr(out, "height", std::to_string(plot_height));
    out.append("><title>No report: ").append(chart.label(first));
    if (last != first) out.append(" to ").append(chart.label(last));
    out.append("</title></rect>\n");
  }
  // A strip 4 units high standing on the bottom axis, so it marks the bins without hiding the
  // values drawn there.
  for (const auto& [first, last] : runs(chart.silent, true)) {
    out.append("<rect class=\"silent\"");
    attr(out, "data-from", chart.label(first));
    attr(out, "data-to", chart.label(last));
    attr(out, "x", coord(chart_left + slot * static_cast<double>(first)));
    attr(out, "y", coord(bottom - 4));
    attr(out, "width", coord(slot * static_cast<double>(last - first + 1)));
    attr(out, "height", "4");
    out.append("><title>No gateway run: ").append(chart.label(first));
    if (last != first) out.append(" to ").append(chart.label(last));
    out.append("</title></rect>\n");
  }

  // Counting steps as whole numbers avoids losing the top line to rounding, as adding up the step
  // could. An axis from 0 to 40 in tens gives 4 steps and so 5 grid lines, both ends included.
  const auto ticks = static_cast<long long>(std::llround((scale.high - scale.low) / scale.step));
  for (long long k = 0; k <= ticks; ++k) {
    const double value = scale.low + scale.step * static_cast<double>(k);
    const std::string at = coord(y(value));
    out.append("<line class=\"grid\"");
    attr(out, "x1", std::to_string(chart_left));
    attr(out, "y1", at);
    attr(out, "x2", std::to_string(chart_left + plot_width));
    attr(out, "y2", at);
    out.append("/>\n<text class=\"ylabel\" text-anchor=\"end\"");
    attr(out, "x", std::to_string(chart_left - 6));
    // A text's y is its baseline; 4 units further down brings the digits about level with the grid
    // line.
    attr(out, "y", coord(y(value) + 4));
    out.append(">").append(tick_label(value)).append("</text>\n");
  }
  out.append("<line class=\"axis\"");
  attr(out, "x1", std::to_string(chart_left));
  attr(out, "y1", std::to_string(chart_top));
  attr(out, "x2", std::to_string(chart_left));
  attr(out, "y2", coord(bottom));
  out.append("/>\n<line class=\"axis\"");
  attr(out, "x1", std::to_string(chart_left));
  attr(out, "y1", coord(bottom));
  attr(out, "x2", std::to_string(chart_left + plot_width));
  attr(out, "y2", coord(bottom));
  out.append("/>\n");

  // Rounded up, so that there are at most max_x_labels dates: 25 bins give 34 / 10 = 3, which
  // labels bins 0, 3 and so on to 24, nine in all. Rounding down would give 2 and thirteen labels.
  const std::size_t every = (chart.bins + max_x_labels - 1) / max_x_labels;
  for (std::size_t i = 0; i < chart.bins; i += every) {
    const std::string at = coord(x(i));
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
  attr(out, "x", coord(chart_left + plot_width / 2.0));
  attr(out, "y", std::to_string(chart_height - 6));
  out.append(">").append(unit_title).append("</text>\n");
  out.append("<text class=\"axistitle\" text-anchor=\"middle\"");
  // The rotation turns about the SVG's origin and sends a point (x, y) to (y, -x). So x is the
  // negated middle of the plot, -136, and y is the distance from the left edge: the title ends up
  // centred at (14, 136).
  attr(out, "transform", "rotate(-90)");
  attr(out, "x", coord(-(chart_top + plot_height / 2.0)));
  attr(out, "y", "14");
  out.append(">Messages</text>\n");

  const auto value_runs = runs(chart.gap, false);
  // The series come last, above grid and axes, and a later series covers an earlier one where they
  // cross.
  for (const series_line& line : lines) {
    const auto y_at = [&](std::size_t i) { return y(static_cast<double>((*line.values)[i])); };
    draw_series(out, "line", line.name, line.colour, value_runs, x, y_at, 2.5);
  }
  out.append("</svg>\n");
}

// Each sparkline has its own scale, which includes 0, so the heights of two rows cannot be
// compared with each other. An empty entry in the trend is a gap.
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
  // The limits are equal only when no value differs from 0; a height of 1 then avoids dividing by
  // zero and puts the points at the bottom of the box.
  const double high = highest > lowest ? static_cast<double>(highest) : low + 1;
  const double inner = spark_width - 2 * spark_pad;
  const double tall = spark_height - 2 * spark_pad;
  const double slot = inner / static_cast<double>(trend.size());
  const auto x = [&](std::size_t i) { return spark_pad + slot * (static_cast<double>(i) + 0.5); };
  // Dereferences the trend entry, so it may be called only for entries that hold a value; drawing
  // the value runs alone ensures that.
  const auto y = [&](std::size_t i) {
    return spark_pad + tall * (high - static_cast<double>(*trend[i])) / (high - low);
  };
  out.append("<svg class=\"spark\"");
  attr(out, "width", std::to_string(spark_width));
  attr(out, "height", std::to_string(spark_height));
  attr(out, "viewBox", "0 0 " + std::to_string(spark_width) + " " + std::to_string(spark_height));
  attr(out, "aria-hidden", "true");
  out.append(">");
  // Drawn into a separate string so that removing the line ends touches this sparkline alone and
  // does not scan the page built so far.
  std::string lines;
  draw_series(lines, "line", "", "", runs(gap, false), x, y, 1.5);
  // One line per element would double the table's size: the points stay.
  lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
  out.append(lines).append("</svg>");
}

void legend_key(std::string& out, std::string_view colour) {
  out.append("<span class=\"key\" style=\"color:").append(colour).append("\">&#9473;&#9473;</span> ");
}

}  // namespace

// Works in whole tenths: 12.34 becomes 123 and gives "12.3", while 12.02 becomes 120 and gives
// "12".
std::string coord(double value) {
  // NaN would pass through the clamp unchanged and has no defined rounding, so it must be replaced
  // first. The clamp then keeps the tenfold value well within a long long.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, -1e12, 1e12);
  const long long tenths = std::llround(value * 10);
  const long long whole = tenths / 10;
  const long long rest = tenths % 10;
  std::string text;
  // The sign is written separately because the whole part loses it: -0.5 is -5 tenths, with a
  // whole part of 0. A value that rounds to 0 tenths gets no sign.
  if (tenths < 0) text.push_back('-');
  text.append(std::to_string(whole < 0 ? -whole : whole));
  if (rest != 0) text.append(".").append(std::to_string(rest < 0 ? -rest : rest));
  return text;
}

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
    // Bytes that cannot start a sequence keep length 0 and are replaced one by one: stray
    // continuation bytes, C0 and C1, which could only begin an overlong form, and F5 upwards,
    // which would exceed U+10FFFF.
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
    // Takes continuation bytes only as far as they fit, so a broken sequence does not swallow the
    // character after it: E9 followed by "a" gives one U+FFFD and then "a". For C3 A9 the code is
    // 3 shifted by 6 bits plus 29 hex, which is E9 hex.
    std::size_t taken = 1;
    while (length != 0 && taken < length && i + taken < text.size() &&
           (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
      ++taken;
    }
    // The comparison with the least code point refuses overlong forms: E0 80 80 is complete but
    // gives 0, below 800 hex. The upper limit is needed because F4 can still lead beyond U+10FFFF.
    const bool whole = length != 0 && taken == length && code >= least && code <= 0x10FFFF;
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls and noncharacters are errors in an HTML page.
    const bool control = code >= 0x80 && code <= 0x9F;
    // The mask catches the last two code points of each plane, such as U+FFFE and U+1FFFF.
    const bool non_char = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    if (whole && !surrogate && !control && !non_char) {
      out.append(text.substr(i, taken));
    } else {
      out.append(replacement);
    }
    // At least 1, so the loop moves on after bad input too; a complete but refused sequence
    // becomes a single U+FFFD.
    i += taken;
  }
  return out;
}

// Takes the smallest step of the 1, 2, 5 series that is no less than a fifth of the range, then
// moves both ends outwards to multiples of it. For 0 to 37 a fifth is 7.4, the step 10 and the
// axis 0 to 40. For -1 to 9 the step is 2 and the axis -2 to 10, six steps. Since the ends are
// multiples of the step, 0 falls on a grid line.
axis value_axis(std::int64_t lowest, std::int64_t highest) {
  const double low = std::min(0.0, static_cast<double>(lowest));
  double high = std::max(0.0, static_cast<double>(highest));
  // Without any value other than 0 the axis runs from 0 to 1 in a single step.
  if (high <= low) high = low + 1;
  const double raw = (high - low) / 5;
  double step = 1;
  // Whole messages: no step below 1.
  for (double power = 1; power < 1e19; power *= 10) {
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
  if (out.high <= out.low) out.high = out.low + step;
  return out;
}

std::string write_page(const chart_data& chart, std::string_view ledger_name, std::uint64_t damaged) {
  std::string out;
  // An estimate that saves regrowing the string: about 1 KB per conference row and 16 bytes per
  // point of each line. A longer page still fits, since the string grows as needed.
  out.reserve(64 * 1024 + chart.conferences.size() * 1024 + chart.bins * 16 * (2 + chart.busiest.size()));
  const std::string first = date_text(chart.first_day);
  const std::string last = date_text(chart.last_day);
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
  out.append("<p id=\"summary\">From the ledger <code>")
      .append(html_text(ledger_name))
      .append("</code>: ")
      .append(plural(chart.reports, "report"))
      .append(", ")
      .append(plural(chart.conferences.size(), "conference"))
      .append(", ")
      .append(number(chart.exported_total))
      .append(" messages exported and ")
      .append(number(chart.imported_total))
      .append(" imported, per ")
      .append(binning_name(chart.unit))
      .append(".");
  // Counts bins, not stretches of them, so two neighbouring empty bins are reported as two
  // although the chart shows one grey area.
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
  line_chart(out, "board", "Messages exported and imported per " + std::string(binning_name(chart.unit)), chart,
             {{"exported", exported_color, &chart.exported}, {"imported", imported_color, &chart.imported}});
  out.append("<ul class=\"legend\" id=\"boardlegend\">\n<li data-series=\"exported\">");
  legend_key(out, exported_color);
  out.append("Exported</li>\n<li data-series=\"imported\">");
  legend_key(out, imported_color);
  out.append("Imported</li>\n");
  if (chart.gaps > 0) out.append("<li><span class=\"key gapkey\">&#9608;&#9608;</span> No report</li>\n");
  // Explained only when the chart has such a strip; the same holds for the gap key above.
  if (std::find(chart.silent.begin(), chart.silent.end(), true) != chart.silent.end()) {
    out.append("<li><span class=\"key silentkey\">&#9601;&#9601;</span> No gateway run</li>\n");
  }
  out.append("</ul>\n");

  out.append("<h2>The ten busiest conferences</h2>\n");
  std::vector<series_line> busiest;
  // The rank r ties everything together: busiest[r] is an index into conferences, not a conference
  // number, busiest_bins[r] holds its values and palette[r] its colour. The palette has ten
  // entries, so r must stay below 10.
  for (std::size_t r = 0; r < chart.busiest.size(); ++r) {
    busiest.push_back({"conference-" + std::to_string(chart.conferences[chart.busiest[r]].number), palette[r],
                       &chart.busiest_bins[r]});
  }
  line_chart(out, "busiest",
             "Messages per " + std::string(binning_name(chart.unit)) + " of the ten busiest conferences", chart,
             busiest);
  out.append("<ol class=\"legend\" id=\"busiestlegend\">\n");
  // Runs over the same ranks as the chart's lines, so each entry gets the colour and data-series
  // name of its line.
  for (std::size_t r = 0; r < chart.busiest.size(); ++r) {
    const conference& c = chart.conferences[chart.busiest[r]];
    out.append("<li data-series=\"conference-").append(std::to_string(c.number)).append("\">");
    legend_key(out, palette[r]);
    out.append(std::to_string(c.number))
        .append(" ")
        .append(html_text(c.name))
        .append(": ")
        .append(number(saturated_sum(c.exported, c.imported)))
        .append("</li>\n");
  }
  out.append("</ol>\n");

  out.append(
      "<h2>Every conference</h2>\n<table id=\"conferences\">\n<thead>\n<tr><th class=\"num\">No.</th>"
      "<th>Conference</th><th class=\"num\">Exported</th><th class=\"num\">Imported</th>"
      "<th>First traffic</th><th>Last traffic</th><th>Trend per ");
  // A trend point may cover several bins, and the heading then names their number with the unit in
  // the plural.
  if (chart.bins_per_point == 1) {
    out.append(binning_name(chart.unit));
  } else {
    out.append(std::to_string(chart.bins_per_point)).append(" ").append(binning_name(chart.unit)).append("s");
  }
  out.append("</th></tr>\n</thead>\n<tbody>\n");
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
  out.append("</tbody>\n<tfoot>\n<tr><td></td><th>All conferences</th><td class=\"num\">")
      .append(number(chart.exported_total))
      .append("</td><td class=\"num\">")
      .append(number(chart.imported_total))
      .append("</td><td></td><td></td><td></td></tr>\n</tfoot>\n</table>\n");
  // CONFTALY_VERSION has to be a macro for a string literal, because the compiler joins it with
  // the literals on either side.
  out.append("<p id=\"made\">Made by talychart " CONFTALY_VERSION ".</p>\n</body>\n</html>\n");
  return out;
}

}  // namespace chart
