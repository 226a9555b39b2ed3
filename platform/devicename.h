// Names that Windows keeps for its devices in every folder: "nul",
// "C:\BBS\con" and "aux.txt" open the device, whatever the folder holds,
// so such a name never names a file or a directory of the board.
#pragma once

#include <array>
#include <string_view>

#include "platform/textrules.h"

namespace dos {

// Whether one name of a path (no separator in it) is a device's: NUL, CON,
// PRN, AUX, COM1 to COM9 or LPT1 to LPT9, in any case, before the first
// dot and the blanks that end it ("nul", "Con.txt", "com1 .log").
constexpr bool is_device_name(std::string_view name) {
  name = without_trailing_blanks(name.substr(0, name.find('.')));
  const auto is = [&](std::string_view device) {
    if (name.size() != device.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (ascii_lower(name[i]) != device[i]) return false;
    }
    return true;
  };
  for (const std::string_view device : std::array<std::string_view, 4>{"nul", "con", "prn", "aux"}) {
    if (is(device)) return true;
  }
  if (name.size() != 4 || name[3] < '1' || name[3] > '9') return false;
  name.remove_suffix(1);
  return is("com") || is("lpt");
}

// Whether any name of `path` (separated by "/", "\" or the ":" of a drive)
// is a device's.
constexpr bool names_device(std::string_view path) {
  while (!path.empty()) {
    const std::size_t end = path.find_first_of("/\\:");
    if (is_device_name(path.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace dos
