// The TZ rule engine: named rules at their changes, spellings of one rule,
// strings that are no rule, and random rules against glibc's own reading.
#include "history/tzrule.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// gtest's words for a local time in a failure.
void PrintTo(const local_info& info, std::ostream* out) {
  *out << info.east << " s east" << (info.daylight ? ", daylight" : ", standard");
}

namespace {

using namespace std::chrono;

constexpr std::int64_t hour = 3600;

std::int64_t utc(sys_seconds instant) { return instant.time_since_epoch().count(); }

std::optional<tz_rule> parsed(std::string_view text) {
  auto rule = parse_tz_rule(text);
  EXPECT_TRUE(rule) << text;
  return rule;
}

TEST(TzRule, NamedRulesAtTheirChanges) {
  const struct {
    const char* rule;
    sys_seconds at;     // a change, or any instant for a rule without one
    local_info before;  // the second before
    local_info after;   // from that second on
  } cases[] = {
      {"EST5EDT,M4.1.0,M10.5.0", sys_days{2006y / April / 2} + 7h, {-5 * hour, false}, {-4 * hour, true}},
      {"EST5EDT,M4.1.0,M10.5.0", sys_days{2006y / October / 29} + 6h, {-4 * hour, true}, {-5 * hour, false}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2030y / March / 31} + 1h, {hour, false}, {2 * hour, true}},
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2030y / October / 27} + 1h, {2 * hour, true}, {hour, false}},
      {"<+0330>-3:30", sys_days{2030y / June / 1}, {12600, false}, {12600, false}},
      {"UTC0", sys_days{2030y / June / 1}, {0, false}, {0, false}},
      // Southern: daylight time over the new year, the end before the start.
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", sys_days{2030y / April / 6} + 14h, {13 * hour, true}, {12 * hour, false}},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", sys_days{2030y / September / 28} + 14h, {12 * hour, false}, {13 * hour, true}},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", sys_days{2031y / January / 1}, {13 * hour, true}, {13 * hour, true}},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", sys_days{2030y / April / 6} + 16h, {11 * hour, true}, {10 * hour, false}},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", sys_days{2030y / October / 5} + 16h, {10 * hour, false}, {11 * hour, true}},
      // Jn never counts 29 February, n does.
      {"XXX3YYY,J60,J300", sys_days{2032y / March / 1} + 5h, {-3 * hour, false}, {-2 * hour, true}},
      {"XXX3YYY,59,300", sys_days{2032y / February / 29} + 5h, {-3 * hour, false}, {-2 * hour, true}},
      {"XXX3YYY,59,300", sys_days{2031y / March / 1} + 5h, {-3 * hour, false}, {-2 * hour, true}},
      // An end at the same instant as the start: no daylight time at all.
      {"ABC0DEF,J100/1,J100", sys_days{2030y / July / 1}, {0, false}, {0, false}},
      // A daylight name alone takes the US changes.
      {"EST5EDT", sys_days{2030y / March / 10} + 7h, {-5 * hour, false}, {-4 * hour, true}},
      {"EST5EDT", sys_days{2030y / November / 3} + 6h, {-4 * hour, true}, {-5 * hour, false}},
      // Negative times: the changes fall on the day before, local time.
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", sys_days{2030y / March / 31} + 1h, {-3 * hour, false}, {-2 * hour, true}},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", sys_days{2030y / October / 27} + 1h, {-2 * hour, true}, {-3 * hour, false}},
      // Day 365 of a common year is 1 January of the next, 06:00 UTC; glibc
      // reckons by the UTC year, whose own start has not come by then.
      {"EST5EDT,0,365", sys_days{2031y / January / 1}, {-4 * hour, true}, {-5 * hour, false}},
  };
  for (const auto& c : cases) {
    const auto rule = parsed(c.rule);
    if (!rule) continue;
    EXPECT_EQ(local_at(*rule, utc(c.at) - 1), c.before) << c.rule << " at " << utc(c.at);
    EXPECT_EQ(local_at(*rule, utc(c.at)), c.after) << c.rule << " at " << utc(c.at);
  }
}

TEST(TzRule, ChangesOfAYear) {
  const struct {
    const char* rule;
    int year;
    std::optional<tz_changes> want;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2030,
       tz_changes{utc(sys_days{2030y / March / 31} + 1h), utc(sys_days{2030y / October / 27} + 1h)}},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 2030,
       tz_changes{utc(sys_days{2030y / September / 28} + 14h), utc(sys_days{2030y / April / 6} + 14h)}},
      {"EST5EDT,M3.2.0/-167,M11.1.0/167", 2106,
       tz_changes{utc(sys_days{2106y / March / Sunday[2]} + 5h - 167h),
                  utc(sys_days{2106y / November / Sunday[1]} + 4h + 167h)}},
      {"UTC0", 2030, std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 40000, std::nullopt},
  };
  for (const auto& c : cases) {
    if (const auto rule = parsed(c.rule)) {
      EXPECT_EQ(changes_in(*rule, c.year), c.want) << c.rule << " in " << c.year;
    }
  }
}

