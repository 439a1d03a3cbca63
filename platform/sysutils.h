// Workstation services the engine and the window rely on: the platform's
// exception classes, text helpers, date-time arithmetic and the pt-BR
// conversions between texts and numbers, dates and times.
//
// A date-time (TDateTime) is a day count from 30 December 1899 (day 0); the
// fraction is the time of day. Every conversion to and from text goes through
// this file, so the formats of the workstation are kept in one place.
#ifndef PLATFORM_SYSUTILS_H_
#define PLATFORM_SYSUTILS_H_

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

using TDateTime = double;

// Root of every exception the system raises; what() is the message text.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message)
      : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that does not convert to the requested type.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The operating system refused to open or create a file:
// "Cannot open file "%s". %s" (the path and the system's reason).
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A failed read or write of a text file (exports); the message is the
// system's reason, as the platform's I/O error reports it.
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& message, int error_code)
      : Exception(message), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// Integer division by zero: "Division by zero".
class EDivByZero : public Exception {
 public:
  EDivByZero() : Exception("Division by zero") {}
};

// Replaces each "%s", "%d" or "%x" of `pattern`, in order, by the next of
// `args` (already formatted by the caller); "%%" gives "%". Missing arguments
// leave the marker as it stands.
std::string FormatText(std::string_view pattern,
                       std::initializer_list<std::string_view> args);

// Removes leading and trailing characters with codes up to 32.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);

// Fills `text` on the left with `fill` up to `width` characters; a text at
// least as long is returned unchanged.
std::string PadLeft(std::string_view text, char fill, int width);

// ---- Dates and times -------------------------------------------------------

// Days between 1 January 0001 (day 1) and 30 December 1899.
constexpr int kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Whole-day count of a calendar date; false for an impossible date
// (year 1 to 9999, month 1 to 12, day within the month).
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// As TryEncodeDate; throws EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// Calendar date of the whole part of `value` (negative values count back).
void DecodeDate(TDateTime value, int& year, int& month, int& day);

// Fraction of a day; false unless hour < 24, minute < 60, second < 60 and
// msec < 1000.
bool TryEncodeTime(int hour, int minute, int second, int msec,
                   TDateTime& result);
// As TryEncodeTime; throws EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Time of day of `value`, rounded to the nearest millisecond.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second,
                int& msec);

// The fraction of a day of `value` (also for negative values: the time of
// day as the workstation shows it).
TDateTime TimeOf(TDateTime value);

// ---- pt-BR text conversions
// --------------------------------------------------

// The workstation's formats: short date "dd/mm/yyyy", long time "hh:nn:ss",
// date separator "/", time separator ":", thousands ".", decimal ",".
struct TFormatSettings {
  char date_separator = '/';
  char time_separator = ':';
  char thousand_separator = '.';
  char decimal_separator = ',';
  std::string short_date_format = "dd/mm/yyyy";
  std::string long_time_format = "hh:nn:ss";
  std::string short_time_format = "hh:nn";
};
const TFormatSettings& FormatSettings();

// "hh:nn[:ss[.zzz]]" (hours up to 23) → fraction of a day. Throws
// EConvertError "'%s' is not a valid time".
TDateTime StrToTime(std::string_view text);
bool TryStrToTime(std::string_view text, TDateTime& result);
// "dd/mm/yyyy" (two-digit years in the current century window) → whole
// days. Throws EConvertError "'%s' is not a valid date".
TDateTime StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime& result);
// A date, a time, or a date followed by a time. Throws EConvertError
// "'%s' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
// Optional sign, decimal digits or "$"/"0x" hexadecimal, 32 bits. Throws
// EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& result);
bool TryStrToInt64(std::string_view text, int64_t& result);
// Decimal number with the workstation's decimal separator. Throws
// EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& result,
                   char decimal_separator);

std::string IntToStr(int64_t value);
std::string DateToStr(TDateTime value);      // "dd/mm/yyyy"
std::string TimeToStr(TDateTime value);      // "hh:nn:ss"
std::string DateTimeToStr(TDateTime value);  // date, and the time if any

// Formats `value` by a pattern of the platform's date-time specifiers:
// d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after h/hh),
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm, "/" and ":" (the
// workstation's separators) and quoted literals. Letters are read without
// regard to case ("ddMMyy" is day, month, two-digit year).
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// Formats `value` by a numeric pattern: "0" digit, "#" optional digit, "."
// decimal point, "," thousands separators (the workstation's characters are
// written), other characters literal. Rounds half away from zero.
std::string FormatFloat(std::string_view pattern, double value);

// The platform's "15 significant digits with exponent and sign" conversion
// of a double: `digits` receives up to 15 digits without trailing zeros
// ("" for zero), `exponent` the position of the decimal point relative to
// the first digit (123.45 gives "12345" and 3), `negative` the sign.
// Infinite and NaN values give `special` true and no digits.
struct TFloatDecimal {
  std::string digits;
  int exponent = 0;
  bool negative = false;
  bool special = false;
};
TFloatDecimal FloatToDecimal(double value, int precision = 15);

}  // namespace platform

#endif  // PLATFORM_SYSUTILS_H_
