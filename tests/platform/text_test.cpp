/*
 * Checks the platform text helpers against tables of cases, printing the arguments of any case
 * that fails. The rules they pin down are shared across the helpers. Positions count from 1, and 0
 * means not found. val reads a number only from the front of the text. str right-aligns a rounded
 * number in a fixed width and fills that width with asterisks when it does not fit. Plain
 * comparison only goes as far as the right-hand operand's length.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace platform;

TEST(TextTest, SubstrStartsCountsAndCuts) {
  struct Case {
    std::string text;
    long start;
    long count;
    std::string expected;
  };
  // Start 0, and any start before the text, count as 1. A negative start counts back from the end,
  // so -2 in "ABCDE" is "D". A count of zero or less gives "", and a count running past the end is
  // cut short. In "MARSEILLE 13000", position 12 is the '3', so three characters give "300".
  const std::vector<Case> cases = {
      {"ABCDE", 0, 2, "AB"},          // start 0 counts as 1
      {"ABCDE", 1, 2, "AB"},
      {"ABCDE", 2, LONG_MAX, "BCDE"},
      {"ABCDE", -2, 1, "D"},          // from the end
      {"ABCDE", -2, LONG_MAX, "DE"},
      {"ABCDE", -5, 2, "AB"},
      {"ABCDE", -9, 2, "AB"},         // before the first character counts as 1
      {"ABCDE", 5, 1, "E"},
      {"ABCDE", 6, 1, ""},            // beyond the end
      {"ABCDE", 2, 0, ""},
      {"ABCDE", 2, -1, ""},
      {"ABCDE", 4, 10, "DE"},         // count cut to what is there
      {"", 0, 1, ""},
      {"", -1, 1, ""},
      // The piece the address cleaning tests: from len - 3, three characters.
      {"MARSEILLE 13000", 12, 3, "300"},
      {"05A", 0, 3, "05A"},
      {"A1", -1, 3, "1"},
      {"X", -2, 3, "X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substr(c.text, c.start, c.count), c.expected)
        << "substr(\"" << c.text << "\", " << c.start << ", " << c.count << ")";
  }
  // Without a count, substr takes the rest of the text, so start 3 gives "CDE".
  EXPECT_EQ(substr("ABCDE", 3), "CDE");
}

TEST(TextTest, AtAndRatGivePositionsFromOne) {
  // at gives the 1-based start of the first match and rat that of the last. The blanks in "AB CD "
  // are at 3 and 6. An empty needle or one longer than the text gives 0.
  EXPECT_EQ(at(" ", "AB CD "), 3);
  EXPECT_EQ(rat(" ", "AB CD "), 6);
  EXPECT_EQ(at("NULL", "XNULLY"), 2);
  EXPECT_EQ(rat("ab", "abab"), 3);
  EXPECT_EQ(at(",", "Boston"), 0);
  EXPECT_EQ(rat(",", "Boston"), 0);
  EXPECT_EQ(at("abc", "ab"), 0);
  EXPECT_EQ(at("", "abc"), 0);
  EXPECT_EQ(rat("", "abc"), 0);
  EXPECT_EQ(at(",", ",Boston"), 1);
}

// Only the space character counts as a blank. Tab, CR, LF and byte 26 stay put, whether trim cuts
// from the right or ltrim from the left.
TEST(TextTest, TrimRemovesBlanksOnly) {
  EXPECT_EQ(trim("  a b  "), "  a b");
  EXPECT_EQ(ltrim("  a b  "), "a b  ");
  EXPECT_EQ(trim("a \t "), "a \t");
  EXPECT_EQ(ltrim(" \t a"), "\t a");
  EXPECT_EQ(trim("a\r\n "), "a\r\n");
  EXPECT_EQ(trim(std::string("a\x1a ")), "a\x1a");
  EXPECT_EQ(trim("    "), "");
  EXPECT_EQ(ltrim("    "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(TextTest, UpperAndLowerChangeOnlyAsciiLetters) {
  // The characters just outside a–z and A–Z (backtick, brace, @, bracket) check the range ends.
  // Bytes above 127 stay unchanged, whether they are alone or part of UTF-8 sequences.
  EXPECT_EQ(upper("`az{ 1a"), "`AZ{ 1A");
  EXPECT_EQ(lower("@AZ[ 1A"), "@az[ 1a");
  EXPECT_EQ(upper("stra\xc3\x9f" "e \xc3\xa9"), "STRA\xc3\x9f" "E \xc3\xa9");  // UTF-8 bytes stay
  EXPECT_EQ(lower("\xc3\x89" "COLE"), "\xc3\x89" "cole");
  EXPECT_EQ(upper("\xe0\xe9z"), "\xe0\xe9Z");  // single bytes above 127 stay
  EXPECT_EQ(lower("\xc0\xc9Z"), "\xc0\xc9z");
}

TEST(TextTest, ValReadsTheNumberTheTextBeginsWith) {
  struct Case {
    std::string text;
    double expected;
  };
  // A case that parses nothing gives 0. Blanks and tabs may come first, but a newline may not
  // ("\n7" gives 0). A sign must touch the digits ("- 3" gives 0). An exponent without digits is
  // dropped ("1e+" gives 1, "7E-x" gives 7). Underflow gives 0, and "2005-03-14" stops at the
  // dash, giving 2005.
  const std::vector<Case> cases = {
      {"1", 1},           {"0", 0},          {"-", 0},          {" 3", 3},
      {"12A", 12},        {" 12", 12},       {"n 1", 0},        {"", 0},
      {"\t 7", 7},        {"\n7", 0},        {"-2.5", -2.5},    {"+4", 4},
      {"- 3", 0},         {" 1 2", 1},       {"3.", 3},         {".5", 0.5},
      {"-.25x", -0.25},   {".", 0},          {"1e3", 1000},     {"2.5E-1", 0.25},
      {"1.5e+2x", 150},   {"1e", 1},         {"1e+", 1},        {"7E-x", 7},
      {"2005-03-14", 2005}, {"14/03/2005", 14}, {"0.1", 0.1},   {"000123", 123},
      {"1e-400", 0},      {"0.000e999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(val(c.text), c.expected) << "val(\"" << c.text << "\")";
  }
  // A negative zero comes back as positive zero.
  EXPECT_FALSE(std::signbit(val("-0.0")));
  // Overflow gives HUGE_VAL with the text's sign, also for 400 nines or a mantissa below 1 scaled
  // past the range.
  EXPECT_EQ(val("1e400"), HUGE_VAL);
  EXPECT_EQ(val("-1e400"), -HUGE_VAL);
  EXPECT_EQ(val("0.0001e320"), HUGE_VAL);
  EXPECT_EQ(val(std::string(400, '9')), HUGE_VAL);
  // Only the recognised span is read: the view may end inside a longer buffer.
  const std::string record = "2005XYZ";
  // The view covers only "20" of "2005XYZ", so val must stop at the view's end and give 20, not
  // 2005.
  EXPECT_EQ(val(std::string_view(record).substr(0, 2)), 20);
}

TEST(TextTest, StrRoundsHalfAwayAndRightAligns) {
  struct Case {
    double value;
    int width;
    int decimals;
    std::string expected;
  };
  // Values round half away from zero. 0.03125 to 4 decimals is 0.0313, padded to width 8 with two
  // blanks. 999.99995 rounds to 1000.0000, which has 9 characters for 8, so the field is eight
  // asterisks. -0.00001 rounds to zero and drops its sign. Width 0 gives "".
  const std::vector<Case> cases = {
      {0.03125, 8, 4, "  0.0313"},
      {-0.03125, 8, 4, " -0.0313"},
      {0.3, 8, 4, "  0.3000"},
      {0.123456, 8, 4, "  0.1235"},
      {0.0, 8, 4, "  0.0000"},
      {-0.00001, 8, 4, "  0.0000"},   // rounds to zero: no minus sign
      {-0.0, 8, 4, "  0.0000"},
      {-0.00005, 8, 4, " -0.0001"},
      {999.9999, 8, 4, "999.9999"},
      {999.99995, 8, 4, "********"},  // rounds up to 1000.0000, nine characters
      {1000, 8, 4, "********"},
      {-99.9999, 8, 4, "-99.9999"},
      {-100, 8, 4, "********"},
      {2.5, 5, 0, "    3"},
      {-2.5, 5, 0, "   -3"},
      {-0.4, 5, 0, "    0"},
      {0.49999, 5, 0, "    0"},
      {25, 10, 0, "        25"},
      {12345, 4, 0, "****"},
      {1.0 / 64, 10, 5, "   0.01563"},  // a field N10.5
      {1.0 / 3, 10, 5, "   0.33333"},
      {2.0 / 3, 10, 5, "   0.66667"},
      {0.33333 + 1.0 / 3, 10, 5, "   0.66666"},  // a sum that the field rounds at each addition
      {0.66666 + 1.0 / 3, 10, 5, "   0.99999"},
      {1234.5, 10, 5, "1234.50000"},
      {12345.5, 10, 5, "**********"},
      {0.05, 6, 4, "0.0500"},
      {123456789.123456789, 12, 2, "123456789.12"},
      {1e20, 25, 2, " 100000000000000000000.00"},
      {1e300, 20, 2, "********************"},
      {1.0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(c.value, c.width, c.decimals), c.expected)
        << "str(" << c.value << ", " << c.width << ", " << c.decimals << ")";
  }
  // Infinity and NaN also fill the width with asterisks.
  EXPECT_EQ(str(HUGE_VAL, 8, 4), "********");
  EXPECT_EQ(str(std::nan(""), 3, 0), "***");
  // str_whole prints the integer with no padding at all.
  EXPECT_EQ(str_whole(25), "25");
  EXPECT_EQ(str_whole(-3), "-3");
}

TEST(TextTest, StrtranReplacesLeftToRightWithoutRescanning) {
  // Matches are replaced left to right without overlap, and the search resumes after the inserted
  // text. "\r\r\r\r" holds two pairs, so it becomes "\r\r". In "x\r\r\r\ny" only the first pair
  // matches. An empty search text leaves the input unchanged.
  EXPECT_EQ(strtran("a\nb\n", "\n", "\r\n"), "a\r\nb\r\n");
  EXPECT_EQ(strtran("aaa", "aa", "b"), "ba");            // no overlaps
  EXPECT_EQ(strtran("\n", "\n", "\n\n"), "\n\n");        // inserted text not searched again
  EXPECT_EQ(strtran("\r\r\r\r", "\r\r", "\r"), "\r\r");
  EXPECT_EQ(strtran("x\r\r\r\ny", "\r\r", "\r"), "x\r\r\ny");
  EXPECT_EQ(strtran("abc", "b", ""), "ac");
  EXPECT_EQ(strtran("abc", "", "x"), "abc");
  EXPECT_EQ(strtran("a\x1a" "b", chr(26), " "), "a b");
}

TEST(TextTest, SpaceChrAndLen) {
  // space gives "" for zero or a negative count, chr gives one byte for 0 to 255, and len counts
  // NUL bytes too.
  EXPECT_EQ(space(3), "   ");
  EXPECT_EQ(space(0), "");
  EXPECT_EQ(space(-1), "");
  EXPECT_EQ(chr(0), std::string(1, '\0'));
  EXPECT_EQ(chr(26), "\x1a");
  EXPECT_EQ(chr(233), "\xe9");
  EXPECT_EQ(len(std::string(3, '\0')), 3);
}

TEST(TextTest, PlainComparisonGoesOverTheRightHandLength) {
  // plain_eq compares over the right operand's length only, so "USA" equals "US" and anything
  // equals "", but "" does not equal "US". Order is by unsigned byte value, and exact_eq also
  // needs equal lengths.
  EXPECT_TRUE(plain_eq("USA", "US"));
  EXPECT_FALSE(plain_eq("", "US"));
  EXPECT_TRUE(plain_ne("", "US"));
  EXPECT_TRUE(plain_eq("US", ""));
  EXPECT_TRUE(plain_eq("", ""));
  EXPECT_TRUE(plain_lt("", " "));
  EXPECT_FALSE(plain_lt(" ", ""));
  EXPECT_TRUE(plain_lt("US", "USA"));
  EXPECT_TRUE(plain_lt("\x1f", " "));   // a byte below 32 is below a blank
  EXPECT_TRUE(plain_gt("\xe9", "z"));   // bytes compare unsigned
  EXPECT_TRUE(plain_lt("ab", "b"));
  EXPECT_TRUE(plain_gt("abd", "abc"));
  EXPECT_TRUE(plain_eq("NLD", "NL"));
  EXPECT_FALSE(exact_eq("US", "US "));
  EXPECT_TRUE(exact_eq("US", "US"));
}

}  // namespace
