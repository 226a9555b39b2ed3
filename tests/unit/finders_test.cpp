// The indexed finders against the plain searches from the first entry, on
// random tables full of the cases that make first-match rules hard:
// duplicate numbers and names, names that are prefixes of others, "I-"
// names, names that fill all 39 columns, bytes above 127.
#include "report/finders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string randomname(std::mt19937& rng) {
  static const std::vector<std::string> stems = {"Test", "Testing", "Ham Radio", "I-Test", "I-", "Book", "T", ""};
  std::string name = stems[rng() % stems.size()];
  // Often nothing more, so names repeat; sometimes up to the full 39 columns.
  const std::size_t extra = rng() % 4 == 0 ? 39 : rng() % 4;
  // Bytes above 127 too: names sort as unsigned bytes.
  for (std::size_t i = 0; i < extra && name.size() < namewidth; ++i) name.push_back("ab t-IX\xe9"[rng() % 8]);
  return name;
}

void filltable(std::mt19937& rng, std::size_t count) {
  run.table = conftable{};
  run.table.entries = std::make_unique<confrec[]>(count);
  run.table.count = static_cast<std::int16_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    confrec& e = run.table.entries[i];
    e.number = static_cast<std::int32_t>(rng() % 40);
    std::string name = randomname(rng);
    name.resize(namewidth, ' ');
    std::memcpy(e.confname, name.data(), namewidth);
    std::memcpy(e.newsgroup, name.data(), namewidth);
  }
  indextable();
}

TEST(Finders, IndexedAgreeWithPlainSearches) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    filltable(rng, 1 + rng() % (round % 10 == 0 ? 2000 : 40));
    for (int q = 0; q < 200; ++q) {
      std::string name = randomname(rng);
      if (rng() % 3 == 0) name = "I-" + name;
      if (rng() % 4 == 0) name.append(rng() % 3, ' ');
      if (rng() % 10 != 0) name.push_back(rng() % 8 == 0 ? 'x' : '\n');
      ASSERT_EQ(findbyname(name), findbynamelinear(name)) << '"' << name << '"';
      const std::int64_t number = static_cast<std::int64_t>(rng() % 50) - 5 + (rng() % 20 == 0 ? 65536 : 0);
      ASSERT_EQ(findbynumber(number), findbynumberlinear(number)) << number;
    }
  }
  run.table = conftable{};
}

// Names of one length: now and then two of them share the bits of their
// hash that the name index keeps, so only comparing the names themselves
// tells them apart.  Half a million names that no entry begins with make
// such a meeting all but certain.
TEST(Finders, NamesOfOneLengthAreTold) {
  constexpr std::size_t count = 8000;
  run.table = conftable{};
  run.table.entries = std::make_unique<confrec[]>(count);
  run.table.count = static_cast<std::int16_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "Group " + std::to_string(100000 + i);
    name.resize(namewidth, ' ');
    std::memcpy(run.table.entries[i].confname, name.data(), namewidth);
  }
  indextable();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string line = "Group " + std::to_string(100000 + i) + "\n";
    ASSERT_EQ(findbyname(line), &run.table.entries[i]) << line;
  }
  for (std::size_t i = 0; i < 500000; ++i) {
    const std::string line = "Lack" + std::to_string(10000000 + i) + "\n";
    ASSERT_EQ(findbyname(line), nullptr) << line;
  }
  run.table = conftable{};
}

}  // namespace
