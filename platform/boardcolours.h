// The board's colour codes: four characters in front of a text, which the
// board shows in that colour.
#pragma once

// The prefixes printed in front of a report's fields; all empty in a plain
// report.
struct colour_set {
  const char* title = "";
  const char* row_num = "";
  const char* data = "";
  const char* dim = "";
};

// The codes conftaly -c prints: the title, a row's number, the data, what
// is dimmed (a count of zero, the lines between).
inline constexpr colour_set board_colours{"@02@", "@07@", "@03@", "@05@"};
