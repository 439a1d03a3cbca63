/*
 * Converts between TDateTime values, calendar dates and times, and pt-BR texts for numbers, dates
 * and times. SplitDateTime rounds a value to whole milliseconds and feeds DecodeDate, DecodeTime,
 * TimeOf and FormatDateTime, so they all agree on which day a value falls in. The parsers run a
 * Scanner over the text through ScanDate and ScanTime and then require that only blanks remain.
 * The Try forms return false on bad input, and the plain forms throw EConvertError with a message
 * built by FormatText. Separators and default formats come from the single FormatSettings object,
 * and FormatFloat rounds through RoundDecimal, which works on the digits from FloatToDecimal.
 */
#include "platform/sysutils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace platform {
namespace {

// 24 * 60 * 60 * 1000; a TDateTime of 1.0 is this many milliseconds.
constexpr int64_t kMSecsPerDay = 86400000;

const char* const kMonthShort[12] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                     "jul", "ago", "set", "out", "nov", "dez"};
const char* const kMonthLong[12] = {
    "janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
    "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
const char* const kDayShort[7] = {"dom", "seg", "ter", "qua",
                                  "qui", "sex", "sáb"};
const char* const kDayLong[7] = {"domingo",      "segunda-feira", "terça-feira",
                                 "quarta-feira", "quinta-feira",  "sexta-feira",
                                 "sábado"};

// Splits a date-time into whole days and milliseconds of the day the way the
// platform does: the total is rounded to the millisecond first, so a value a
// hair before midnight belongs to the next day; negative values keep their
// time of day as a positive amount.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& msecs) {
  // Example: -1.25 gives total -108000000, so days is -1 (division truncates toward zero) and
  // msecs is 21600000, which is 06:00. A value of 0.9999999999 rounds to 86400000, which gives day
  // 1 and msecs 0.
  int64_t total = std::llround(value * static_cast<double>(kMSecsPerDay));
  days = total / kMSecsPerDay;
  msecs = std::llabs(total % kMSecsPerDay);
}

// Days since 1 January 0001 (that day is 1) → civil date.
void CivilFromDayNumber(int64_t day_number, int& year, int& month, int& day) {
  // Shift to days since 1 March 0000 for the usual era arithmetic.
  int64_t z = day_number + 305;  // 0001-01-01 is day 306 from 0000-03-01
  // Floor division into 400-year eras of 146097 days, so negative z still lands in the era below.
  // Trace for day_number 1: z 306, era 0, doe 306, yoe 0, doy 306, mp 10, day 1, month 1, and year
  // 0 + 1 = 1.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Removes the leap days inside the era so that yoe stays in the range 0 to 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index counted from March (0) to February (11), so the leap day falls at the end of the
  // year; months 1 and 2 therefore belong to the next year.
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(month <= 2 ? y + 1 : y);
}

// Pads to at least two digits, so 5 becomes "05"; larger numbers are written in full.
std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Zero-pads to `width`; for example Digits(7, 3) is "007".
std::string Digits(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// A small scanner over a text, for the date and time parsers.
struct Scanner {
  // The text being scanned; it must outlive the Scanner.
  std::string_view text;
  // Index of the next unread character; StrToDateTime reads it and sets it to restart a scan.
  size_t pos = 0;

  // Only spaces are skipped. A tab is not, so it fails the parse.
  void SkipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= text.size();
  }
  // Blanks before `c` are skipped, so "12 : 30" is read like "12:30".
  bool Char(char c) {
    SkipBlanks();
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Reads 1 to 4 digits; `count` gets how many.
  bool Number(int& value, int& count) {
    // No sign is accepted, and at most four digits are read: "12345" stops after 1234, and the 5
    // left over then fails the next separator check or AtEnd.
    SkipBlanks();
    value = 0;
    count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' &&
           count < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++count;
    }
    return count > 0;
  }
};

bool ScanTime(Scanner& s, TDateTime& result) {
  // Seconds and milliseconds default to 0 when the text stops after the minutes.
  int hour, minute, second = 0, msec = 0, n;
  if (!s.Number(hour, n) || !s.Char(FormatSettings().time_separator) ||
      !s.Number(minute, n)) {
    return false;
  }
  if (s.Char(FormatSettings().time_separator)) {
    if (!s.Number(second, n)) return false;
    // Either the workstation's decimal separator or '.' starts the milliseconds.
    if (s.Char(FormatSettings().decimal_separator) || s.Char('.')) {
      if (!s.Number(msec, n)) return false;
    }
  }
  // Range checks (for example hour below 24) are left to TryEncodeTime.
  return TryEncodeTime(hour, minute, second, msec, result);
}

