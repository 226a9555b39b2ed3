// Fuzz target: talychart's reader of the ledger conftaly.csv, and the page
// drawn from what it read.
//
// Input: a byte that says where to cut, then the ledger's bytes.  The
// ledger is fed whole and again in two blocks cut there: the reader takes
// its bytes as they come, so both must read the same rows and the same
// damage.  The page of what was read is drawn, its bins chosen from its span,
// and its bulletin written.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "chart/bulletin.h"
#include "chart/ledgerread.h"
#include "chart/page.h"
#include "chart/series.h"
#include "fuzzsupport.h"

namespace {

chart::ledger_parser parsed(std::string_view first, std::string_view second) {
  chart::ledger_parser parser;
  parser.feed(first);
  parser.feed(second);
  parser.finish();
  return parser;
}

bool same_rows(const chart::ledger_data& a, const chart::ledger_data& b) {
  if (a.reports.size() != b.reports.size() || a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.reports.size(); ++i) {
    if (!(a.reports[i].from == b.reports[i].from) || !(a.reports[i].to == b.reports[i].to)) return false;
  }
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const chart::ledger_row& x = a.rows[i];
    const chart::ledger_row& y = b.rows[i];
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
  const chart::ledger_parser whole = parsed(input, {});
  const chart::ledger_parser halves = parsed(input.substr(0, at), input.substr(at));
  FUZZ_CHECK(same_rows(whole.data(), halves.data()));
  FUZZ_CHECK(whole.damaged() == halves.damaged() && whole.damaged_count() == halves.damaged_count());
  FUZZ_CHECK(whole.not_a_ledger() == halves.not_a_ledger() && whole.header_seen() == halves.header_seen());
  for (const chart::ledger_row& row : whole.data().rows) {
    FUZZ_CHECK(row.report < whole.data().reports.size() && row.number <= chart::max_conference);
    FUZZ_CHECK(whole.data().named[row.number]);
  }
  if (const std::optional<chart::chart_data> drawn = chart::build_chart(whole.data(), std::nullopt)) {
    const std::string page = chart::write_page(*drawn, "conftaly.csv", whole.damaged_count());
    FUZZ_CHECK(page.starts_with("<!DOCTYPE html>") && page.ends_with("</html>\n"));
  }
  // The bulletin of any ledger with a period, in the unit the cut suggests.
  if (!whole.data().reports.empty()) {
    chart::bulletin_options options;
    options.unit = static_cast<chart::binning>(cut % 3);
    const std::string bulletin = chart::write_bulletin(whole.data(), options);
    FUZZ_CHECK(bulletin.starts_with("                  Gateway traffic bulletin\n"));
  }
  return 0;
}
