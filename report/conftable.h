// The conference table: one entry per conference that the log's counts can
// be credited to, in the order of the conference list file, with the two
// lookups of the log scanner.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <unordered_set>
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
  // The name lookups keep views of the entries' names, in memory of the
  // table's own: a table can be moved into place, never copied or
  // assigned over.
  conftable(const conftable&) = delete;
  conftable& operator=(const conftable&) = delete;
  conftable(conftable&&) = default;
  conftable& operator=(conftable&&) = delete;

  std::span<confrec> entries() { return entries_; }
  std::span<const confrec> entries() const { return entries_; }

  // The first entry with this conference number, or none.
  confrec* findbynumber(std::int64_t number);

  // The first entry whose conference name begins with `name`, which still
  // holds the line end of its log line (never compared); a leading "I-" is
  // dropped first.  Case counts.
  confrec* findbyname(std::string_view name);

 private:
  std::int16_t searchbyname(std::string_view name) const;
  // The entry that a name kept in answers_ begins.
  confrec& answerof(std::string_view kept);

  std::vector<confrec> entries_;
  // Per conference number 0..32767: its first entry, or -1.
  std::vector<std::int16_t> bynumber_;
  // Entry indexes in the order of their names, equal names by index.
  std::vector<std::int16_t> byname_;
  // std::hash of every byte of a name.  Without a hash of its own in
  // every element the set takes less memory; the names' lengths, kept in
  // the elements, are compared before their bytes.
  struct namehash {
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  // Each name that a log line named and some entry begins with, as the
  // beginning of its answer's own name.  Kept in one growing block, as
  // they are never removed: none has the heap's overhead.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> keptnames_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::unordered_set<std::string_view, namehash> answers_{keptnames_.get()};
};
