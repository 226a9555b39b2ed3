#include "report/credits.h"

#include <cstring>
#include <limits>
#include <string>

#include "platform/console.h"
#include "report/finders.h"
#include "report/state.h"

namespace {

void credit(std::int64_t& counter, std::int64_t count, bool fits) {
  if (!fits) return;  // no counter could hold it
  if (__builtin_add_overflow(counter, count, &counter)) {
    counter = count > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
}

void creditexport(confrec* entry, std::int64_t number, std::int64_t count, bool fits) {
  if (entry != nullptr) {
    credit(entry->exported, count, fits);
  } else {
    console::out("Couldn't locate conference " + std::to_string(number) + "\n");
  }
}

void creditimport(std::string_view name, std::int64_t count, bool fits) {
  if (confrec* entry = findbyname(name)) {
    credit(entry->imported, count, fits);
  } else {
    console::out("Couldn't locate conference ");
    console::out(name);
  }
}

// A number of a count line, printed as the log holds it when it is too wide
// for any conference.
std::string numbertext(const numtext& n) {
  std::string_view digits = n.digits;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string text(n.negative ? "-" : "");
  text.append(digits);
  return text;
}

pendingcount& slotat(std::size_t age) {
  pendingcounts& queue = run.pending;
  return queue.counts[(queue.first + age) & (pendingcounts::depth - 1)];
}

void creditoldest() {
  pendingcounts& queue = run.pending;
  const pendingcount& pending = slotat(0);
  queue.first = (queue.first + 1) & (pendingcounts::depth - 1);
  --queue.size;
  if (pending.byname) {
    creditimport({pending.name, pending.namelength}, pending.count, pending.countfits);
  } else {
    creditexport(pending.entry, pending.number, pending.count, pending.countfits);
  }
}

// A place for the next count, after crediting the oldest when all are
// taken; the count half the queue older starts on its second fetch.
pendingcount& newpending(const numtext& count) {
  pendingcounts& queue = run.pending;
  if (queue.size == pendingcounts::depth) creditoldest();
  constexpr std::size_t half = pendingcounts::depth / 2;
  if (queue.size >= half) {
    const pendingcount& older = slotat(queue.size - half);
    if (older.byname) prefetchnamed(older.slot);
  }
  pendingcount& pending = slotat(queue.size);
  ++queue.size;
  pending.count = count.value;
  pending.countfits = count.fits;
  return pending;
}

}  // namespace

void startcredits() {
  run.pending = {};
  run.pending.late = static_cast<std::size_t>(run.table.count) >= run.latefrom;
}

void countexport(const numtext& count, const numtext& number) {
  if (!number.fits) {  // no conference has it: printed as the log holds it
    creditpending();
    console::out("Couldn't locate conference " + numbertext(number) + "\n");
    return;
  }
  confrec* const entry = findbynumber(number.value);
  if (!run.pending.late) {
    creditexport(entry, number.value, count.value, count.fits);
    return;
  }
  pendingcount& pending = newpending(count);
  pending.byname = false;
  pending.entry = entry;
  pending.number = number.value;
  prefetchentry(entry);
}

void countimport(const numtext& count, std::string_view name) {
  if (!run.pending.late) {
    creditimport(name, count.value, count.fits);
    return;
  }
  pendingcount& pending = newpending(count);
  pending.byname = true;
  pending.slot = prefetchname(name);
  pending.namelength = static_cast<std::uint8_t>(name.size());
  std::memcpy(pending.name, name.data(), name.size());
}

void creditpending() {
  while (run.pending.size > 0) creditoldest();
}
