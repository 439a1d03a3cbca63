/*
 * Tests the platform date, conversion, formatting and clock helpers. A date is a day count from 30
 * December 1899, and the time of day is its fraction. A failed conversion throws EConvertError,
 * and its message quotes the rejected text. Numbers read and written with a comma for decimals and
 * a dot for thousands. SetClock swaps in a test clock, and nullptr puts the default back.
 */
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace platform {
namespace {

TEST(DateTest, DayCountsStartOn30December1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // Day 0 is 30 December, so 31 December is 1 and 1 January 1900 is 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  int y, m, d;
  // Each day, negatives included, must survive DecodeDate then EncodeDate unchanged.
  for (double day : {-693593.0, -1.0, 0.0, 59.0, 60.0, 45356.0, 2958465.0}) {
    DecodeDate(day, y, m, d);
    EXPECT_EQ(EncodeDate(y, m, d), day);
  }
  // -1.25 is day -1 (29 December 1899) plus a quarter day, not 1.25 days back to 28 December.
  DecodeDate(-1.25, y, m, d);  // the whole part counts back, time forward
  EXPECT_EQ(d, 29);
  TDateTime ignored;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, ignored));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, ignored));
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
}

TEST(DateTest, TimesRoundToTheMillisecond) {
  int h, n, s, z;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, z);
  // Packs the four parts into one number so 23:59:59.999 compares as 235959999.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 235959999);
  // A hair before midnight belongs to the next day.
  int y, m, d;
  // 45356 is 5 March 2024 (see above); the fraction rounds up to a whole day, giving the 6th.
  DecodeDate(45356.99999999999, y, m, d);
  EXPECT_EQ(d, 6);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
}

struct ConvertCase {
  const char* text;
  bool valid;
  double value;  // hours*3600+minutes*60+seconds for times
};

TEST(ConvertTest, StrToTime) {
  // The part after the seconds is read as milliseconds, so ".5" adds 5 ms: 45015 + 0.005.
  const ConvertCase cases[] = {
      {"08:00:00", true, 8 * 3600},
      {"8:5", true, 8 * 3600 + 300},
      {" 23:59:59 ", true, 86399},
      {"24:00:00", false, 0},
      {"08:60:00", false, 0},
      {"  :  :  ", false, 0},
      {"", false, 0},
      {"08:00:00x", false, 0},
      {"12:30:15.5", true, 45015.005},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime t;
    ASSERT_EQ(TryStrToTime(c.text, t), c.valid);
    if (c.valid) {
      // Days times 86400 gives seconds, the unit of value.
      EXPECT_NEAR(t * 86400, c.value, 1e-6);
    }
  }
  try {
    StrToTime("  :  :  ");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'  :  :  ' is not a valid time");
  }
}

TEST(ConvertTest, StrToDateTimeAndInt) {
  // Dates read as day/month/year.
  EXPECT_EQ(StrToDateTime("05/03/2024"), 45356);
  EXPECT_NEAR(StrToDateTime("05/03/2024 12:00:00"), 45356.5, 1e-9);
  EXPECT_NEAR(StrToDateTime("07:00:00"), 7.0 / 24, 1e-12);
  try {
    StrToDateTime("");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid date and time");
  }
  EXPECT_THROW(StrToDateTime("31/02/2024"), EConvertError);
  EXPECT_EQ(StrToInt(" 12"), 12);
  // INT32_MIN fits while 2147483648 overflows and is refused; "$" marks hexadecimal.
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt("$FF"), 255);
  for (const char* bad : {"", "12 ", "2147483648", "1a", "-"}) {
    try {
      StrToInt(bad);
      FAIL() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + bad + "' is not a valid integer value");
    }
  }
  // Only the comma is a decimal separator.
  EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
}

TEST(FormatTest, DateTimePatterns) {
  TDateTime t = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10);
  EXPECT_EQ(FormatDateTime("ddMMyy", t), "050324");
  EXPECT_EQ(FormatDateTime("yyyymmdd", t), "20240305");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", t), "05/03/2024 07:08:09");
  // "mm" right after an hour field means minutes, while standing alone it means the month.
  EXPECT_EQ(FormatDateTime("hh:mm", t), "07:08");  // minutes after an hour
  EXPECT_EQ(DateToStr(t), "05/03/2024");
  EXPECT_EQ(TimeToStr(t), "07:08:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "05/03/2024");
  EXPECT_EQ(FormatDateTime("yyyymmdd", 0), "18991230");
}

// "#" prints nothing for zero, "," groups thousands with dots, and halves round up (0.5 to 1,
// 2.675 to 2,68).
TEST(FormatTest, FloatPatterns) {
  struct {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"##,###,###", 1234, "1.234"},
      {"##,###,###", 0, ""},
      {"##,###,###", 12345678, "12.345.678"},
      {"0.00", 3.14159, "3,14"},
      {"#,##0.00", -1234.5, "-1.234,50"},
      {"0", 0.5, "1"},
      {"0.00", 2.675, "2,68"},
      {"#.##", 0.004, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text);
  }
}

TEST(FormatTest, FloatToDecimal) {
  // Digits carry no point and exponent places it: 0.12345 × 10^3, and -0.001 is 0.1 × 10^-2.
  TFloatDecimal d = FloatToDecimal(123.45);
  EXPECT_EQ(d.digits, "12345");
  EXPECT_EQ(d.exponent, 3);
  d = FloatToDecimal(-0.001);
  EXPECT_EQ(d.digits, "1");
  EXPECT_EQ(d.exponent, -2);
  EXPECT_TRUE(d.negative);
  EXPECT_EQ(FloatToDecimal(0).digits, "");
}

TEST(TextTest, TrimPadAndFormat) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(PadLeft("123", '0', 6), "000123");
  // PadLeft never cuts a longer string.
  EXPECT_EQ(PadLeft("1234567", '0', 6), "1234567");
  EXPECT_EQ(FormatText("Open: file not found: \"%s\".", {"/x/y.dbf"}),
            "Open: file not found: \"/x/y.dbf\".");
}

class FixedClock : public TClock {
 public:
  // A fixed instant at three quarters of a day, split by Date and Time below.
  TDateTime Now() const override { return 45356.75; }
};

TEST(ClockTest, InjectedClock) {
  FixedClock fixed;
  SetClock(&fixed);
  EXPECT_EQ(Date(), 45356);
  EXPECT_DOUBLE_EQ(Time(), 0.75);
  // nullptr restores the default clock, checked only to lie past the fixed day.
  SetClock(nullptr);
  EXPECT_GT(Now(), 45356);
}

}  // namespace
}  // namespace platform
