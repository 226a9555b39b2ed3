// The conference table's finders as plain scans from its first entry: the
// rules the indexed finders must give the same answers as, for the tests,
// the fuzz targets and the benchmarks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "report/conftable.h"

namespace plain {

// The first entry in table order with the number.
inline const conf_rec* find_by_number(std::span<const conf_rec> entries, std::int64_t number) {
  for (const conf_rec& entry : entries) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// The first entry in table order whose conference name, less the blanks
// that pad it, is `name` less one leading "I-", less its last character
// (the log line's line end) and less the blanks that end it; when there is
// none, the first entry whose 39-character name begins with it.  A name with
// no character left for the line end matches nothing, a line end alone the
// first entry, and one longer than a conference name nothing.
inline const conf_rec* find_by_name(std::span<const conf_rec> entries, std::string_view name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty()) return nullptr;
  name.remove_suffix(1);
  const auto unpadded = [](std::string_view text) { return text.substr(0, text.find_last_not_of(' ') + 1); };
  if (name.size() <= name_width && !unpadded(name).empty()) {
    for (const conf_rec& entry : entries) {
      if (unpadded(std::string_view(entry.conf_name, name_width)) == unpadded(name)) return &entry;
    }
  }
  for (const conf_rec& entry : entries) {
    if (std::string_view(entry.conf_name, name_width).starts_with(name)) return &entry;
  }
  return nullptr;
}

}  // namespace plain
