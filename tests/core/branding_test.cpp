/*
 * Pins how HexToColor reads RRGGBB hex text into a colour value, including text that is too long,
 * too short or not hex.
 */
#include "app/core/branding.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(HexToColorTest, ReadsRrGgBbIntoTheColourValue) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // The byte pairs come out reversed: "123456" puts 0x12 in the low byte, giving 0x563412.
  const Case cases[] = {{"ff0000", 0x0000FF},
                        {"00ff00", 0x00FF00},
                        {"0000ff", 0xFF0000},
                        {"fffffff", 0xFFFFFF},
                        {"123456", 0x563412},
                        {"fff", 0x0FFF},
                        {"", 0},
                        {"zz0000", 0},
                        {"12 456", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::HexToColor(c.text), c.value) << c.text;
  }
}

}  // namespace
