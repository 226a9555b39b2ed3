// The page: one HTML file that needs nothing else, its charts inline SVG
// written as plain text, so that it shows offline, from a board's own web
// folder, and in a browser without scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chart/series.h"

namespace chart {

// The layout of the two big charts, in SVG user units (pixels): a bin's
// point lies in the middle of its slot.
inline constexpr int chart_width = 1000;
inline constexpr int chart_height = 300;
inline constexpr int chart_left = 64;
inline constexpr int chart_right = 16;
inline constexpr int chart_top = 16;
inline constexpr int chart_bottom = 44;
// The most dates written under a chart's axis.
inline constexpr std::size_t max_x_labels = 10;

// The chart of the gateway's runs is as wide, and lower.
inline constexpr int runs_height = 160;
// A chart of one of the ten busiest.
inline constexpr int small_width = 190;
inline constexpr int small_height = 90;

// A spark_line's box.
inline constexpr int spark_width = 120;
inline constexpr int spark_height = 20;
inline constexpr int spark_pad = 2;

// A number as an SVG coordinate: rounded to one decimal, without a
// trailing ".0".
std::string coord(double value);

// UTF-8 text for HTML text or a quoted attribute: & < > " escaped; a byte
// that is no UTF-8, a control character and a noncharacter become U+FFFD,
// a tab or line end a blank.
std::string html_text(std::string_view text);

// A value axis from 0 (or the lowest value, when below) to the highest,
// in steps of 1, 2 or 5 times a power of ten, about five of them.
struct axis {
  double low = 0;
  double high = 1;
  double step = 1;
};
axis value_axis(std::int64_t lowest, std::int64_t highest);

// The whole page for the chart of the ledger named `ledger_name`;
// `damaged` rows of it were left out.
std::string write_page(const chart_data& chart, std::string_view ledger_name, std::uint64_t damaged);

}  // namespace chart
