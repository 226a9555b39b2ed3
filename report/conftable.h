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
constexpr std::size_t namewidth = 39;

struct confrec {
  std::int32_t number = 0;
  // Wider than the counts of the log, so sums never wrap.
  std::int64_t exported = 0;
  std::int64_t imported = 0;
  // Exactly `namewidth` characters, blank-padded, and a terminator.
  char newsgroup[namewidth + 1] = {};
  char confname[namewidth + 1] = {};
};

// The lookups always answer with the first entry in table order that
// matches; the report writer's sort comes after the last of them and
// leaves the entries in place.
class conftable {
 public:
  conftable() = default;
  explicit conftable(std::vector<confrec> entries);

  std::span<confrec> entries() { return entries_; }
  std::span<const confrec> entries() const { return entries_; }

  // The first entry with this conference number, or none.
  const confrec* findbynumber(std::int64_t number) const;

  // The first entry whose conference name begins with `name`, which still
  // holds the line end of its log line (never compared); a leading "I-" is
  // dropped first.  Case counts.  The table never changes for a lookup, so
  // any number of threads may look up at once.
  const confrec* findbyname(std::string_view name) const;

 private:
  std::int16_t searchbyname(std::string_view name) const;
  std::int16_t wholename(std::string_view name) const;
  std::int16_t firstin(std::size_t from, std::size_t to) const;

  // A conference name as the log names it, trailing blanks dropped: where
  // its text is in wholetexts_, its length, the entry that answers it, and
  // a byte of its hash, which most other names lack.
  struct namekey {
    std::uint32_t at = 0;
    std::int16_t answer = -1;  // -1: a free slot
    std::uint8_t length = 0;
    std::uint8_t tag = 0;
  };
  std::string_view textof(const namekey& key) const { return std::string_view(wholetexts_).substr(key.at, key.length); }

  std::vector<confrec> entries_;
  // Per conference number 0..32767: its first entry, or -1.
  std::vector<std::int16_t> bynumber_;
  // Entry indexes in the order of their names, equal names by index.
  std::vector<std::int16_t> byname_;
  // The lowest entry index of each whole stretch of byname_.
  std::vector<std::int16_t> stretchlowest_;
  // Every entry's whole name, answered when the table is made: a log names
  // its conferences so, and each lookup is then one probe, mostly, instead
  // of a search through the name order.  Open addressing, a power of two
  // slots, at most half of them taken.
  std::vector<namekey> wholenames_;
  // Their texts, one after the other: a lookup compares with them here, in
  // a fifth of the memory the entries take, which stays in the cache where
  // the entries would not.
  std::string wholetexts_;
};
