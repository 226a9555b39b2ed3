// The argument comparison and sort, and the text-to-integer conversion.
#include "report/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/numtext.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the table can pin down the order without fixing
// how large a difference arg_compare returns: for -37 it gives 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(ArgCompare, Table) {
  const struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"-c", "-e1", -1},
      {"-e1", "-sv", -1},
      {"-e5", "-E5", 0},  // case-blind
      {"-P", "-p", 0},
      {"-e12", "-e5", -1},
      {"-p", "-p1", -1},  // a prefix sorts first
      {"", "", 0},
      {"", "-", -1},
      {"/e5", "-e5", 1},  // "/" is 0x2F, "-" is 0x2D
      {"-[", "-A", -1},   // A folds to a (0x61), after "[" (0x5B)
      {"-_", "-Z", -1},
      {"-z", "-A", 1},
      {"-\x80", "-z", 1},      // bytes compare unsigned
      {"-\xC4", "-\xE4", -1},  // only A-Z are folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(arg_compare(c.a, c.b)), c.want) << c.a << " / " << c.b;
    // The swapped call must give the opposite sign, and a row that wants 0 must give 0 both ways.
    // A sort built on a comparison that broke this would have no defined order.
    EXPECT_EQ(sign(arg_compare(c.b, c.a)), -c.want) << c.b << " / " << c.a;
  }
}

// Arguments that differ only in case compare equal, so their spelling shows whether the sort is
// stable: "-E5", "-e5", "-E5" must come out in just that sequence, ahead of "-x" and "-X".
TEST(SortArgs, OrderAndStability) {
  const struct {
    std::vector<std::string> given, want;
  } cases[] = {
      {{"-sv", "-c", "-e1"}, {"-c", "-e1", "-sv"}},
      {{"/e5", "-e5"}, {"-e5", "/e5"}},
      {{"-e5", "-e12"}, {"-e12", "-e5"}},
      {{"-p", "-P"}, {"-p", "-P"}},  // equals keep their command-line order
      {{"-P", "-p"}, {"-P", "-p"}},
      {{"-z", "-p"}, {"-p", "-z"}},
      {{"-sA", "-e1", "-Sa", "-sa", "-SA", "-c"}, {"-c", "-e1", "-sA", "-Sa", "-sa", "-SA"}},
      {{"-E5", "-x", "-e5", "-X", "-E5"}, {"-E5", "-e5", "-E5", "-x", "-X"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The views point into the strings of c.given, which outlive them; sorting reorders the views
    // and leaves the table's text alone.
    std::vector<std::string_view> args(c.given.begin(), c.given.end());
    sort_args(args);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), c.want);
  }
}

// A value out of range is held at the nearer end of the 64-bit range with fits false. Text without
// a number gives 0 with fits still true, so has_digits is what tells it from a real zero.
TEST(ReadNumber, Table) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string text;
    std::int64_t value;
    bool has_digits, fits;
    // The digits as written, without the sign but with leading zeros.
    std::string digits;
    // Index just past the last digit, blanks and sign included: in " \t -7\n" three blanks, the
    // sign and one digit make 5. Without digits it is 0, even if blanks or a sign came first.
    std::size_t end;
  } cases[] = {
      {"", 0, false, true, "", 0},
      {"12", 12, true, true, "12", 2},
      {"12x", 12, true, true, "12", 2},
      {" \t -7\n", -7, true, true, "7", 5},
      {"+7", 7, true, true, "7", 2},
      {"\t\t+0012 5", 12, true, true, "0012", 7},
      {"-", 0, false, true, "", 0},
      {"- 5", 0, false, true, "", 0},  // no blank between sign and digits
      {"+-5", 0, false, true, "", 0},
      {"\n5", 0, false, true, "", 0},  // only blanks and tabs are skipped
      {"abc", 0, false, true, "", 0},
      {"32767", 32767, true, true, "32767", 5},
      {"9223372036854775807", max, true, true, "9223372036854775807", 19},
      {"9223372036854775808", max, true, false, "9223372036854775808", 19},
      {"-9223372036854775808", min, true, true, "9223372036854775808", 20},
      {"-9223372036854775809", min, true, false, "9223372036854775809", 20},
      {"18446744073709551628", max, true, false, "18446744073709551628", 20},  // 2^64 + 12
      {"000000000000000000000000000001", 1, true, true, "000000000000000000000000000001", 30},
      {"-99999999999999999999999999", min, true, false, "99999999999999999999999999", 27},
  };
  for (const auto& c : cases) {
    const num_text n = read_number(c.text);
    EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(n.has_digits, c.has_digits) << '"' << c.text << '"';
    EXPECT_EQ(n.fits, c.fits) << '"' << c.text << '"';
    EXPECT_EQ(n.digits, c.digits) << '"' << c.text << '"';
    EXPECT_EQ(n.end, c.end) << '"' << c.text << '"';
    // The short form must agree on every row, the clamped ones included.
    EXPECT_EQ(text_to_int(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