TEST(TzRule, ReadsAnyInstant) {
  const auto rule = parsed("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rule);
  // Each year's change at 01:00 UTC on the last Sunday of March, far from
  // the years that the programs see.
  for (const year y : {1583y, 1969y, 2369y, 2370y, 9999y}) {
    const std::int64_t change = utc(sys_days{y / March / Sunday[last]} + 1h);
    EXPECT_EQ(local_at(*rule, change - 1), (local_info{hour, false})) << static_cast<int>(y);
    EXPECT_EQ(local_at(*rule, change), (local_info{2 * hour, true})) << static_cast<int>(y);
  }
  for (const std::int64_t instant :
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const local_info local = local_at(*rule, instant);
    EXPECT_EQ(local.east, local.daylight ? 2 * hour : hour) << instant;
  }
}

TEST(TzRule, SpellingsOfOneRule) {
  const struct {
    const char* text;
    const char* same;
  } cases[] = {
      {"EST5EDT", "EST+5EDT4,M3.2.0/2,M11.1.0/02:00:00"},
      {"<EST>5<EDT>,M3.2.0,M11.1.0", "EST5EDT"},
      {"EST5:5", "EST05:05:00"},
      {"EST5EDT,M3.2.0/-0,M11.1.0/+1:2:3", "EST5EDT,M3.2.0/0,M11.1.0/01:02:03"},
  };
  for (const auto& c : cases) {
    if (const auto rule = parsed(c.text)) {
      EXPECT_EQ(rule, parse_tz_rule(c.same)) << c.text << " and " << c.same;
    }
  }
}

// glibc takes some of these all the same: it cuts an offset's hours down to
// 24 and its minutes to 59, reads any number of digits, lends a lone change
// the US end, and makes up changes for a damaged rule.
TEST(TzRule, RefusesWhatIsNoRule) {
  const std::string_view cases[] = {
      // File names, or names without an offset.
      "", ":", ":EST5EDT", ":/etc/localtime", "UTC", "EST", "America/New_York",
      // Names: too short, unclosed, outside the letters or the quoted set.
      "ES5", "<AB>5", "<A B>5", "<ABC5", "\u00c4BC5", " EST5", "EST5ED",
      // Offsets.
      "EST+", "EST005", "EST25", "EST5:60", "EST5:00:60", "EST5:", "EST5EDT25",
      // Anything left over.
      "EST5 ", std::string_view("EST5\0EDT", 8), "EST5EDT,", "EST5EDT,M3.2.0,M11.1.0,", "EST5EDT,M3.2.0,M11.1.0x",
      // A lone or empty change.
      "EST5EDT,M3.2.0", "EST5EDT,M3.2.0,", "EST5EDT,,M11.1.0", "EST5EDT,M3.2.0/,M11.1.0",
      // Change times.
      "EST5EDT,M3.2.0/168,M11.1.0", "EST5EDT,M3.2.0/-168,M11.1.0", "EST5EDT,M3.2.0/2:60,M11.1.0",
      // Days of change.
      "EST5EDT,M3.2,M11.1.0", "EST5EDT,M0.2.0,M11.1.0", "EST5EDT,M13.2.0,M11.1.0", "EST5EDT,M3.0.0,M11.1.0",
      "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0", "EST5EDT,M3.02.0,M11.1.0", "EST5EDT,m3.2.0,m11.1.0",
      "EST5EDT,J0,J300", "EST5EDT,J366,J300", "EST5EDT,366,100", "EST5EDT,j60,j100"};
  for (const std::string_view text : cases) EXPECT_FALSE(parse_tz_rule(text)) << '"' << text << '"';
}

#if defined(__GLIBC__)

// glibc's own reading of a rule, as on a machine without a zone database:
// TZDIR names a directory that cannot be (it is under a file), so that
// neither a zone file of the rule's name nor posixrules, which lends a
// daylight name alone the US's changes since 1970, comes into it.  TZ and
// TZDIR are restored after, for the other tests.
class glibc_zone {
 public:
  glibc_zone() : saved_tz(saved("TZ")), saved_dir(saved("TZDIR")) {
    ::setenv("TZDIR", "/dev/null/none", 1);
    use("UTC0");  // so that no rule read from a file before is kept for its name
  }
  ~glibc_zone() {
    restore("TZ", saved_tz);
    restore("TZDIR", saved_dir);
    ::tzset();
  }
  glibc_zone(const glibc_zone&) = delete;
  glibc_zone& operator=(const glibc_zone&) = delete;

  void use(const std::string& rule) const {
    ::setenv("TZ", rule.c_str(), 1);
    ::tzset();
  }
  std::optional<local_info> at(std::int64_t utc_seconds) const {
    const std::time_t instant = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    if (::localtime_r(&instant, &local) == nullptr) return std::nullopt;
    return local_info{local.tm_gmtoff, local.tm_isdst > 0};
  }

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> saved_tz;
  std::optional<std::string> saved_dir;
};

// Not std::uniform_int_distribution, whose numbers differ from one standard
// library to another: a seed gives the same rules everywhere.
using randomness = std::mt19937_64;
constexpr randomness::result_type seed = 20240611;

std::int64_t pick(randomness& random, std::int64_t lowest, std::int64_t highest) {
  return lowest + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(highest - lowest + 1));
}

