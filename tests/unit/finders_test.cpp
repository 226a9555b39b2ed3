// The table's finders against the plain searches from the first entry, on
// random tables full of the cases that make first-match rules hard:
// duplicate numbers and names, names that are prefixes of others, "I-"
// names, names that fill all 39 columns, bytes above 127 and below the blank.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/conftable.h"
#include "tests/support/plainfinders.h"

namespace {

std::string random_name(std::mt19937& rng) {
  static const std::vector<std::string> stems = {"Test", "Testing", "Ham Radio", "I-Test", "I-", "Book", "T", ""};
  std::string name = stems[rng() % stems.size()];
  // Often nothing more, so names repeat; sometimes up to the full 39 columns.
  const std::size_t extra = rng() % 4 == 0 ? 39 : rng() % 4;
  // Bytes above 127 too: names sort as unsigned bytes; and a byte below the
  // blank, so that a name's longer relatives sort on both sides of it.
  constexpr std::string_view alphabet = "ab t-IX\xe9\x01";
  for (std::size_t i = 0; i < extra && name.size() < name_width; ++i) name.push_back(alphabet[rng() % alphabet.size()]);
  return name;
}

conf_table random_table(std::mt19937& rng, std::size_t count) {
  std::vector<conf_rec> entries(count);
  for (conf_rec& e : entries) {
    e.number = static_cast<std::int32_t>(rng() % 40);
    std::string name = random_name(rng);
    name.resize(name_width, ' ');
    std::memcpy(e.conf_name, name.data(), name_width);
    std::memcpy(e.newsgroup, name.data(), name_width);
  }
  return conf_table(std::move(entries));
}

// Names repeat among the lookups, so that answers already given are asked
// for again; halfway through, the table moves to another object, which
// answers on with the same entries.
TEST(Finders, AgreeWithPlainSearches) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    conf_table first = random_table(rng, 1 + rng() % (round % 10 == 0 ? 2000 : 40));
    std::optional<conf_table> moved;
    conf_table* table = &first;
    // The names looked up together as well, a varying number at a time.
    std::vector<std::string> batch;
    const auto look_up_batch = [&table, &batch] {
      const std::vector<std::string_view> names(batch.begin(), batch.end());
      std::vector<const conf_rec*> found(names.size(), &table->entries()[0]);
      table->find_by_names(names, found);
      for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(found[i], plain::find_by_name(table->entries(), names[i])) << "together: \"" << names[i] << '"';
      }
      batch.clear();
    };
    for (int q = 0; q < 200; ++q) {
      if (q == 100) {
        look_up_batch();
        table = &moved.emplace(std::move(first));
      }
      std::string name = random_name(rng);
      if (rng() % 3 == 0) name = "I-" + name;
      if (rng() % 4 == 0) name.append(rng() % 3, ' ');
      if (rng() % 10 != 0) name.push_back(rng() % 8 == 0 ? 'x' : '\n');
      ASSERT_EQ(table->find_by_name(name), plain::find_by_name(table->entries(), name)) << '"' << name << '"';
      batch.push_back(name);
      if (rng() % 40 == 0) look_up_batch();
      const std::int64_t number = static_cast<std::int64_t>(rng() % 50) - 5 + (rng() % 20 == 0 ? 65536 : 0);
      ASSERT_EQ(table->find_by_number(number), plain::find_by_number(table->entries(), number)) << number;
    }
    look_up_batch();
  }
}

// Names of one length that differ only in their digits: each finds its own
// entry, and half a million that no entry begins with find none, so that a
// lookup that told names apart by their first bytes, a hash or an answer kept
// from an earlier lookup would show.
TEST(Finders, NamesOfOneLengthAreTold) {
  constexpr std::size_t count = 8000;
  std::vector<conf_rec> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "Group " + std::to_string(100000 + i);
    name.resize(name_width, ' ');
    std::memcpy(entries[i].conf_name, name.data(), name_width);
  }
  conf_table table(std::move(entries));
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string line = "Group " + std::to_string(100000 + i) + "\n";
      ASSERT_EQ(table.find_by_name(line), &table.entries()[i]) << line;
    }
  }
  // Together, in groups that cross the finder's own, and their order kept.
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back("Group " + std::to_string(100000 + (i * 7919) % count) + "\n");
  lines.push_back("Group 1\n");
  const std::vector<std::string_view> names(lines.begin(), lines.end());
  std::vector<const conf_rec*> found(names.size());
  table.find_by_names(names, found);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(found[i], &table.entries()[(i * 7919) % count]) << lines[i];
  EXPECT_EQ(found.back(), &table.entries()[0]);  // the first entry that begins with it
  for (std::size_t i = 0; i < 500000; ++i) {
    const std::string line = "Lack" + std::to_string(10000000 + i) + "\n";
    ASSERT_EQ(table.find_by_name(line), nullptr) << line;
  }
}

}  // namespace
