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

  // A name that a log line named and some entry begins with, kept as the
  // entry that answers it and its length: its text is the beginning of
  // that entry's own name.
  struct keptname {
    std::int16_t entry;
    std::uint8_t length;
  };
  // std::hash of every byte of a name, and its comparison, for a kept
  // name and a name from the log alike.  Both see the entries, which a
  // move of the table leaves where they are.
  struct namehash {
    using is_transparent = void;
    const confrec* entries;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    std::size_t operator()(keptname name) const noexcept { return (*this)(textof(entries, name)); }
  };
  struct nameequal {
    using is_transparent = void;
    const confrec* entries;
    bool operator()(keptname a, keptname b) const noexcept { return a.entry == b.entry && a.length == b.length; }
    bool operator()(keptname a, std::string_view b) const noexcept {
      return a.length == b.size() && textof(entries, a) == b;
    }
    bool operator()(std::string_view a, keptname b) const noexcept { return (*this)(b, a); }
  };
  static std::string_view textof(const confrec* entries, keptname name) {
    return {entries[static_cast<std::size_t>(name.entry)].confname, name.length};
  }

  std::vector<confrec> entries_;
  // Per conference number 0..32767: its first entry, or -1.
  std::vector<std::int16_t> bynumber_;
  // Entry indexes in the order of their names, equal names by index.
  std::vector<std::int16_t> byname_;
  // The answers kept, in one growing block, as none is ever removed: no
  // element has the heap's overhead.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> keptnames_ =
      std::make_unique<std::pmr::monotonic_buffer_resource>();
  std::pmr::unordered_set<keptname, namehash, nameequal> answers_;
};