// A third of the time one of the values where faults gather.
std::int64_t pick_or_edge(randomness& random, std::int64_t lowest, std::int64_t highest,
                          std::initializer_list<std::int64_t> edges) {
  if (pick(random, 0, 2) > 0) return pick(random, lowest, highest);
  return edges.begin()[pick(random, 0, static_cast<std::int64_t>(edges.size()) - 1)];
}

char pick_char(randomness& random, std::string_view from) {
  return from[static_cast<std::size_t>(pick(random, 0, static_cast<std::int64_t>(from.size()) - 1))];
}

std::string random_name(randomness& random) {
  const bool quoted = pick(random, 0, 3) == 0;
  const std::string_view from = quoted ? "+-0123456789ABCxyz" : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string name;
  for (std::int64_t length = pick(random, 3, 6); length > 0; --length) name += pick_char(random, from);
  return quoted ? "<" + name + ">" : name;
}

std::string two_digits(std::int64_t value) {
  std::string text = std::to_string(value);
  if (value < 10) text.insert(0, 1, '0');
  return text;
}

// [+|-]h[:mm[:ss]], the hours up to max_hours, the minutes often on the half
// or quarter hour, now and then written with one digit.
std::string random_clock(randomness& random, std::int64_t max_hours) {
  std::string text = std::array{"", "+", "-"}[static_cast<std::size_t>(pick(random, 0, 2))];
  const std::int64_t hours = pick_or_edge(random, 0, max_hours, {0, 1, max_hours});
  text += pick(random, 0, 3) == 0 ? two_digits(hours) : std::to_string(hours);
  const std::int64_t fields = pick(random, 0, 2);
  if (fields >= 1) {
    const std::int64_t minutes = pick_or_edge(random, 0, 59, {0, 30, 45, 59});
    text += ':';
    text += pick(random, 0, 3) == 0 ? std::to_string(minutes) : two_digits(minutes);
  }
  if (fields == 2) {
    text += ':';
    text += two_digits(pick_or_edge(random, 0, 59, {0, 59}));
  }
  return text;
}

std::string random_day(randomness& random) {
  switch (pick(random, 0, 2)) {
    case 0: return std::string("J").append(std::to_string(pick_or_edge(random, 1, 365, {1, 59, 60, 365})));
    case 1: return std::to_string(pick_or_edge(random, 0, 365, {0, 59, 60, 364, 365}));
    default:
      return std::string("M")
          .append(std::to_string(pick(random, 1, 12)))
          .append(".")
          .append(std::to_string(pick_or_edge(random, 1, 5, {1, 5})))
          .append(".")
          .append(std::to_string(pick(random, 0, 6)));
  }
}

std::string random_change(randomness& random) {
  std::string text = random_day(random);
  if (pick(random, 0, 1) == 0) text.append("/").append(random_clock(random, 167));
  return text;
}

// Every form of the grammar: without daylight time a sixth of the time, a
// daylight name alone (the US changes) a sixth of the rest.
std::string random_rule(randomness& random) {
  std::string rule = random_name(random) + random_clock(random, 24);
  if (pick(random, 0, 5) == 0) return rule;
  rule += random_name(random);
  if (pick(random, 0, 1) == 0) rule += random_clock(random, 24);
  if (pick(random, 0, 5) == 0) return rule;
  return rule + "," + random_change(random) + "," + random_change(random);
}