// Day comes first, then month. When the year is left out, the current year is used.
bool ScanDate(Scanner& s, TDateTime& result) {
  char sep = FormatSettings().date_separator;
  int day, month, year, n, year_digits;
  if (!s.Number(day, n) || !s.Char(sep) || !s.Number(month, n)) return false;
  if (s.Char(sep)) {
    if (!s.Number(year, year_digits)) return false;
    // A year of one or two digits takes the hundreds of the current year: in a year 20xx, "99"
    // becomes 2099. Three digits such as "099" stay year 99.
    if (year_digits <= 2) {
      // Two-digit years fall into the century of the current year.
      int cy, cm, cd;
      DecodeDate(Date(), cy, cm, cd);
      year += cy / 100 * 100;
    }
  } else {
    int cm, cd;
    DecodeDate(Date(), year, cm, cd);
  }
  return TryEncodeDate(year, month, day, result);
}

// |value| rounded half away from zero to `decimals` places, from its 15
// significant digits (as the platform formats), split into the digits before
// and after the decimal point ("" before it for values below 1).
void RoundDecimal(double value, int decimals, std::string& int_digits,
                  std::string& dec_digits) {
  // FloatToDecimal works on |value|, so the rounding below is half away from zero for either sign.
  TFloatDecimal d = FloatToDecimal(value);
  int_digits.clear();
  dec_digits.assign(decimals, '0');
  // Zero, NaN and infinity give an empty integer part and `decimals` zeros.
  if (d.special || d.digits.empty()) return;
  // Place the digits: position p (0-based) has weight 10^(exponent-1-p).
  int int_len = d.exponent > 0 ? d.exponent : 0;
  // Holds every digit kept, including zeros where FloatToDecimal has no digit. The first digit
  // past the end decides the rounding.
  std::string all(int_len + decimals, '0');
  bool round_up = false;
  for (size_t p = 0; p < d.digits.size(); ++p) {
    int slot = d.exponent - 1 - static_cast<int>(p);  // power of ten
    int index = int_len - 1 - slot;                   // place in `all`
    if (index < 0) continue;
    if (index < static_cast<int>(all.size())) {
      all[index] = d.digits[p];
    } else if (index == static_cast<int>(all.size())) {
      round_up = d.digits[p] >= '5';
    }
  }
  // Trace 9.99 with 1 decimal: "99" with a rounding digit of 9 carries to "00", and k reaches -1,
  // so '1' is prepended, giving "10" and "0". For 0.5 with 0 decimals, `all` is empty and becomes
  // "1".
  if (round_up) {
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[k] == '9') all[k--] = '0';
    if (k >= 0) {
      ++all[k];
    } else {
      all.insert(all.begin(), '1');
      ++int_len;
    }
  }
  int_digits = all.substr(0, int_len);
  dec_digits = all.substr(int_len);
  // Leading zeros are stripped, so a value below 1 has an empty integer part, and FormatFloat pads
  // it back to its minimum.
  size_t nz = int_digits.find_first_not_of('0');
  int_digits = nz == std::string::npos ? std::string() : int_digits.substr(nz);
}

// Puts the offending text in place of the single marker of `pattern`.
EConvertError ConvertError(const char* pattern, std::string_view text) {
  return EConvertError(FormatText(pattern, {text}));
}

}  // namespace

