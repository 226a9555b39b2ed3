#include "report/conftable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "platform/textrules.h"
#include "report/entryorder.h"

namespace {

constexpr std::size_t numbers = 32768;  // conference numbers 0..32767

// The entries of the name order whose lowest index is kept: a name that
// many entries begin with costs a few hundred comparisons, not thousands.
constexpr std::size_t stretch = 64;

// The part of a log name that is compared with the conference names; false
// when it can match no entry (an empty name, or one longer than a name).
bool compared_part(std::string_view& name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty() || name.size() - 1 > name_width) return false;
  name.remove_suffix(1);  // the line end of the log line
  return true;
}

// An entry's name as a log names it.
std::string_view whole_of(const conf_rec& entry) { return without_trailing_blanks({entry.conf_name, name_width}); }

std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The byte of a name's hash that its slot keeps: the highest, which the
// slot's place does not use.
std::uint8_t tag_of(std::size_t hash) { return static_cast<std::uint8_t>(hash >> (8 * (sizeof hash - 1))); }

}  // namespace

conf_table::conf_table(std::vector<conf_rec> entries) : entries_(std::move(entries)) {
  const std::size_t count = entries_.size();
  by_number_.assign(numbers, -1);
  for (std::size_t i = count; i-- > 0;) {
    const std::int32_t number = entries_[i].number;
    if (number >= 0 && static_cast<std::size_t>(number) < numbers) {
      by_number_[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(i);
    }
  }
  by_name_ = entry_order(entries_, [](const conf_rec& a, const conf_rec& b) {
    return std::memcmp(a.conf_name, b.conf_name, name_width) < 0;
  });
  stretch_lowest_.resize(count / stretch);
  for (std::size_t k = 0; k < stretch_lowest_.size(); ++k) {
    stretch_lowest_[k] = *std::min_element(by_name_.begin() + static_cast<std::ptrdiff_t>(k * stretch),
                                           by_name_.begin() + static_cast<std::ptrdiff_t>((k + 1) * stretch));
  }
  whole_names_.resize(std::bit_ceil(std::max<std::size_t>(2 * count, 2)));
  const std::size_t mask = whole_names_.size() - 1;
  // Equal names lie in table order within the name order: the first one
  // met is the first entry of that name, the one a whole name answers.
  for (std::size_t at = 0; at < count; ++at) {
    const std::string_view name = whole_of(entries_[static_cast<std::size_t>(by_name_[at])]);
    if (name.empty()) continue;
    const std::size_t hash = hash_of(name);
    std::size_t slot = hash & mask;
    while (whole_names_[slot].owner >= 0 && text_of(whole_names_[slot]) != name) slot = (slot + 1) & mask;
    if (whole_names_[slot].owner >= 0) continue;  // an entry of the same name came first
    whole_names_[slot] = {by_name_[at], static_cast<std::uint8_t>(name.size()), tag_of(hash)};
  }
}

const conf_rec* conf_table::find_by_number(std::int64_t number) const {
  if (number < 0 || number >= static_cast<std::int64_t>(numbers) || by_number_.empty()) return nullptr;
  const std::int16_t index = by_number_[static_cast<std::size_t>(number)];
  return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)];
}

// The lookup of the part of a name that is compared, with the hash of its
// whole name.
inline const conf_rec* conf_table::find_compared(std::string_view name, std::size_t hash) const {
  if (name.empty()) return entries_.data();  // a line end alone matches the first entry
  // The conference the gateway names is the entry of that very name; only
  // when no entry has it does the first one that begins with it count.
  std::int16_t found = whole_name(without_trailing_blanks(name), hash);
  if (found < 0) found = search_by_name(name);
  return found < 0 ? nullptr : &entries_[static_cast<std::size_t>(found)];
}

const conf_rec* conf_table::find_by_name(std::string_view name) const {
  if (!compared_part(name) || entries_.empty()) return nullptr;
  return find_compared(name, hash_of(without_trailing_blanks(name)));
}

void conf_table::find_by_names(std::span<const std::string_view> names, std::span<const conf_rec*> found) const {
  // Names at a time: enough that their fetches overlap, few enough that
  // what is fetched is still there when it is compared.
  constexpr std::size_t group = 16;
  std::array<std::string_view, group> parts;
  std::array<std::size_t, group> hashes{};
  std::array<bool, group> compared{};
  const std::size_t mask = whole_names_.size() - 1;
  for (std::size_t first = 0; first < names.size(); first += group) {
    const std::size_t count = std::min(group, names.size() - first);
    // Each name's first slot, then the name of the entry it holds.
    for (std::size_t i = 0; i < count; ++i) {
      parts[i] = names[first + i];
      compared[i] = compared_part(parts[i]) && !entries_.empty();
      if (!compared[i]) continue;
      hashes[i] = hash_of(without_trailing_blanks(parts[i]));
      __builtin_prefetch(&whole_names_[hashes[i] & mask]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!compared[i]) continue;
      const name_key& key = whole_names_[hashes[i] & mask];
      if (key.owner < 0) continue;
      const char* text = entries_[static_cast<std::size_t>(key.owner)].conf_name;
      __builtin_prefetch(text);
      __builtin_prefetch(text + key.length);
    }
    for (std::size_t i = 0; i < count; ++i) {
      found[first + i] = compared[i] ? find_compared(parts[i], hashes[i]) : nullptr;
    }
  }
}

// The first entry whose whole name is `name`, or -1 when none is.
std::int16_t conf_table::whole_name(std::string_view name, std::size_t hash) const {
  if (name.empty()) return -1;
  const std::uint8_t tag = tag_of(hash);
  const std::size_t mask = whole_names_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const name_key& key = whole_names_[slot];
    if (key.owner < 0) return -1;
    if (key.tag == tag && key.length == name.size() && text_of(key) == name) return key.owner;
  }
}

// The names that begin with `name` lie together in the name order: the
// first entry among them.
std::int16_t conf_table::search_by_name(std::string_view name) const {
  const auto order = [this, name](std::int16_t i) {
    return std::memcmp(entries_[static_cast<std::size_t>(i)].conf_name, name.data(), name.size());
  };
  const auto begins =
      std::partition_point(by_name_.begin(), by_name_.end(), [&](std::int16_t i) { return order(i) < 0; });
  const auto ends = std::partition_point(begins, by_name_.end(), [&](std::int16_t i) { return order(i) == 0; });
  if (begins == ends) return -1;
  return first_in(static_cast<std::size_t>(begins - by_name_.begin()),
                  static_cast<std::size_t>(ends - by_name_.begin()));
}

// The lowest entry index in by_name_[from, to): the ends one by one, the
// whole stretches between by their kept lowest.
std::int16_t conf_table::first_in(std::size_t from, std::size_t to) const {
  const auto lowest = [this](std::size_t a, std::size_t b) {
    return *std::min_element(by_name_.begin() + static_cast<std::ptrdiff_t>(a),
                             by_name_.begin() + static_cast<std::ptrdiff_t>(b));
  };
  const std::size_t first_whole = (from + stretch - 1) / stretch;
  const std::size_t end_whole = to / stretch;
  if (first_whole >= end_whole) return lowest(from, to);
  std::int16_t found = *std::min_element(stretch_lowest_.begin() + static_cast<std::ptrdiff_t>(first_whole),
                                         stretch_lowest_.begin() + static_cast<std::ptrdiff_t>(end_whole));
  if (from < first_whole * stretch) found = std::min(found, lowest(from, first_whole * stretch));
  if (end_whole * stretch < to) found = std::min(found, lowest(end_whole * stretch, to));
  return found;
}