// Random instants of 1970..2106, and around the changes and the new year of
// some of its years: an hour and a second either side, and the change.
std::vector<std::int64_t> instants_for(const tz_rule& rule, randomness& random) {
  constexpr int random_instants = 8;
  constexpr int years_around = 2;
  constexpr year first_year = 1970y;
  constexpr year last_year = 2106y;
  std::vector<std::int64_t> instants;
  for (int n = 0; n < random_instants; ++n) {
    instants.push_back(pick(random, utc(sys_days{first_year / January / 1}), utc(sys_days{last_year / December / 31})));
  }
  for (int n = 0; n < years_around; ++n) {
    const int y = static_cast<int>(pick(random, static_cast<int>(first_year), static_cast<int>(last_year)));
    std::vector<std::int64_t> around = {utc(sys_days{year{y} / January / 1})};
    if (const auto changes = changes_in(rule, y)) around.insert(around.end(), {changes->start, changes->end});
    for (const std::int64_t at : around) {
      for (const std::int64_t step : {-hour - 1, -hour, -std::int64_t{1}, std::int64_t{0}, std::int64_t{1}, hour}) {
        // glibc has no daylight time before 1970, where the engine goes on.
        if (at + step >= 0) instants.push_back(at + step);
      }
    }
  }
  return instants;
}

// Compares the engine with glibc over a rule's instants; false after the
// first difference, which is reported.
bool agrees_with_glibc(const glibc_zone& zone, const std::string& text, const tz_rule& rule, randomness& random) {
  zone.use(text);
  for (const std::int64_t instant : instants_for(rule, random)) {
    const std::optional<local_info> want = zone.at(instant);
    if (want != local_at(rule, instant)) {
      ADD_FAILURE() << '"' << text << "\" at " << instant << ": engine "
                    << testing::PrintToString(local_at(rule, instant)) << ", glibc "
                    << (want ? testing::PrintToString(*want) : "none");
      return false;
    }
  }
  return true;
}

constexpr int faults_shown = 10;

TEST(TzRule, NamedRulesAgreeWithGlibc) {
  const glibc_zone zone;
  randomness random(seed);
  for (const char* text :
       {"EST5EDT,M4.1.0,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30", "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3", "XXX3YYY,J60,J300", "XXX3YYY,59,300", "UTC0", "ABC5DEF", "EST5EDT,0,365",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "EST24:59:59", "<+14>-14<+1459>-14:59:59,J1/-167,J365/167",
        "<-24>24<+24>-24,M1.1.0/0,M12.5.6/167", "ABC0DEF0,J100,J100", "ABC0DEF,J100/1,J100",
        "ABC-12DEF,J300,J365/25"}) {
    const auto rule = parsed(text);
    if (rule) agrees_with_glibc(zone, text, *rule, random);
  }
}

TEST(TzRule, RandomRulesAgreeWithGlibc) {
  constexpr int rules = 2000;
  const glibc_zone zone;
  randomness random(seed);
  int faults = 0;
  for (int n = 0; n < rules && faults < faults_shown; ++n) {
    const std::string text = random_rule(random);
    const auto rule = parsed(text);
    if (!rule || !agrees_with_glibc(zone, text, *rule, random)) ++faults;
  }
}

// One character taken out, put in or changed.
std::string mutated(std::string text, randomness& random) {
  static constexpr char characters[] = "AMJZ<>+-:,./0123456789 \0\xff";
  constexpr std::string_view alphabet(characters, sizeof characters - 1);
  const auto at = static_cast<std::size_t>(pick(random, 0, static_cast<std::int64_t>(text.size())));
  switch (pick(random, 0, 2)) {
    case 0:
      if (at < text.size()) text.erase(at, 1);
      break;
    case 1: text.insert(at, 1, pick_char(random, alphabet)); break;
    default:
      if (at < text.size()) text[at] = pick_char(random, alphabet);
  }
  return text;
}

// Whatever a damaged rule string the engine still takes, glibc reads the
// same way; the rest it refuses without harm.
TEST(TzRule, DamagedRulesItTakesAgreeWithGlibc) {
  constexpr int strings = 2000;
  const glibc_zone zone;
  randomness random(seed + 1);
  int faults = 0;
  for (int n = 0; n < strings && faults < faults_shown; ++n) {
    std::string text = random_rule(random);
    for (std::int64_t damage = pick(random, 1, 3); damage > 0; --damage) text = mutated(text, random);
    const auto rule = parse_tz_rule(text);
    if (rule && !agrees_with_glibc(zone, text, *rule, random)) ++faults;
  }
}

#else

// Shown as skipped, so that a build without glibc does not pass them quietly.
TEST(TzRule, NamedRulesAgreeWithGlibc) { GTEST_SKIP() << "no glibc to compare with"; }
TEST(TzRule, RandomRulesAgreeWithGlibc) { GTEST_SKIP() << "no glibc to compare with"; }
TEST(TzRule, DamagedRulesItTakesAgreeWithGlibc) { GTEST_SKIP() << "no glibc to compare with"; }

#endif

}  // namespace