std::string FormatText(std::string_view pattern,
                       std::initializer_list<std::string_view> args) {
  std::string out;
  // Room for the pattern plus some growth from the arguments; no more than a hint.
  out.reserve(pattern.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A '%' at the very end of the pattern is copied as it stands.
    if (c == '%' && i + 1 < pattern.size()) {
      char k = pattern[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      // The argument is inserted as given, whatever the marker letter. For example,
      // FormatText("%d%%", {"5"}) gives "5%".
      if ((k == 's' || k == 'd' || k == 'x') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// The codes are compared as unsigned, so bytes of 128 and above (UTF-8 sequences) are kept while
// tabs, line ends and other control codes are removed.
std::string_view TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && static_cast<unsigned char>(text[b]) <= 32) ++b;
  return text.substr(b);
}

std::string_view TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(0, e);
}

std::string_view Trim(std::string_view text) {
  return TrimRight(TrimLeft(text));
}

std::string PadLeft(std::string_view text, char fill, int width) {
  std::string out;
  // A width not above the text's size, including a negative one, adds nothing.
  if (static_cast<int>(text.size()) < width) {
    out.assign(width - text.size(), fill);
  }
  out += text;
  return out;
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 0 for an invalid month makes TryEncodeDate reject it through its day check.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // Counts days with 0001-01-01 as day 1: the days of this month, the full months before it and
  // the full years before it. For the header's day 0 the sum is 693594, which the subtraction of
  // kDateDelta brings to 0.
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = static_cast<TDateTime>(days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days, msecs;
  SplitDateTime(value, days, msecs);
  // Adding kDateDelta back gives CivilFromDayNumber's count from 0001-01-01.
  CivilFromDayNumber(days + kDateDelta, year, month, day);
}

bool TryEncodeTime(int hour, int minute, int second, int msec,
                   TDateTime& result) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 ||
      second >= 60 || msec < 0 || msec >= 1000) {
    return false;
  }
  // The largest value, 86399999, still fits in an int before it is widened.
  int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  // For example, 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  result = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second,
                int& msec) {
  int64_t days, ms;
  SplitDateTime(value, days, ms);
  // SplitDateTime gives msecs below a day, so hour stays in 0 to 23.
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  second = static_cast<int>(ms % 60);
  ms /= 60;
  minute = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

TDateTime TimeOf(TDateTime value) {
  int64_t days, ms;
  SplitDateTime(value, days, ms);
  // -1.25 gives 0.25, the 06:00 the workstation shows for that day.
  return static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
}

const TFormatSettings& FormatSettings() {
  // Built once on first use, with the defaults of the struct, and never changed. Every parser and
  // formatter reads this object.
  static const TFormatSettings settings;
  return settings;
}

bool TryStrToTime(std::string_view text, TDateTime& result) {
  Scanner s{text};
  // AtEnd allows trailing spaces only.
  return ScanTime(s, result) && s.AtEnd();
}

TDateTime StrToTime(std::string_view text) {
  TDateTime result;
  if (!TryStrToTime(text, result)) {
    throw ConvertError("'%s' is not a valid time", text);
  }
  return result;
}

bool TryStrToDate(std::string_view text, TDateTime& result) {
  Scanner s{text};
  return ScanDate(s, result) && s.AtEnd();
}

TDateTime StrToDate(std::string_view text) {
  TDateTime result;
  if (!TryStrToDate(text, result)) {
    throw ConvertError("'%s' is not a valid date", text);
  }
  return result;
}

TDateTime StrToDateTime(std::string_view text) {
  Scanner s{text};
  TDateTime date = 0, time = 0;
  size_t start = 0;
  // When a date parses, the time scan continues where the date ended.
  if (ScanDate(s, date)) {
    start = s.pos;
    if (s.AtEnd()) return date;
  } else {
    date = 0;
    // Text that is not a date is read again from its start as a time on day 0.
    s.pos = 0;
  }
  s.pos = start;
  if (ScanTime(s, time) && s.AtEnd()) {
    // Before day 0 the time is subtracted, matching SplitDateTime: day -1 at 06:00 becomes -1.25,
    // which decodes back to the same day and time.
    return date < 0 ? date - time : date + time;
  }
  throw ConvertError("'%s' is not a valid date and time", text);
}

bool TryStrToInt64(std::string_view text, int64_t& result) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Hexadecimal is marked by "$" or "0x" after the sign.
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text holding only a sign or a prefix has no digits and fails.
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // Rejects any digit that would push magnitude past UINT64_MAX.
    if (magnitude > (UINT64_MAX - d) / base) return false;
    magnitude = magnitude * base + d;
  }
  if (base == 10) {
    // Decimal values must fit int64_t; the negative side allows 2^63, which the unsigned negation
    // turns into INT64_MIN.
    if (magnitude > (negative ? uint64_t{1} << 63 : INT64_MAX)) return false;
    result = negative ? static_cast<int64_t>(0 - magnitude)
                      : static_cast<int64_t>(magnitude);
  } else {
    // Hexadecimal keeps the full 64-bit pattern, so "$FFFFFFFFFFFFFFFF" gives -1.
    result = static_cast<int64_t>(magnitude);
    if (negative) result = -result;
  }
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& result) {
  int64_t wide;
  if (!TryStrToInt64(text, wide)) return false;
  // Hexadecimal texts may spell a negative number in 32 bits.
  if (wide < INT32_MIN || wide > UINT32_MAX) return false;
  // Above INT32_MAX only texts with '$', 'x' or 'X' pass, taken as a 32-bit pattern: "$FFFFFFFF"
  // gives -1, while "4294967295" is rejected.
  if (wide > INT32_MAX) {
    bool hex = text.find_first_of("$xX") != std::string_view::npos;
    if (!hex) return false;
  }
  result = static_cast<int32_t>(static_cast<uint32_t>(wide));
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t result;
  if (!TryStrToInt(text, result)) {
    throw ConvertError("'%s' is not a valid integer value", text);
  }
  return result;
}

