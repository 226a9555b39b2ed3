// TALYCHART: the ledger that conftaly -t keeps, drawn as one HTML page.
#pragma once

#include <span>
#include <string_view>

// Exit statuses.
namespace chart {
inline constexpr int drawn = 0;
inline constexpr int bad_usage = 1;  // the command line, or a unit that needs too many bins
inline constexpr int no_ledger = 2;  // missing, unreadable, empty, no ledger, or no whole row
inline constexpr int no_page = 3;    // the page, or standard output, could not be written
}  // namespace chart

// The whole program, after console::init(); gives the exit status.
int talychart(std::span<const std::string_view> args);
