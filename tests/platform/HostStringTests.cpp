/*
 * Exercises the string classes, the list of strings and the environment lookup through their
 * public calls. Text goes in as UTF-8 bytes and is read back as a narrow C string. The tests
 * settle how null differs from empty, that copies are independent, and which number formats are
 * accepted. The last test changes the environment of its own process and removes the variable
 * again.
 */
#include <gtest/gtest.h>

#include "VyxGetEnv.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

TEST(UnicodeString, CountsCharactersNotBytes) {
  struct Case {
    const char* text;
    int characters;
  };
  const Case kCases[] = {
      {"", 0},
      {"grey", 4},
      {"caf\xC3\xA9", 4},               // é is two bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},  // two CJK characters of three bytes
      {"\xF0\x9F\x8E\xA8 art", 5},      // a four-byte emoji
  };
  for (const Case& c : kCases) EXPECT_EQ(VyxUnicodeString(c.text).GetLengthInChar(), c.characters) << c.text;
}

TEST(UnicodeString, NullStringHasNoNarrowText) {
  // A string made from null returns a null pointer yet compares equal to "", while a default-made
  // one returns "". Assigning text ends the null state.
  VyxUnicodeString null(nullptr);
  EXPECT_EQ(null.ConvertToChar(), nullptr);
  EXPECT_EQ(null.GetLengthInChar(), 0);
  EXPECT_TRUE(null == "");
  null = "path.png";
  ASSERT_NE(null.ConvertToChar(), nullptr);
  EXPECT_STREQ(null.ConvertToChar(), "path.png");
  EXPECT_STREQ(VyxUnicodeString().ConvertToChar(), "");
}

TEST(UnicodeString, ComparesAndCopiesByValue) {
  VyxUnicodeString red("red");
  VyxUnicodeString copy(red);
  // Changing the copy must leave the source alone; the append further down checks the opposite
  // direction.
  copy = "blue";
  EXPECT_TRUE(red == "red");
  EXPECT_TRUE(red != "blue");
  EXPECT_TRUE(copy != red);
  EXPECT_FALSE(copy == red);
  copy = red;
  EXPECT_TRUE(copy == red);
  red.Append(VyxUnicodeString(" wine"));
  EXPECT_STREQ(red.ConvertToChar(), "red wine");
  EXPECT_STREQ(copy.ConvertToChar(), "red");
}

TEST(UnicodeString, BuildsNumbersPrintfStyle) {
  struct IntCase {
    int value;
    const char* format;
    const char* text;
  };
  // The last case mixes zero padding with an escaped percent sign, which must not count as a
  // second conversion.
  const IntCase kInts[] = {{56, "%d", "56"}, {-3, "%i", "-3"}, {7, "%03d%%", "007%"}};
  for (const IntCase& c : kInts) {
    VyxUnicodeString s;
    EXPECT_TRUE(s.BuildFromNum(c.value, c.format)) << c.format;
    EXPECT_STREQ(s.ConvertToChar(), c.text) << c.format;
  }
  struct DoubleCase {
    double value;
    const char* text;
  };
  // With %g there are six significant digits, so 123456789 becomes 1.23457e+08 and trailing zeros
  // vanish.
  const DoubleCase kDoubles[] = {
      {0.5, "0.5"}, {0.12345679, "0.123457"}, {2e-6, "2e-06"}, {123456789.0, "1.23457e+08"}, {0.0, "0"}};
  for (const DoubleCase& c : kDoubles) {
    VyxUnicodeString s;
    EXPECT_TRUE(s.BuildFromNum(c.value, "%g"));
    EXPECT_STREQ(s.ConvertToChar(), c.text) << c.value;
  }
}

TEST(UnicodeString, RefusesFormatsThatDoNotFitTheArgument) {
  // Accepted is exactly one conversion that matches an int. A wrong type, a length modifier, a *
  // or a second %d would make printf read arguments that were not passed, and %n would write
  // through one.
  const char* kBadForInt[] = {nullptr, "", "plain", "%s", "%d %d", "%g", "%ld", "%*d", "%n"};
  for (const char* format : kBadForInt) {
    // The old text shows that a refusal also empties the string.
    VyxUnicodeString s("old");
    EXPECT_FALSE(s.BuildFromNum(1, format)) << (format ? format : "(null)");
    EXPECT_STREQ(s.ConvertToChar(), "") << (format ? format : "(null)");
  }
  VyxUnicodeString s;
  EXPECT_FALSE(s.BuildFromNum(1.5, "%d"));
  EXPECT_FALSE(s.BuildFromNum(1.5, "%s"));
  EXPECT_TRUE(s.BuildFromNum(1.5, "%.3f"));
  EXPECT_STREQ(s.ConvertToChar(), "1.500");
}

TEST(ListOfStrings, AppendsCopiesInOrder) {
  VyxListValVyxUnicodeString list;
  EXPECT_EQ(list.Size(), 0);
  VyxUnicodeString name("red");
  list.Append(name);
  // Reusing the same variable proves that the list holds its own copy of "red".
  name = "blue";
  list.Append(name);
  ASSERT_EQ(list.Size(), 2);
  EXPECT_TRUE(list[0] == "red");
  EXPECT_TRUE(list[1] == "blue");
}

TEST(NarrowString, HoldsPathsVerbatim) {
  EXPECT_STREQ(VyxString("dir with space/\xC3\xA9.png").ConvertToChar(), "dir with space/\xC3\xA9.png");
  EXPECT_STREQ(VyxString(nullptr).ConvertToChar(), "");
  EXPECT_TRUE(VyxString("PNG") == "PNG");
}

TEST(Environment, ReadsTheProcessEnvironment) {
  ASSERT_EQ(setenv("PLM_TEST_VARIABLE", "12", 1), 0);
  ASSERT_NE(VyxGetEnv("PLM_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(VyxGetEnv("PLM_TEST_VARIABLE"), "12");
  unsetenv("PLM_TEST_VARIABLE");
  // An unset variable gives null, which callers can tell apart from one set to an empty value.
  EXPECT_EQ(VyxGetEnv("PLM_TEST_VARIABLE"), nullptr);
  EXPECT_EQ(VyxGetEnv(nullptr), nullptr);
}
