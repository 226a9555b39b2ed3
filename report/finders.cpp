#include "report/finders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::int64_t numbers = 32768;  // conference numbers 0..32767
constexpr std::size_t block = 64;        // byname entries per block of the range minimum
constexpr std::int16_t unknown = -2;     // an answer not looked up yet

// The part of a log name that is compared with the conference names; false
// when it can match no entry (an empty name, or one longer than a name).
bool comparedpart(std::string_view& name) {
  if (name.starts_with("I-")) name.remove_prefix(2);
  if (name.empty() || name.size() - 1 > namewidth) return false;
  name.remove_suffix(1);  // the line end of the log line
  return true;
}

const char* confnameof(std::int16_t index) { return run.table.entries[static_cast<std::size_t>(index)].confname; }

// Mixes the length and the first and last eight bytes: names differ there.
std::uint64_t hashof(std::string_view text) {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  const std::size_t n = std::min<std::size_t>(8, text.size());
  std::memcpy(&head, text.data(), n);
  std::memcpy(&tail, text.data() + text.size() - n, n);
  std::uint64_t h = (head * 0x9E3779B97F4A7C15u) ^ (tail + text.size()) * 0xC2B2AE3D27D4EB4Fu;
  return h ^ (h >> 29);
}

// The lowest entry index among byname[from, to).
std::int16_t lowestin(std::size_t from, std::size_t to) {
  const auto& byname = run.table.byname;
  std::int16_t lowest = byname[from];
  const std::size_t firstblock = (from + block - 1) / block;
  const std::size_t lastblock = to / block;
  if (firstblock >= lastblock) {
    for (std::size_t i = from; i < to; ++i) lowest = std::min(lowest, byname[i]);
    return lowest;
  }
  for (std::size_t i = from; i < firstblock * block; ++i) lowest = std::min(lowest, byname[i]);
  for (std::size_t i = lastblock * block; i < to; ++i) lowest = std::min(lowest, byname[i]);
  const auto& firstof = run.table.firstof;
  const unsigned level = static_cast<unsigned>(std::bit_width(lastblock - firstblock) - 1);
  lowest = std::min(lowest, firstof[level][firstblock]);
  return std::min(lowest, firstof[level][lastblock - (std::size_t{1} << level)]);
}

// The first eight bytes of a text, zeros after its end, as a number that
// sorts as the bytes do.
std::uint64_t headof(std::string_view text) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return head;
}

// The first entry whose name begins with `name`, by the name order: first
// among the names that begin with its first eight bytes, whose heads lie
// close together, then by whole names.
std::int16_t searchbyname(std::string_view name) {
  const auto& heads = run.table.nameheads;
  const std::size_t inhead = std::min<std::size_t>(8, name.size());
  const std::uint64_t low = headof(name.substr(0, inhead));
  const std::uint64_t high = inhead == 8 ? low : low | (~std::uint64_t{0} >> (8 * inhead));
  const auto headsfirst = std::lower_bound(heads.begin(), heads.end(), low);
  std::size_t first = static_cast<std::size_t>(headsfirst - heads.begin());
  std::size_t last = static_cast<std::size_t>(std::upper_bound(headsfirst, heads.end(), high) - heads.begin());
  if (name.size() > 8) {
    const auto& byname = run.table.byname;
    const auto from = byname.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = byname.begin() + static_cast<std::ptrdiff_t>(last);
    const auto begins = std::partition_point(
        from, to, [name](std::int16_t i) { return std::memcmp(confnameof(i), name.data(), name.size()) < 0; });
    const auto ends = std::partition_point(
        begins, to, [name](std::int16_t i) { return std::memcmp(confnameof(i), name.data(), name.size()) == 0; });
    first = static_cast<std::size_t>(begins - byname.begin());
    last = static_cast<std::size_t>(ends - byname.begin());
  }
  if (first == last) return -1;
  return lowestin(first, last);
}

// The place in `bynumber` of a conference number, or none.
const std::int16_t* numberslot(std::int64_t number) {
  if (number < 0 || number >= numbers || run.table.bynumber.empty()) return nullptr;
  return &run.table.bynumber[static_cast<std::size_t>(number)];
}

std::uint8_t tagof(std::uint64_t hash) { return static_cast<std::uint8_t>(hash >> 56); }
std::size_t homeslot(std::uint64_t hash) { return hash & (run.table.exact.size() - 1); }

