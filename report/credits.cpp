#include "report/credits.h"

#include <cstring>
#include <limits>
#include <span>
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

void creditexport(std::int64_t number, std::int64_t count, bool fits) {
  if (confrec* entry = findbynumber(number)) {
    credit(entry->exported, count, fits);
  } else {
    console::out("Couldn't locate conference " + std::to_string(number) + "\n");
  }
}

void creditimport(std::string_view name, const namekey& key, std::int64_t count, bool fits) {
  if (confrec* entry = findbykey(name, key)) {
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

// A place for the next count; the counts waiting are credited first when
// every place is taken.
pendingcount& newpending(const numtext& count) {
  pendingcounts& batch = run.pending;
  if (batch.size == pendingcounts::capacity) creditpending();
  pendingcount& pending = batch.counts[batch.size++];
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
  if (!run.pending.late) {
    creditexport(number.value, count.value, count.fits);
    return;
  }
  pendingcount& pending = newpending(count);
  pending.byname = false;
  pending.number = number.value;
  prefetchnumber(number.value);
}

void countimport(const numtext& count, std::string_view name) {
  const namekey key = keyof(name);
  if (!run.pending.late) {
    creditimport(name, key, count.value, count.fits);
    return;
  }
  pendingcount& pending = newpending(count);
  pending.byname = true;
  pending.key = key;
  pending.namelength = static_cast<std::uint8_t>(name.size());
  std::memcpy(pending.name, name.data(), name.size());
  prefetchname(key);
}

// A lookup reads memory in two steps, the second depending on the first:
// every count of the batch took the first as it came in, all take the
// second before any is credited, so that the fetches of a step overlap.
void creditpending() {
  pendingcounts& batch = run.pending;
  const std::span<const pendingcount> counts(batch.counts, batch.size);
  for (const pendingcount& pending : counts) {
    if (pending.byname) {
      prefetchnamed(pending.key);
    } else {
      prefetchnumbered(pending.number);
    }
  }
  for (const pendingcount& pending : counts) {
    if (pending.byname) {
      creditimport({pending.name, pending.namelength}, pending.key, pending.count, pending.countfits);
    } else {
      creditexport(pending.number, pending.count, pending.countfits);
    }
  }
  batch.size = 0;
}
