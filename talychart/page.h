// The page: one HTML file that needs nothing else, its charts inline SVG
// written as plain text, so that it shows offline, from a board's own web
// folder, and in a browser without scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "talychart/series.h"

namespace chart {

// The layout of the two big charts, in SVG user units (pixels): a bin's
// point lies in the middle of its slot, x = left + plotwidth * (i + 0.5) / bins.
inline constexpr int chartwidth = 1000;
inline constexpr int chartheight = 300;
inline constexpr int chartleft = 64;
inline constexpr int chartright = 16;
inline constexpr int charttop = 16;
inline constexpr int chartbottom = 44;
inline constexpr int plotwidth = chartwidth - chartleft - chartright;
inline constexpr int plotheight = chartheight - charttop - chartbottom;
// The most dates written under a chart's axis.
inline constexpr std::size_t maxxlabels = 10;

// A sparkline's box.
inline constexpr int sparkwidth = 120;
inline constexpr int sparkheight = 20;
inline constexpr int sparkpad = 2;

// A number as an SVG coordinate: rounded to one decimal, without a
// trailing ".0".
std::string coord(double value);

// UTF-8 text for HTML text or a quoted attribute: & < > " escaped; a byte
// that is no UTF-8, a control character and a noncharacter become U+FFFD,
// a tab or line end a blank.
std::string htmltext(std::string_view text);

// A value axis from 0 (or the lowest value, when below) to the highest,
// in steps of 1, 2 or 5 times a power of ten, about five of them.
struct axis {
  double low = 0;
  double high = 1;
  double step = 1;
};
axis valueaxis(std::int64_t lowest, std::int64_t highest);

// The whole page for the chart of the ledger named `ledgername`;
// `damaged` rows of it were left out.
std::string writepage(const chartdata& chart, std::string_view ledgername, std::uint64_t damaged);

}  // namespace chart
