// Fuzz target: the read-back of the conference list file conftaly.cfg.
//
// Input: the whole list file.  It is read back entry by entry as the
// loader does it: the count line, then getconf for each entry until one is
// rejected or the file ends before a number line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/dosfile.h"
#include "platform/numtext.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "tablecheck.h"

namespace {

constexpr const char* listname = "conftaly.cfg";
// The lookups below are quadratic: enough entries to find a fault.
constexpr std::size_t lookedup = 64;

// A name line that the list file ended before.
bool missingname(const char (&field)[namewidth + 1]) {
  return std::string_view(field) == "????" + std::string(namewidth - 4, ' ');
}

// The entries read: each lookup by its own number and by its own name
// finds it or an entry before it with the same key.
void checklookups(conftable& table) {
  const auto all = table.entries().first(std::min(table.entries().size(), lookedup));
  for (confrec& entry : all) {
    const confrec* bynumber = table.findbynumber(entry.number);
    FUZZ_CHECK(bynumber != nullptr && bynumber <= &entry && bynumber->number == entry.number);
    // Numbers compare in full: no entry has a number beyond 16 bits.
    FUZZ_CHECK(table.findbynumber(std::int64_t{entry.number} + 65536) == nullptr);
    const std::string name(entry.confname, namewidth);
    // As an import line names it, "I-" first: the finder drops it.
    const confrec* byname = table.findbyname("I-" + name + "\n");
    FUZZ_CHECK(byname != nullptr && byname <= &entry);
    FUZZ_CHECK(std::memcmp(byname->confname, entry.confname, namewidth) == 0);
    if (!name.starts_with("I-")) FUZZ_CHECK(table.findbyname(name + "\n") == byname);
    // One character more than any conference name holds never matches.
    FUZZ_CHECK(table.findbyname("I-" + name + "x\n") == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enterscratch();
  const std::string_view input = fuzz::text(data, size);
  fuzz::writefile(listname, input);

  dos::textreader list;
  FUZZ_CHECK(list.open(listname));
  const std::int64_t count = texttoint(list.readpiece(9));
  if (count <= 0 || count > std::numeric_limits<std::int16_t>::max()) return 0;
  std::vector<confrec> entries(static_cast<std::size_t>(count));
  std::size_t loaded = 0;
  for (confrec& entry : entries) {
    std::vector<msg> messages;
    const getconfresult result = getconf(list, entry, messages);
    if (result != getconfresult::done) {
      // A rejected entry keeps its zero fill: its names are never read.
      FUZZ_CHECK(entry.number == 0 && entry.newsgroup[0] == '\0' && entry.confname[0] == '\0');
      FUZZ_CHECK(messages == (result == getconfresult::rejected ? std::vector{msg::confrange} : std::vector<msg>{}));
      break;
    }
    fuzz::checkentry(entry);
    // The list file ends once: when the newsgroup's line is missing, so is
    // the conference name's after it.
    FUZZ_CHECK(messages.size() <= 2 && std::ranges::count(messages, msg::namemissing) == std::ssize(messages));
    if (!messages.empty()) FUZZ_CHECK(missingname(entry.confname));
    if (messages.size() == 2) FUZZ_CHECK(missingname(entry.newsgroup));
    ++loaded;
  }
  // The entries not read stay as allocated.
  for (const confrec& entry : std::span(entries).subspan(loaded)) {
    FUZZ_CHECK(entry.number == 0 && entry.newsgroup[0] == '\0' && entry.confname[0] == '\0');
  }
  // A complete table is indexed for the log scanner, as the loader does it.
  if (loaded == entries.size()) {
    conftable table(std::move(entries));
    fuzz::checktable(table);
    checklookups(table);
    fuzz::checkfinders(table, input);
  }
  return 0;
}
