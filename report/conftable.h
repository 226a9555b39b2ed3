// The conference table: one entry per conference that the log's counts can
// be credited to, in the order of the conference list file, with the two
// lookups of the log scanner.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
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
  // The name lookups keep views of the entries' names.
  conftable(const conftable&) = delete;
  conftable& operator=(const conftable&) = delete;
  conftable(conftable&&) = default;
  conftable& operator=(conftable&&) = default;

  std::span<confrec> entries() { return entries_; }
  std::span<const confrec> entries() const { return entries_; }

  // The first entry with this conference number, or none.
  confrec* findbynumber(std::int64_t number);

  // The first entry whose conference name begins with `name`, which still
  // holds the line end of its log line (never compared); a leading "I-" is
  // dropped first.  Case counts.
  confrec* findbyname(std::string_view name);

 private:
  // The lowest entry index among byname_[from, to).
  std::int16_t lowestin(std::size_t from, std::size_t to) const;
  std::int16_t searchbyname(std::string_view name) const;

  std::vector<confrec> entries_;
  // Per conference number 0..32767: its first entry, or -1.
  std::vector<std::int16_t> bynumber_;
  // Entry indexes in the order of their names, equal names by index.
  std::vector<std::int16_t> byname_;
  // A tree over byname_ of the lowest entry index of each range: leaves
  // at byname_.size() + i, each node the lower of its two children.
  std::vector<std::int16_t> lowest_;
  // The answer for each name that a log line named and some entry begins
  // with; the key views the beginning of the answer's own name.
  std::unordered_map<std::string_view, std::int16_t> answers_;
};
