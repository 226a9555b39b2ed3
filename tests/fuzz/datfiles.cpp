// Fuzz target: the gateway's newsgroup file newsgrps.dat and the board's
// conference file confdesc.dat together, loaded into the conference table.
//
// Input: two bytes (little-endian) that say where the newsgroup file ends,
// two bytes of the e-mail conference number (0 taken as 1), a flags byte
// (bit 0 no newsgroup file, bit 1 no conference file), then the newsgroup
// file's bytes followed by the conference file's.  The loaded table is
// compared with what the record layout says it must hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "report/conftable.h"
#include "report/errmsg.h"
#include "report/loadconf.h"
#include "report/setup.h"
#include "tablecheck.h"

namespace {

constexpr std::size_t group_rec_size = 258;
constexpr std::size_t conf_rec_size = 600;
constexpr std::size_t looked_up = 64;

// A name as the list file carries it: up to a zero byte, line ends and
// Ctrl-Z as "?".
std::string list_text(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\0') break;
    text.push_back(c == '\n' || c == '\x1a' ? '?' : c);
  }
  return text;
}

// The length-prefixed name at the start of a record, of a cut record too.
std::string counted_name(std::string_view record) {
  if (record.empty()) return {};
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[0]), record.size() - 1);
  return list_text(record.substr(1, length));
}

std::string board_name(std::optional<std::string_view> confdesc, std::int64_t number) {
  if (!confdesc || number < 0) return {};
  const std::uint64_t offset = static_cast<std::uint64_t>(number) * conf_rec_size;
  if (offset >= confdesc->size()) return {};
  return counted_name(confdesc->substr(static_cast<std::size_t>(offset), 256));
}

// The table's form of a name: its first 39 characters, blank-padded.
std::string field(std::string name) {
  name.resize(name_width, ' ');
  return name;
}

struct expected {
  std::int32_t number;
  std::string newsgroup;
  std::string conf_name;
};

void check_lookups(conf_table& loaded, const std::vector<expected>& entries) {
  const auto table = loaded.entries();
  for (std::size_t i = 0; i < std::min(entries.size(), looked_up); ++i) {
    std::size_t first = 0;
    while (entries[first].number != entries[i].number) ++first;
    FUZZ_CHECK(loaded.find_by_number(entries[i].number) == &table[first]);
    FUZZ_CHECK(loaded.find_by_number(std::int64_t{entries[i].number} + 65536) == nullptr);
    // The name without its padding, as an import line names it.
    std::string name = entries[i].conf_name;
    name.erase(name.find_last_not_of(' ') + 1);
    // The first entry of that very name, which this one is if no earlier
    // one is; a name of blanks alone goes to the first that begins with it.
    const auto named = [&name](const std::string& conf_name) {
      return conf_name.compare(0, name.size(), name) == 0 && conf_name.find_last_not_of(' ') + 1 == name.size();
    };
    first = 0;
    if (!name.empty()) {
      while (!named(entries[first].conf_name)) ++first;
    }
    FUZZ_CHECK(loaded.find_by_name("I-" + name + "\n") == &table[first]);
  }
  FUZZ_CHECK(loaded.find_by_name("\n") == &table[0]);
  FUZZ_CHECK(loaded.find_by_name("") == nullptr);
  fuzz::check_finders(loaded, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz::enter_scratch()) {
    fuzz::make_dir("board");
    fuzz::write_file("conftaly.dir", fuzz::dir_file("board"));
  }
  if (size < 5) return -1;  // not kept in the corpus
  std::string_view input = fuzz::text(data, size);
  const std::size_t split =
      (static_cast<unsigned char>(input[0]) | static_cast<unsigned char>(input[1]) << 8) % (input.size() - 5 + 1);
  std::int16_t email_conf =
      static_cast<std::int16_t>(static_cast<unsigned char>(input[2]) | static_cast<unsigned char>(input[3]) << 8);
  if (email_conf == 0) email_conf = 1;  // the driver never loads without one
  const unsigned flags = static_cast<unsigned char>(input[4]);
  input.remove_prefix(5);
  std::optional<std::string_view> newsgrps = input.substr(0, split);
  std::optional<std::string_view> confdesc = input.substr(split);
  if ((flags & 1) != 0) newsgrps.reset();
  if ((flags & 2) != 0) confdesc.reset();
  if (newsgrps) {
    fuzz::write_file("board/newsgrps.dat", *newsgrps);
  } else {
    fuzz::remove_file("board/newsgrps.dat");
  }
  if (confdesc) {
    fuzz::write_file("board/confdesc.dat", *confdesc);
  } else {
    fuzz::remove_file("board/confdesc.dat");
  }

  // The table these records must give.
  std::vector<expected> entries;
  bool loadable = true;
  const std::size_t groups = newsgrps ? newsgrps->size() / group_rec_size : 0;
  for (std::size_t i = 0; i < groups; ++i) {
    const std::string_view record = newsgrps->substr(i * group_rec_size, group_rec_size);
    const auto number = static_cast<std::int16_t>(static_cast<unsigned char>(record[256]) |
                                                  static_cast<unsigned char>(record[257]) << 8);
    std::string newsgroup = counted_name(record.substr(0, 256));
    for (char& c : newsgroup) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (number < 0) loadable = false;
    entries.push_back({number, field(newsgroup), field(board_name(confdesc, number))});
  }
  if (email_conf < 0) loadable = false;
  const std::string email_name = field(board_name(confdesc, email_conf));
  entries.push_back({email_conf, email_name, email_name});

  const std::optional<dir_paths> paths = load_dirs().paths;
  FUZZ_CHECK(paths);
  table_load load = load_conf(*paths, email_conf);
  // A load fails only on a number below 0, which the read-back rejects.
  FUZZ_CHECK(load.table.has_value() == loadable);
  FUZZ_CHECK(load.messages == (loadable ? std::vector<msg>{} : std::vector{msg::conf_range, msg::get_conf}));
  if (load.table) {
    conf_table& loaded = *load.table;
    fuzz::check_table(loaded);
    FUZZ_CHECK(loaded.entries().size() == entries.size());
    const auto table = loaded.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      FUZZ_CHECK(table[i].number == entries[i].number);
      FUZZ_CHECK(std::string_view(table[i].newsgroup) == entries[i].newsgroup);
      FUZZ_CHECK(std::string_view(table[i].conf_name) == entries[i].conf_name);
    }
    check_lookups(loaded, entries);
  }
  return 0;
}
