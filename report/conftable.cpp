#include "report/conftable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "report/entryorder.h"

namespace {

constexpr std::size_t numbers = 32768;  // conference numbers 0..32767

// The entries of the name order whose lowest index is kept: a name that
// many entries begin with costs a few hundred comparisons, not thousands.
constexpr std::size_t stretch = 64;

// The part of a log name that is compared with the conference names; false
// when it can match no entry (an empty name, or one longer than a name).
bool comparedpart(std::string_view& name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty() || name.size() - 1 > namewidth) return false;
  name.remove_suffix(1);  // the line end of the log line
  return true;
}

// An entry's name as a log names it: trailing blanks dropped.
std::string_view wholeof(const confrec& entry) {
  std::string_view name(entry.confname, namewidth);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// The byte of a name's hash that its slot keeps: the highest, which the
// slot's place does not use.
std::uint8_t tagof(std::size_t hash) { return static_cast<std::uint8_t>(hash >> (8 * (sizeof hash - 1))); }

}  // namespace

conftable::conftable(std::vector<confrec> entries) : entries_(std::move(entries)) {
  const std::size_t count = entries_.size();
  bynumber_.assign(numbers, -1);
  for (std::size_t i = count; i-- > 0;) {
    const std::int32_t number = entries_[i].number;
    if (number >= 0 && static_cast<std::size_t>(number) < numbers) {
      bynumber_[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(i);
    }
  }
  byname_ = entryorder(
      entries_, [](const confrec& a, const confrec& b) { return std::memcmp(a.confname, b.confname, namewidth) < 0; });
  stretchlowest_.resize(count / stretch);
  for (std::size_t k = 0; k < stretchlowest_.size(); ++k) {
    stretchlowest_[k] = *std::min_element(byname_.begin() + static_cast<std::ptrdiff_t>(k * stretch),
                                          byname_.begin() + static_cast<std::ptrdiff_t>((k + 1) * stretch));
  }
  wholenames_.resize(std::bit_ceil(std::max<std::size_t>(2 * count, 2)));
  const std::size_t mask = wholenames_.size() - 1;
  // In the name order the names that begin with a name lie around it: the
  // stretch is found by looking at its neighbours, mostly one on each side.
  const auto begins = [this](std::size_t at, std::string_view name) {
    return std::memcmp(entries_[static_cast<std::size_t>(byname_[at])].confname, name.data(), name.size()) == 0;
  };
  for (std::size_t at = 0; at < count; ++at) {
    const std::string_view name = wholeof(entries_[static_cast<std::size_t>(byname_[at])]);
    if (name.empty()) continue;
    const std::size_t hash = std::hash<std::string_view>{}(name);
    std::size_t slot = hash & mask;
    while (wholenames_[slot].answer >= 0 && textof(wholenames_[slot]) != name) slot = (slot + 1) & mask;
    if (wholenames_[slot].answer >= 0) continue;  // an entry of the same name came first
    std::size_t from = at;
    while (from > 0 && begins(from - 1, name)) --from;
    std::size_t to = at + 1;
    while (to < count && begins(to, name)) ++to;
    wholenames_[slot] = {static_cast<std::uint32_t>(wholetexts_.size()), firstin(from, to),
                         static_cast<std::uint8_t>(name.size()), tagof(hash)};
    wholetexts_.append(name);
  }
}

const confrec* conftable::findbynumber(std::int64_t number) const {
  if (number < 0 || number >= static_cast<std::int64_t>(numbers) || bynumber_.empty()) return nullptr;
  const std::int16_t index = bynumber_[static_cast<std::size_t>(number)];
  return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)];
}

const confrec* conftable::findbyname(std::string_view name) const {
  if (!comparedpart(name) || entries_.empty()) return nullptr;
  if (name.empty()) return entries_.data();  // a line end alone matches the first entry
  std::int16_t found = wholename(name);
  if (found < 0) found = searchbyname(name);
  return found < 0 ? nullptr : &entries_[static_cast<std::size_t>(found)];
}

// The entry that answers a whole name, or -1 when `name` is no entry's.
std::int16_t conftable::wholename(std::string_view name) const {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const std::uint8_t tag = tagof(hash);
  const std::size_t mask = wholenames_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const namekey& key = wholenames_[slot];
    if (key.answer < 0) return -1;
    if (key.tag == tag && key.length == name.size() && textof(key) == name) return key.answer;
  }
}

// The names that begin with `name` lie together in the name order: the
// first entry among them.
std::int16_t conftable::searchbyname(std::string_view name) const {
  const auto order = [this, name](std::int16_t i) {
    return std::memcmp(entries_[static_cast<std::size_t>(i)].confname, name.data(), name.size());
  };
  const auto begins =
      std::partition_point(byname_.begin(), byname_.end(), [&](std::int16_t i) { return order(i) < 0; });
  const auto ends = std::partition_point(begins, byname_.end(), [&](std::int16_t i) { return order(i) == 0; });
  if (begins == ends) return -1;
  return firstin(static_cast<std::size_t>(begins - byname_.begin()), static_cast<std::size_t>(ends - byname_.begin()));
}

// The lowest entry index in byname_[from, to): the ends one by one, the
// whole stretches between by their kept lowest.
std::int16_t conftable::firstin(std::size_t from, std::size_t to) const {
  const auto lowest = [this](std::size_t a, std::size_t b) {
    return *std::min_element(byname_.begin() + static_cast<std::ptrdiff_t>(a),
                             byname_.begin() + static_cast<std::ptrdiff_t>(b));
  };
  const std::size_t firstwhole = (from + stretch - 1) / stretch;
  const std::size_t endwhole = to / stretch;
  if (firstwhole >= endwhole) return lowest(from, to);
  std::int16_t found = *std::min_element(stretchlowest_.begin() + static_cast<std::ptrdiff_t>(firstwhole),
                                         stretchlowest_.begin() + static_cast<std::ptrdiff_t>(endwhole));
  if (from < firstwhole * stretch) found = std::min(found, lowest(from, firstwhole * stretch));
  if (endwhole * stretch < to) found = std::min(found, lowest(endwhole * stretch, to));
  return found;
}