bool TryStrToFloat(std::string_view text, double& result,
                   char decimal_separator) {
  // The number is rebuilt as C-style text with '.' and 'e', so that strtod only sees the grammar
  // checked here. Thousands separators, "inf", "nan" and hexadecimal all fail before the call.
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  std::string c;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') c += t[i++];
  bool digits = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], digits = true;
  if (i < t.size() && t[i] == decimal_separator) {
    c += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      c += t[i++];
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    bool exp_digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      c += t[i++];
      exp_digits = true;
    }
    if (!exp_digits) return false;
  }
  if (i != t.size()) return false;
  char* end = nullptr;
  result = std::strtod(c.c_str(), &end);
  // Overflow such as "1e999" gives a non-finite result and fails.
  return end == c.c_str() + c.size() && std::isfinite(result);
}

double StrToFloat(std::string_view text) {
  double result;
  // With the ',' separator, "1,5" reads as 1.5 while "1.5" fails.
  if (!TryStrToFloat(text, result, FormatSettings().decimal_separator)) {
    throw ConvertError("'%s' is not a valid floating point value", text);
  }
  return result;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string DateToStr(TDateTime value) {
  // "ddddd" expands to short_date_format.
  return FormatDateTime("ddddd", value);
}

// "tt" expands to long_time_format.
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }

std::string DateTimeToStr(TDateTime value) {
  // "c" writes the date, and the long time when the rounded time of day is not zero.
  return FormatDateTime("c", value);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  int64_t days, ms;
  // The weekday uses the rounded day count: day 0 maps to index 6 and day -1 to index 5 of the day
  // tables.
  SplitDateTime(value, days, ms);
  // 30 December 1899 was a Saturday.
  int weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);
  const TFormatSettings& fs = FormatSettings();
  std::string out;
  // Marks that the last token was an hour, with only ':' or ' ' after it, so "hh:mm" gives minutes
  // while "mm/yy" gives the month.
  bool after_hour = false;
  auto lower = [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  };
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char lc = lower(c);
    // A token is the run of one letter without regard to case, so "ddMMyy" splits into dd, MM and
    // yy.
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == lc) ++run;
    if (c == '"' || c == '\'') {
      // A quote with no match takes the rest of the pattern as literal text; i then passes the end
      // and the loop stops.
      size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // Only "am/pm" in all lowercase or all uppercase is matched; the hour letters are still
    // written from 0 to 23.
    if (pattern.substr(i).size() >= 5 &&
        (pattern.substr(i, 5) == "am/pm" || pattern.substr(i, 5) == "AM/PM")) {
      out += hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    switch (lc) {
      case 'c':
        out += FormatDateTime("ddddd", value);
        if (ms != 0) out += " " + FormatDateTime("tt", value);
        break;
      // Runs of 1 and 2 give the day number, 3 and 4 the weekday name, 5 the short date, and 6 or
      // more the long pt-BR date.
      case 'd':
        if (run == 1)
          out += std::to_string(day);
        else if (run == 2)
          out += TwoDigits(day);
        else if (run == 3)
          out += kDayShort[weekday];
        else if (run == 4)
          out += kDayLong[weekday];
        else if (run == 5)
          out += FormatDateTime(fs.short_date_format, value);
        else
          out += FormatDateTime("dddd, d 'de' mmmm 'de' yyyy", value);
        break;
      case 'm':
        if (after_hour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : TwoDigits(minute);
        } else if (run == 1)
          out += std::to_string(month);
        else if (run == 2)
          out += TwoDigits(month);
        else if (run == 3)
          out += kMonthShort[month - 1];
        else
          out += kMonthLong[month - 1];
        break;
      case 'y':
        // "y" and "yy" give the last two digits; three or more letters give four digits.
        out += run <= 2 ? TwoDigits(year % 100) : Digits(year, 4);
        break;
      case 'h':
        out += run == 1 ? std::to_string(hour) : TwoDigits(hour);
        break;
      case 'n':
        out += run == 1 ? std::to_string(minute) : TwoDigits(minute);
        break;
      case 's':
        out += run == 1 ? std::to_string(second) : TwoDigits(second);
        break;
      case 'z':
        // "z" and "zz" write the milliseconds unpadded; "zzz" pads them to three digits.
        out += run < 3 ? std::to_string(msec) : Digits(msec, 3);
        break;
      case 't':
        out += FormatDateTime(
            run == 1 ? fs.short_time_format : fs.long_time_format, value);
        break;
      case '/':
        // Each '/' of the run writes the workstation's date separator.
        out.append(run, fs.date_separator);
        break;
      case ':':
        out.append(run, fs.time_separator);
        break;
      default:
        // Any other character is copied, repeated as often as its run.
        out.append(pattern.substr(i, run));
        break;
    }
    // "m" means minutes right after an hour, separators allowed between.
    if (lc == 'h')
      after_hour = true;
    else if (lc != ':' && lc != ' ')
      after_hour = false;
    i += run;
  }
  return out;
}