// From `slot` on, the first slot that is free or holds a name of this tag
// and length: the only ones whose names need comparing.
std::size_t probe(std::size_t slot, std::uint8_t tag, std::size_t length) {
  const auto& exact = run.table.exact;
  while (exact[slot].holder >= 0 && (exact[slot].tag != tag || exact[slot].length != length))
    slot = (slot + 1) & (exact.size() - 1);
  return slot;
}

// The slot of the name, or the free slot where it would go.
conftable::nameslot* exactslot(std::string_view name, std::uint64_t hash) {
  auto& exact = run.table.exact;
  std::size_t slot = probe(homeslot(hash), tagof(hash), name.size());
  while (exact[slot].holder >= 0 && std::memcmp(confnameof(exact[slot].holder), name.data(), name.size()) != 0)
    slot = probe((slot + 1) & (exact.size() - 1), tagof(hash), name.size());
  return &exact[slot];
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

  table.nameheads.resize(count);
  for (std::size_t i = 0; i < count; ++i) table.nameheads[i] = headof({confnameof(table.byname[i]), namewidth});

  // A sparse table over blocks of the name order answers "the first entry
  // among these names" for a range of any length.
  std::vector<std::int16_t> blocks;
  for (std::size_t from = 0; from < count; from += block) {
    const auto to = table.byname.begin() + static_cast<std::ptrdiff_t>(std::min(count, from + block));
    blocks.push_back(*std::min_element(table.byname.begin() + static_cast<std::ptrdiff_t>(from), to));
  }
  table.firstof.assign(1, blocks);
  for (std::size_t span = 2; span <= blocks.size(); span *= 2) {
    const std::vector<std::int16_t>& below = table.firstof.back();
    std::vector<std::int16_t> level(blocks.size() - span + 1);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::min(below[i], below[i + span / 2]);
    table.firstof.push_back(std::move(level));
  }

  // Log lines name conferences in full: each name as it stands in the table
  // gets a slot, and its answer is looked up the first time a line names it.
  table.exact.assign(std::bit_ceil(2 * count + 1), {});
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = namewidth;
    while (length > 0 && table.entries[i].confname[length - 1] == ' ') --length;
    const std::string_view name(table.entries[i].confname, length);
    const std::uint64_t hash = hashof(name);
    auto* slot = exactslot(name, hash);
    if (slot->holder < 0) {
      *slot = {static_cast<std::int16_t>(i), unknown, tagof(hash), static_cast<std::uint8_t>(length)};
    }
  }
}

confrec* findbynumber(std::int64_t number) {
  const std::int16_t* index = numberslot(number);
  return index == nullptr || *index < 0 ? nullptr : &run.table.entries[static_cast<std::size_t>(*index)];
}

namekey keyof(std::string_view name) {
  std::string_view compared = name;
  if (!comparedpart(compared)) return {};
  return {hashof(compared), static_cast<std::uint8_t>(compared.data() - name.data()),
          static_cast<std::uint8_t>(compared.size()), true};
}

confrec* findbykey(std::string_view name, const namekey& key) {
  if (!key.matchable || run.table.byname.empty()) return nullptr;
  const std::string_view compared = name.substr(key.from, key.length);
  std::int16_t found = -1;
  if (compared.empty()) {
    found = 0;
  } else if (auto* slot = exactslot(compared, key.hash); slot->holder >= 0) {
    if (slot->answer == unknown) slot->answer = searchbyname(compared);
    found = slot->answer;
  } else {
    found = searchbyname(compared);
  }
  return found < 0 ? nullptr : &run.table.entries[static_cast<std::size_t>(found)];
}

confrec* findbyname(std::string_view name) { return findbykey(name, keyof(name)); }

void prefetchnumber(std::int64_t number) {
  if (const std::int16_t* index = numberslot(number)) __builtin_prefetch(index);
}

void prefetchnumbered(std::int64_t number) {
  if (const confrec* entry = findbynumber(number)) __builtin_prefetch(&entry->exported, 1);
}

void prefetchname(const namekey& key) {
  if (key.matchable && !run.table.exact.empty()) __builtin_prefetch(&run.table.exact[homeslot(key.hash)]);
}

void prefetchnamed(const namekey& key) {
  if (!key.matchable || key.length == 0 || run.table.exact.empty()) return;
  const conftable::nameslot& slot = run.table.exact[probe(homeslot(key.hash), tagof(key.hash), key.length)];
  if (slot.holder < 0) return;
  // What the lookup compares, and what the count is added to.
  __builtin_prefetch(confnameof(slot.holder));
  __builtin_prefetch(confnameof(slot.holder) + key.length - 1);
  if (slot.answer >= 0) __builtin_prefetch(&run.table.entries[static_cast<std::size_t>(slot.answer)].imported, 1);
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
