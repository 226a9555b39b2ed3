#include "report/conftable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t numbers = 32768;  // conference numbers 0..32767

// The part of a log name that is compared with the conference names; false
// when it can match no entry (an empty name, or one longer than a name).
bool comparedpart(std::string_view& name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty() || name.size() - 1 > namewidth) return false;
  name.remove_suffix(1);  // the line end of the log line
  return true;
}

}  // namespace

conftable::conftable(std::vector<confrec> entries)
    : entries_(std::move(entries)),
      answers_(0, namehash{entries_.data()}, nameequal{entries_.data()}, keptnames_.get()) {
  const std::size_t count = entries_.size();
  bynumber_.assign(numbers, -1);
  for (std::size_t i = count; i-- > 0;) {
    const std::int32_t number = entries_[i].number;
    if (number >= 0 && static_cast<std::size_t>(number) < numbers) {
      bynumber_[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(i);
    }
  }
  byname_.resize(count);
  for (std::size_t i = 0; i < count; ++i) byname_[i] = static_cast<std::int16_t>(i);
  std::stable_sort(byname_.begin(), byname_.end(), [this](std::int16_t a, std::int16_t b) {
    return std::memcmp(entries_[static_cast<std::size_t>(a)].confname, entries_[static_cast<std::size_t>(b)].confname,
                       namewidth) < 0;
  });
  // A log names each conference by its name, mostly: room for them all at
  // once spares the set its doubling on the way.
  answers_.reserve(count);
}

confrec* conftable::findbynumber(std::int64_t number) {
  if (number < 0 || number >= static_cast<std::int64_t>(numbers) || bynumber_.empty()) return nullptr;
  const std::int16_t index = bynumber_[static_cast<std::size_t>(number)];
  return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)];
}

confrec* conftable::findbyname(std::string_view name) {
  if (!comparedpart(name) || entries_.empty()) return nullptr;
  if (name.empty()) return entries_.data();  // a line end alone matches the first entry
  if (const auto known = answers_.find(name); known != answers_.end())
    return &entries_[static_cast<std::size_t>(known->entry)];
  const std::int16_t found = searchbyname(name);
  if (found < 0) return nullptr;  // a name that matches nothing is not kept: the log may hold any number of them
  confrec& entry = entries_[static_cast<std::size_t>(found)];
  answers_.insert({found, static_cast<std::uint8_t>(name.size())});
  return &entry;
}

// The names that begin with `name` lie together in the name order: the
// first entry among them.  Once per distinct name that some entry begins
// with, as the answer is kept: each entry lies in the ranges of at most
// its name's 39 beginnings, which bounds the work of a whole run.
std::int16_t conftable::searchbyname(std::string_view name) const {
  const auto order = [this, name](std::int16_t i) {
    return std::memcmp(entries_[static_cast<std::size_t>(i)].confname, name.data(), name.size());
  };
  const auto begins =
      std::partition_point(byname_.begin(), byname_.end(), [&](std::int16_t i) { return order(i) < 0; });
  const auto ends = std::partition_point(begins, byname_.end(), [&](std::int16_t i) { return order(i) == 0; });
  if (begins == ends) return -1;
  return *std::min_element(begins, ends);
}
