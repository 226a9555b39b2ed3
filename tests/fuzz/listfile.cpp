// Fuzz target: the read-back of the conference list file conftaly.cfg.
//
// Input: the whole list file.  It is read back entry by entry as the
// loader does it: the count line, then getconf for each entry until one is
// rejected or the file ends before a number line.
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "fuzzsupport.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/finders.h"
#include "report/state.h"
#include "tablecheck.h"

namespace {

constexpr const char* listname = "conftaly.cfg";
// The lookups below are quadratic: enough entries to find a fault.
constexpr std::size_t lookedup = 64;

// The entries read so far: each lookup by its own number and by its own
// name finds it or an entry before it with the same key.
void checklookups(std::size_t loaded) {
  const auto all = run.table.all().first(std::min(loaded, lookedup));
  for (confrec& entry : all) {
    const confrec* bynumber = findbynumber(entry.number);
    FUZZ_CHECK(bynumber != nullptr && bynumber <= &entry && bynumber->number == entry.number);
    // Numbers compare in full: no entry has a number beyond 16 bits.
    FUZZ_CHECK(findbynumber(std::int64_t{entry.number} + 65536) == nullptr);
    const std::string name(entry.confname, namewidth);
    // As an import line names it, "I-" first: the finder drops it.
    const confrec* byname = findbyname("I-" + name + "\n");
    FUZZ_CHECK(byname != nullptr && byname <= &entry);
    FUZZ_CHECK(std::memcmp(byname->confname, entry.confname, namewidth) == 0);
    if (!name.starts_with("I-")) FUZZ_CHECK(findbyname(name + "\n") == byname);
    // One character more than any conference name holds never matches.
    FUZZ_CHECK(findbyname("I-" + name + "x\n") == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enterscratch();
  fuzz::writefile(listname, fuzz::text(data, size));

  const std::string_view input = fuzz::text(data, size);
  const std::optional<int> ended = fuzz::untilend([input] {
    dos::textreader list;
    FUZZ_CHECK(list.open(listname));
    const std::int64_t count = texttoint(list.readpiece(9));
    if (count <= 0 || count > std::numeric_limits<std::int16_t>::max()) {
      errmsg(err::confcount, false);
      return;
    }
    run.table.entries.reset(new confrec[static_cast<std::size_t>(count)]());
    run.table.count = static_cast<std::int16_t>(count);
    std::size_t loaded = 0;
    for (confrec& entry : run.table.all()) {
      const int result = getconf(list, entry);
      FUZZ_CHECK(result >= 0 && result <= 2);
      if (result != 0) {
        // A rejected entry keeps its zero fill: its names are never read.
        FUZZ_CHECK(entry.number == 0 && entry.newsgroup[0] == '\0' && entry.confname[0] == '\0');
        break;
      }
      fuzz::checkentry(entry);
      ++loaded;
    }
    // The entries not read stay as allocated.
    for (const confrec& entry : run.table.all().subspan(loaded)) {
      FUZZ_CHECK(entry.newsgroup[0] == '\0' && entry.confname[0] == '\0');
    }
    // A complete table is indexed for the log scanner, as the loader does it.
    if (loaded == run.table.all().size()) {
      indextable();
      checklookups(loaded);
      fuzz::checkfinders(input);
    }
  });
  // Reading the list file never ends the run: its failures are handed up.
  FUZZ_CHECK(!ended);
  // Fresh for the next input; the first one finds the state as the program starts.
  run = runstate{};
  return 0;
}
