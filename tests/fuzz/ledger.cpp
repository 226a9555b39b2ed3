// Fuzz target: talychart's reader of the ledger conftaly.csv, and the page
// drawn from what it read.
//
// Input: a byte that says where to cut, then the ledger's bytes.  The
// ledger is fed whole and again in two blocks cut there: the reader takes
// its bytes as they come, so both must read the same rows and the same
// damage.  The page of what was read is drawn, its bins chosen from its span.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "talychart/ledgerread.h"
#include "talychart/page.h"
#include "talychart/series.h"

namespace {

chart::ledgerparser parsed(std::string_view first, std::string_view second) {
  chart::ledgerparser parser;
  parser.feed(first);
  parser.feed(second);
  parser.finish();
  return parser;
}

bool samerows(const chart::ledgerdata& a, const chart::ledgerdata& b) {
  if (a.reports.size() != b.reports.size() || a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.reports.size(); ++i) {
    if (!(a.reports[i].from == b.reports[i].from) || !(a.reports[i].to == b.reports[i].to)) return false;
  }
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const chart::ledgerrow& x = a.rows[i];
    const chart::ledgerrow& y = b.rows[i];
    if (x.report != y.report || x.number != y.number || x.exported != y.exported || x.imported != y.imported)
      return false;
  }
  return a.names == b.names && a.named == b.named;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::text(data, size);
  if (input.empty()) return 0;
  const std::size_t cut = static_cast<unsigned char>(input[0]) * input.size() / 256;
  input.remove_prefix(1);
  const std::size_t at = std::min(cut, input.size());
  const chart::ledgerparser whole = parsed(input, {});
  const chart::ledgerparser halves = parsed(input.substr(0, at), input.substr(at));
  FUZZ_CHECK(samerows(whole.data(), halves.data()));
  FUZZ_CHECK(whole.damaged() == halves.damaged() && whole.damagedcount() == halves.damagedcount());
  FUZZ_CHECK(whole.notaledger() == halves.notaledger() && whole.headerseen() == halves.headerseen());
  for (const chart::ledgerrow& row : whole.data().rows) {
    FUZZ_CHECK(row.report < whole.data().reports.size() && row.number <= chart::maxconference);
    FUZZ_CHECK(whole.data().named[row.number]);
  }
  if (const std::optional<chart::chartdata> drawn = chart::buildchart(whole.data(), std::nullopt)) {
    const std::string page = chart::writepage(*drawn, "conftaly.csv", whole.damagedcount());
    FUZZ_CHECK(page.starts_with("<!DOCTYPE html>") && page.ends_with("</html>\n"));
  }
  return 0;
}