// Trace "#,##0.00" with 1234.5: int_part "#,##0" gives min_int 1 with grouping, frac ".00" gives 2
// decimals, RoundDecimal gives "1234" and "50", and the output is "1.234,50".
std::string FormatFloat(std::string_view pattern, double value) {
  // Only the first section of a ";"-separated pattern is used.
  std::string_view section = pattern.substr(0, pattern.find(';'));
  // Text before the first and after the last 0 or # is copied as prefix and suffix. A section with
  // neither is returned as it is.
  size_t first = section.find_first_of("0#");
  size_t last = section.find_last_of("0#");
  if (first == std::string_view::npos) return std::string(section);
  std::string_view prefix = section.substr(0, first);
  std::string_view suffix = section.substr(last + 1);
  std::string_view body = section.substr(first, last - first + 1);
  size_t point = body.find('.');
  std::string_view int_part = body.substr(0, point);
  std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : body.substr(point);
  bool thousands = int_part.find(',') != std::string_view::npos;
  // Only the places from the first '0' onward count toward the minimum, so "#.0" writes 0.5 as
  // ",5".
  size_t zero = int_part.find('0');
  int min_int = 0;
  if (zero != std::string_view::npos) {
    for (size_t k = zero; k < int_part.size(); ++k) {
      if (int_part[k] == '0' || int_part[k] == '#') ++min_int;
    }
  }
  // max_dec counts each '0' or '#' after the point; min_dec is the position of the last '0' among
  // them.
  int max_dec = 0, min_dec = 0;
  for (size_t k = 0; k < frac_part.size(); ++k) {
    if (frac_part[k] == '0')
      min_dec = ++max_dec;
    else if (frac_part[k] == '#')
      ++max_dec;
  }
  std::string int_digits, dec_digits;
  RoundDecimal(value, max_dec, int_digits, dec_digits);
  // Optional decimals drop trailing zeros: 1.5 with "0.##" gives "1,5".
  while (static_cast<int>(dec_digits.size()) > min_dec &&
         dec_digits.back() == '0') {
    dec_digits.pop_back();
  }
  while (static_cast<int>(int_digits.size()) < min_int) {
    int_digits.insert(int_digits.begin(), '0');
  }
  const TFormatSettings& fs = FormatSettings();
  std::string grouped;
  for (size_t k = 0; k < int_digits.size(); ++k) {
    // A separator goes before each digit that starts a group of three from the right.
    if (thousands && k > 0 && (int_digits.size() - k) % 3 == 0) {
      grouped += fs.thousand_separator;
    }
    grouped += int_digits[k];
  }
  bool is_zero = int_digits.find_first_not_of('0') == std::string::npos &&
                 dec_digits.find_first_not_of('0') == std::string::npos;
  std::string out(prefix);
  // A value that rounds to all zeros prints no sign, so -0.001 with "0.00" gives "0,00".
  if (value < 0 && !is_zero) out += '-';
  out += grouped;
  if (!dec_digits.empty()) {
    out += fs.decimal_separator;
    out += dec_digits;
  }
  out += suffix;
  return out;
}

TFloatDecimal FloatToDecimal(double value, int precision) {
  TFloatDecimal result;
  if (std::isnan(value) || std::isinf(value)) {
    result.special = true;
    result.negative = std::signbit(value);
    return result;
  }
  result.negative = std::signbit(value) && value != 0;
  if (value == 0) return result;
  char buf[64];
  // The %e form with precision - 1 decimals gives `precision` significant digits; printf does the
  // rounding.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
  // buf is "d.ddddde[+-]xx".
  std::string mantissa;
  const char* p = buf;
  // Collects the digits up to the 'e' and skips the point: 123.45 gives "123450000000000" and
  // exponent 2.
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') mantissa += *p;
  }
  int exponent = std::atoi(p + 1);
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  result.digits = mantissa;
  // One more than the %e exponent, so 123.45 ends with exponent 3 and digits "12345".
  result.exponent = exponent + 1;
  return result;
}

}  // namespace platform
