// The table's entries put in an order through their indexes, which takes a
// fraction of the memory that moving whole entries would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The indexes of `entries` (the table's entries, or any sequence indexed as
// they are) ordered by `before` (a strict weak order of two entries); stable,
// so entries of equal keys keep their order in the table.
template <typename Entries, typename Before>
std::vector<std::int16_t> entry_order(const Entries& entries, Before before) {
  std::vector<std::int16_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int16_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int16_t a, std::int16_t b) {
    return before(entries[static_cast<std::size_t>(a)], entries[static_cast<std::size_t>(b)]);
  });
  return order;
}
