// Checks of a loaded conference table and of its finders, shared by the
// targets that load one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "report/conftable.h"
#include "tests/support/plainfinders.h"

namespace fuzz {

// A name field of a loaded entry: exactly 39 characters, then the terminator.
inline bool whole_field(const char (&field)[name_width + 1]) {
  return field[name_width] == '\0' && std::string_view(field, name_width).find('\0') == std::string_view::npos;
}

// What every entry of a freshly loaded table holds.
inline void check_entry(const conf_rec& entry) {
  FUZZ_CHECK(entry.number >= 0 && entry.number <= 32767);
  FUZZ_CHECK(entry.exported == 0 && entry.imported == 0);
  FUZZ_CHECK(whole_field(entry.newsgroup));
  FUZZ_CHECK(whole_field(entry.conf_name));
}

inline void check_table(const conf_table& table) {
  FUZZ_CHECK(!table.entries().empty());
  for (const conf_rec& entry : table.entries()) check_entry(entry);
}

// Lookups around what the table holds: each entry's number and its
// neighbours, and prefixes of each conference name, cut at several lengths,
// with and without "I-", and one byte beyond them in either direction.
// `extra` is looked up too, as a name and each of its bytes as a number.
// All of it twice: the second time the names found are answered from
// what the table kept of the first.
inline void check_finders(conf_table& table, std::string_view extra) {
  constexpr std::size_t checked = 64;  // enough entries to find a fault
  const auto same_number = [&table](std::int64_t number) {
    FUZZ_CHECK(table.find_by_number(number) == plain::find_by_number(table.entries(), number));
  };
  // Each name is looked up together with the others as well, at the end.
  std::vector<std::string> names;
  const auto same_name = [&table, &names](std::string_view name) {
    FUZZ_CHECK(table.find_by_name(name) == plain::find_by_name(table.entries(), name));
    names.emplace_back(name);
  };
  const auto all = table.entries();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < all.size() && i < checked; ++i) {
      const std::int64_t number = all[i].number;
      for (std::int64_t n : {number, number - 1, number + 1, number + 65536, number - 65536}) same_number(n);
      const std::string name(all[i].conf_name, name_width);
      const std::size_t trimmed = name.find_last_not_of(' ') + 1;
      for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, trimmed, name_width - 1, name_width}) {
        if (k > name_width) continue;
        std::string prefix = name.substr(0, k);
        same_name(prefix + "\n");
        same_name("I-" + prefix + "\n");
        same_name(prefix);  // the last character is taken for the line end
        same_name(prefix + "x\n");
        if (!prefix.empty()) {
          prefix.back() = static_cast<char>(prefix.back() + 1);
          same_name(prefix + "\n");
          prefix.back() = static_cast<char>(prefix.back() - 2);
          same_name(prefix + "\n");
        }
      }
    }
    for (std::int64_t n : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{32767}, std::int64_t{32768}}) same_number(n);
    for (char c : extra.substr(0, checked)) same_number(static_cast<unsigned char>(c));
    same_name("");
    same_name("\n");
    same_name("I-");
    same_name("I-\n");
    same_name(extra);
  }
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<const conf_rec*> found(views.size());
  table.find_by_names(views, found);
  for (std::size_t i = 0; i < views.size(); ++i) FUZZ_CHECK(found[i] == plain::find_by_name(table.entries(), views[i]));
}

}  // namespace fuzz
