// Fuzz target: the read-back of the conference list file conftaly.cfg.
//
// Input: the whole list file.  It is read back entry by entry as the
// loader does it: the count line, then get_conf for each entry until one is
// rejected or the file ends before a number line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/numtext.h"
#include "platform/textreader.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "tablecheck.h"

namespace {

constexpr const char* list_name = "conftaly.cfg";
// The lookups below are quadratic: enough entries to find a fault.
constexpr std::size_t looked_up = 64;

// A name line that the list file ended before.
bool missing_name(const char (&field)[name_width + 1]) {
  return std::string_view(field) == "????" + std::string(name_width - 4, ' ');
}

// The entries read: each lookup by its own number and by its own name
// finds it or an entry before it with the same key.
void check_lookups(conf_table& table) {
  const auto all = table.entries().first(std::min(table.entries().size(), looked_up));
  for (conf_rec& entry : all) {
    const conf_rec* by_number = table.find_by_number(entry.number);
    FUZZ_CHECK(by_number != nullptr && by_number <= &entry && by_number->number == entry.number);
    // Numbers compare in full: no entry has a number beyond 16 bits.
    FUZZ_CHECK(table.find_by_number(std::int64_t{entry.number} + 65536) == nullptr);
    const std::string name(entry.conf_name, name_width);
    // As an import line names it, "I-" first: the finder drops it.
    const conf_rec* by_name = table.find_by_name("I-" + name + "\n");
    FUZZ_CHECK(by_name != nullptr && by_name <= &entry);
    FUZZ_CHECK(std::memcmp(by_name->conf_name, entry.conf_name, name_width) == 0);
    if (!name.starts_with("I-")) FUZZ_CHECK(table.find_by_name(name + "\n") == by_name);
    // One character more than any conference name holds never matches.
    FUZZ_CHECK(table.find_by_name("I-" + name + "x\n") == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch();
  const std::string_view input = fuzz::text(data, size);
  fuzz::write_file(list_name, input);

  dos::text_reader list;
  FUZZ_CHECK(list.open(list_name));
  const std::int64_t count = text_to_int(list.read_piece(9));
  if (count <= 0 || count > std::numeric_limits<std::int16_t>::max()) return 0;
  std::vector<conf_rec> entries(static_cast<std::size_t>(count));
  std::size_t loaded = 0;
  for (conf_rec& entry : entries) {
    std::vector<msg> messages;
    const get_conf_result result = get_conf(list, entry, messages);
    if (result != get_conf_result::done) {
      // A rejected entry keeps its zero fill: its names are never read.
      FUZZ_CHECK(entry.number == 0 && entry.newsgroup[0] == '\0' && entry.conf_name[0] == '\0');
      FUZZ_CHECK(messages == (result == get_conf_result::rejected ? std::vector{msg::conf_range} : std::vector<msg>{}));
      break;
    }
    fuzz::check_entry(entry);
    // The list file ends once: when the newsgroup's line is missing, so is
    // the conference name's after it.
    FUZZ_CHECK(messages.size() <= 2 && std::ranges::count(messages, msg::name_missing) == std::ssize(messages));
    if (!messages.empty()) FUZZ_CHECK(missing_name(entry.conf_name));
    if (messages.size() == 2) FUZZ_CHECK(missing_name(entry.newsgroup));
    ++loaded;
  }
  // The entries not read stay as allocated.
  for (const conf_rec& entry : std::span(entries).subspan(loaded)) {
    FUZZ_CHECK(entry.number == 0 && entry.newsgroup[0] == '\0' && entry.conf_name[0] == '\0');
  }
  // A complete table is indexed for the log scanner, as the loader does it.
  if (loaded == entries.size()) {
    conf_table table(std::move(entries));
    fuzz::check_table(table);
    check_lookups(table);
    fuzz::check_finders(table, input);
  }
  return 0;
}
