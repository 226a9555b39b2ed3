// The conference table: one entry per conference that the log's counts can
// be credited to, in the order of the conference list file, with the two
// lookups of the log scanner.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The width of the table's names, and of the report's name column.
constexpr std::size_t name_width = 39;

struct conf_rec {
  std::int32_t number = 0;
  // Wider than the counts of the log, so sums never wrap.
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  // Exactly `name_width` characters, blank-padded, and a terminator.
  char newsgroup[name_width + 1] = {};
  char conf_name[name_width + 1] = {};
};

// How a scan looks up the names its lines give: each as it is met
// (find_by_name); several together (find_by_names), which pays where the
// table is too big for a core's nearer caches; or so where it is.
enum class name_lookup { one_by_one, together, by_table_size };

// The lookups always answer with the first entry in table order that
// matches; the report writer's sort comes after the last of them and
// leaves the entries in place.
class conf_table {
 public:
  conf_table() = default;
  explicit conf_table(std::vector<conf_rec> entries);

  std::span<conf_rec> entries() { return entries_; }
  std::span<const conf_rec> entries() const { return entries_; }

  // The first entry with this conference number, or none.
  const conf_rec* find_by_number(std::int64_t number) const;

  // The first entry whose conference name is `name`, else the first whose
  // name begins with it; `name` still holds the line end of its log line
  // (never compared), and a leading "I-" is dropped first.  Case counts,
  // the blanks that end a name do not.  The table never changes for a lookup, so
  // any number of threads may look up at once.
  const conf_rec* find_by_name(std::string_view name) const;

  // find_by_name for each of `names`, into `found` (as many): the same
  // answers, the memory that each lookup reads fetched for several of them
  // before any is compared, so that their waits for it overlap.
  void find_by_names(std::span<const std::string_view> names, std::span<const conf_rec*> found) const;

 private:
  const conf_rec* find_compared(std::string_view name, std::size_t hash) const;
  std::int16_t search_by_name(std::string_view name) const;
  std::int16_t whole_name(std::string_view name, std::size_t hash) const;
  std::int16_t first_in(std::size_t from, std::size_t to) const;

  // A conference name as the log names it, trailing blanks dropped: the
  // first entry of that name (whose text it is), its length, and a byte of
  // its hash, which most other names lack.
  struct name_key {
    std::int16_t owner = -1;  // -1: a free slot
    std::uint8_t length = 0;
    std::uint8_t tag = 0;
  };
  std::string_view text_of(const name_key& key) const {
    return {entries_[static_cast<std::size_t>(key.owner)].conf_name, key.length};
  }

  std::vector<conf_rec> entries_;
  // Per conference number 0..32767: its first entry, or -1.
  std::vector<std::int16_t> by_number_;
  // Entry indexes in the order of their names, equal names by index.
  std::vector<std::int16_t> by_name_;
  // The lowest entry index of each whole stretch of by_name_.
  std::vector<std::int16_t> stretch_lowest_;
  // Every entry's whole name: a log names its conferences so, and each
  // lookup is then one probe, mostly, instead of a search through the name
  // order.  Open addressing, a power of two
  // slots, at most half of them taken.
  std::vector<name_key> whole_names_;
};
