// Checks of a loaded conference table and of its finders, shared by the
// targets that load one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzzsupport.h"
#include "report/conftable.h"
#include "tests/support/plainfinders.h"

namespace fuzz {

// A name field of a loaded entry: exactly 39 characters, then the terminator.
inline bool wholefield(const char (&field)[namewidth + 1]) {
  return field[namewidth] == '\0' && std::string_view(field, namewidth).find('\0') == std::string_view::npos;
}

// What every entry of a freshly loaded table holds.
inline void checkentry(const confrec& entry) {
  FUZZ_CHECK(entry.number >= 0 && entry.number <= 32767);
  FUZZ_CHECK(entry.exported == 0 && entry.imported == 0);
  FUZZ_CHECK(wholefield(entry.newsgroup));
  FUZZ_CHECK(wholefield(entry.confname));
}

inline void checktable(const conftable& table) {
  FUZZ_CHECK(!table.entries().empty());
  for (const confrec& entry : table.entries()) checkentry(entry);
}

// Lookups around what the table holds: each entry's number and its
// neighbours, and prefixes of each conference name, cut at several lengths,
// with and without "I-", and one byte beyond them in either direction.
// `extra` is looked up too, as a name and each of its bytes as a number.
// All of it twice: the second time the names found are answered from
// what the table kept of the first.
inline void checkfinders(conftable& table, std::string_view extra) {
  constexpr std::size_t checked = 64;  // enough entries to find a fault
  const auto samenumber = [&table](std::int64_t number) {
    FUZZ_CHECK(table.findbynumber(number) == plain::findbynumber(table.entries(), number));
  };
  const auto samename = [&table](std::string_view name) {
    FUZZ_CHECK(table.findbyname(name) == plain::findbyname(table.entries(), name));
  };
  const auto all = table.entries();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < all.size() && i < checked; ++i) {
      const std::int64_t number = all[i].number;
      for (std::int64_t n : {number, number - 1, number + 1, number + 65536, number - 65536}) samenumber(n);
      const std::string name(all[i].confname, namewidth);
      const std::size_t trimmed = name.find_last_not_of(' ') + 1;
      for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, trimmed, namewidth - 1, namewidth}) {
        if (k > namewidth) continue;
        std::string prefix = name.substr(0, k);
        samename(prefix + "\n");
        samename("I-" + prefix + "\n");
        samename(prefix);  // the last character is taken for the line end
        samename(prefix + "x\n");
        if (!prefix.empty()) {
          prefix.back() = static_cast<char>(prefix.back() + 1);
          samename(prefix + "\n");
          prefix.back() = static_cast<char>(prefix.back() - 2);
          samename(prefix + "\n");
        }
      }
    }
    for (std::int64_t n : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{32767}, std::int64_t{32768}}) samenumber(n);
    for (char c : extra.substr(0, checked)) samenumber(static_cast<unsigned char>(c));
    samename("");
    samename("\n");
    samename("I-");
    samename("I-\n");
    samename(extra);
  }
}

}  // namespace fuzz
