#include "report/finders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::int64_t numbers = 32768;  // conference numbers 0..32767

// The part of a log name that is compared with the conference names; false
// when it can match no entry (an empty name, or one longer than a name).
bool comparedpart(std::string_view& name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty() || name.size() - 1 > namewidth) return false;
  name.remove_suffix(1);  // the line end of the log line
  return true;
}

const char* confnameof(std::int16_t index) { return run.table.entries[static_cast<std::size_t>(index)].confname; }

std::int16_t lowestin(std::size_t from, std::size_t to) {
  const auto& firstof = run.table.firstof;
  const unsigned level = static_cast<unsigned>(std::bit_width(to - from) - 1);
  return std::min(firstof[level][from], firstof[level][to - (std::size_t{1} << level)]);
}

}  // namespace

void indextable() {
  conftable& table = run.table;
  const std::size_t count = table.all().size();
  table.bynumber.assign(numbers, -1);
  for (std::size_t i = count; i-- > 0;) {
    const std::int32_t number = table.entries[i].number;
    if (number >= 0 && number < numbers)
      table.bynumber[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(i);
  }

  table.byname.resize(count);
  for (std::size_t i = 0; i < count; ++i) table.byname[i] = static_cast<std::int16_t>(i);
  std::stable_sort(table.byname.begin(), table.byname.end(), [](std::int16_t a, std::int16_t b) {
    return std::memcmp(confnameof(a), confnameof(b), namewidth) < 0;
  });

  // A sparse table answers "the first entry among these names" at once.
  table.firstof.assign(1, table.byname);
  for (std::size_t span = 2; span <= count; span *= 2) {
    const std::vector<std::int16_t>& below = table.firstof.back();
    std::vector<std::int16_t> level(count - span + 1);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::min(below[i], below[i + span / 2]);
    table.firstof.push_back(std::move(level));
  }
}

confrec* findbynumber(std::int64_t number) {
  if (number < 0 || number >= numbers || run.table.bynumber.empty()) return nullptr;
  const std::int16_t index = run.table.bynumber[static_cast<std::size_t>(number)];
  return index < 0 ? nullptr : &run.table.entries[static_cast<std::size_t>(index)];
}

confrec* findbyname(std::string_view name) {
  if (!comparedpart(name) || run.table.byname.empty()) return nullptr;
  // The names that begin with `name` stand together in name order.
  const auto& byname = run.table.byname;
  const auto first = std::partition_point(byname.begin(), byname.end(), [name](std::int16_t i) {
    return std::memcmp(confnameof(i), name.data(), name.size()) < 0;
  });
  const auto last = std::partition_point(first, byname.end(), [name](std::int16_t i) {
    return std::memcmp(confnameof(i), name.data(), name.size()) == 0;
  });
  if (first == last) return nullptr;
  const auto from = static_cast<std::size_t>(first - byname.begin());
  const auto to = static_cast<std::size_t>(last - byname.begin());
  return &run.table.entries[static_cast<std::size_t>(lowestin(from, to))];
}

confrec* findbynumberlinear(std::int64_t number) {
  for (confrec& entry : run.table.all()) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

confrec* findbynamelinear(std::string_view name) {
  if (!comparedpart(name)) return nullptr;
  for (confrec& entry : run.table.all()) {
    if (std::memcmp(entry.confname, name.data(), name.size()) == 0) return &entry;
  }
  return nullptr;
}
