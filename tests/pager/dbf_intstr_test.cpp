/*
 * Tests the integer-to-text helpers. DigitsOf32 and DigitsOf64 write only the magnitude and return
 * its length. JustifiedOf64 writes exactly `width` characters, padding on the left or keeping only
 * the rightmost characters.
 */
#include "pager/dbf_intstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pager {
namespace {

TEST(IntStrTest, DigitsHaveNoSign) {
  char out[24];
  EXPECT_EQ(std::string(out, DigitsOf32(0, out)), "0");
  EXPECT_EQ(std::string(out, DigitsOf32(-42, out)), "42");
  // The magnitude of the smallest int64 is one more than the largest int64, and it is still
  // printed in full.
  EXPECT_EQ(
      std::string(out, DigitsOf64(std::numeric_limits<int64_t>::min(), out)),
      "9223372036854775808");
}

// Text wider than the width keeps its rightmost characters: 123456 in 3 gives "456". With space
// padding, -123 keeps its sign as "-23"; with zero padding, the sign is dropped and it gives
// "123". Width 0 writes nothing.
TEST(IntStrTest, JustifiedTextIsExactlyTheWidth) {
  struct Case {
    int64_t value;
    int width;
    char pad;
    const char* text;
  } cases[] = {
      {42, 5, ' ', "   42"},
      {-42, 5, ' ', "  -42"},
      {-42, 5, '0', "-0042"},
      {123456, 3, ' ', "456"},
      {-123, 3, ' ', "-23"},
      {-123, 3, '0', "123"},  // the sign is lost
      {0, 2, '0', "00"},
      {7, 0, ' ', ""},
      {std::numeric_limits<int64_t>::min(), 20, ' ', "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[32];
    int n = JustifiedOf64(c.value, c.width, c.pad, out);
    EXPECT_EQ(std::string(out, n), c.text);
  }
}

}  // namespace
}  // namespace pager
