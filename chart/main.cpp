// TALYCHART: the board's gateway traffic over weeks and years, from the
// ledger of conftaly -t, as one HTML page.
#include <string_view>
#include <vector>

#include "chart/talychart.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  console::init();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return talychart(args);
}
