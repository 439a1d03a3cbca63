/*
 * Converts field values between the raw bytes of a record and the typed buffers of a dataset, in
 * both directions. DecodeField and EncodeField first check the field's bit in the null flags
 * field. They then dispatch on the native type letter: binary fields go to the
 * DecodeBinary/EncodeBinary families, 'V' fields go through the variable-length helpers, and all
 * others are parsed from or formatted into blank-padded text. The same flags field carries both
 * null bits and variable-length bits, and FlagBitOf locates each bit from a position. Decoders
 * report whether a value is present, and with a null destination they only answer that question;
 * DecodeFieldText returns a field's raw text without conversion.
 */
#include "storage/dbf_fieldcodec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "pager/dbf_intstr.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace storage {

using pager::GetLE32;
using pager::kVersionFoxPro;
using pager::PutLE32;

namespace {

// Milliseconds in a day: the double form serves the fractional date-time arithmetic, and the
// integer form serves the split day and millisecond counts.
constexpr double kMSecsPerDay = 86400000.0;
constexpr std::int64_t kMSecsPerDayInt = 86400000;
// Julian day number of the platform's day 0 (31 December 0000), so that
// 1 January 0001, day 1, is Julian day 1721426.
constexpr std::int64_t kJulianDelta = 1721425;
// Day counts of 1 January 0001 and 31 December 9999.
constexpr std::int64_t kFirstDay = 1 - platform::kDateDelta;
constexpr std::int64_t kLastDay = 2958465;
// The sign bit of a double's bit pattern, used by the sortable 'O' encoding.
constexpr std::uint64_t kSignBit64 = 0x8000000000000000ULL;

// ---- Byte order -------------------------------------------------------------

std::uint64_t GetBE64(const unsigned char* p) {
  // Most significant byte first: bytes 00 00 00 00 00 00 01 02 give 258.
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
void PutBE64(unsigned char* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
std::uint32_t GetBE32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) |
         (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void PutBE32(unsigned char* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
std::uint64_t GetLE64(const unsigned char* p) {
  // The low half is read first: the four bytes at p are the least significant.
  return GetLE32(p) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}
void PutLE64(unsigned char* p, std::uint64_t v) {
  PutLE32(p, static_cast<std::uint32_t>(v));
  PutLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

double DoubleOfBits(std::uint64_t bits) {
  double v;
  // memcpy copies the bit pattern; a pointer cast between double and integer would break aliasing
  // rules.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
std::uint64_t BitsOfDouble(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Decoders use this as their "no value" test for zero-filled bytes.
bool AllZero(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// ---- Numbers ----------------------------------------------------------------

// Truncates toward zero, saturating; NaN gives 0.
std::int64_t Int64OfDouble(double v) {
  if (std::isnan(v)) return 0;
  // 9223372036854775807.0 rounds to 2^63 as a double, so this catches every value too large for
  // the cast, which would otherwise be undefined.
  if (v >= 9223372036854775807.0)
    return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Clamps, so 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
std::int32_t Int32Saturated(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

// Optional sign and decimal digits only; false on anything else or overflow.
bool ParseInt64(std::string_view text, std::int64_t& result) {
  // from_chars does not take a leading '+', so it is removed here. "+-5" is rejected because
  // from_chars would otherwise accept the "-5" that remains.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole text must be consumed, so "12a" fails, and empty text fails with an error from
  // from_chars.
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseInt32(std::string_view text, std::int32_t& result) {
  std::int64_t wide;
  // A round trip through int32 detects values out of range, such as 2147483648.
  if (!ParseInt64(text, wide) || wide != static_cast<std::int32_t>(wide)) {
    return false;
  }
  result = static_cast<std::int32_t>(wide);
  return true;
}

// A decimal number with "." as decimal point, whatever the workstation's
// separator; no hexadecimal, no infinities.
bool ParseNumber(std::string_view text, double& result) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  // This filter rejects blanks and the letters of "inf" and "nan", which from_chars would
  // otherwise accept.
  for (char c : text) {
    bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' ||
                   c == 'E' || c == '+';
    if (!allowed) return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                      result, std::chars_format::general);
  return error == std::errc() && end == text.data() + text.size() &&
         std::isfinite(result);
}

// ---- Date-time values -------------------------------------------------------

// A date-time split the way the platform reads it: the whole part is the
// day (counted toward zero, so -1.25 is day -1 at 06:00) and the fraction,
// without its sign, the time of day in milliseconds.
struct TDayTime {
  std::int64_t day = 0;
  // Always in [0, 86400000) after SplitDateTime succeeds.
  std::int64_t msec = 0;
};

// False for values outside the years 1 to 9999.
bool SplitDateTime(double value, TDayTime& result) {
  // The open interval admits every fraction of the first and last day, and the negated test also
  // rejects NaN.
  if (!(value > kFirstDay - 1.0 && value < kLastDay + 1.0)) return false;
  double whole = std::trunc(value);
  // For 2.5, whole is 2 and msec is 43200000; for -1.25, whole is -1 and the unsigned fraction
  // 0.25 gives 21600000.
  auto msec = static_cast<std::int64_t>(
      std::llround(std::fabs(value - whole) * kMSecsPerDay));
  result.day = static_cast<std::int64_t>(whole);
  // For example, 1.9999999999 rounds to 86400000 msec and becomes day 2 at 0; a negative value
  // moves away from zero, so -1.9999999999 becomes day -2.
  if (msec >= kMSecsPerDayInt) {  // rounded up into the next day
    msec -= kMSecsPerDayInt;
    result.day += value < 0 ? -1 : 1;
  }
  result.msec = msec;
  // Rounding into the next day can push the last day past kLastDay, and that case gives false.
  return result.day >= kFirstDay && result.day <= kLastDay;
}

// Inverse of SplitDateTime: the time is added away from zero, so JoinDateTime(-1, 21600000) is
// -1.25.
double JoinDateTime(double day, double msec) {
  double time = msec / kMSecsPerDay;
  return day < 0 ? day - time : day + time;
}

// ---- Dataset buffers --------------------------------------------------------

template <typename T>
void Store(void* dest, T value) {
  // memcpy lets dest and src be unaligned buffer positions.
  std::memcpy(dest, &value, sizeof value);
}
template <typename T>
T Load(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof value);
  return value;
}

bool IsFloatType(db::TFieldType type) {
  return type == db::ftFloat || type == db::ftCurrency || type == db::ftBCD;
}
bool IsDateTimeType(db::TFieldType type) {
  return type == db::ftDate || type == db::ftTime || type == db::ftDateTime;
}

// Narrowing casts keep the low bits, so 70000 stored as ftSmallint reads back as 4464.
void PutInteger(db::TFieldType type, void* dest, std::int64_t v) {
  switch (type) {
    case db::ftSmallint:
      return Store(dest, static_cast<std::int16_t>(v));
    case db::ftWord:
      return Store(dest, static_cast<std::uint16_t>(v));
    case db::ftInteger:
    case db::ftAutoInc:
      return Store(dest, static_cast<std::int32_t>(v));
    case db::ftLargeint:
      return Store(dest, v);
    case db::ftBoolean:
      // A boolean buffer holds a 16-bit 0 or 1, whatever the nonzero input.
      return Store(dest, static_cast<std::uint16_t>(v != 0));
    default:
      // Any other type, such as a string, leaves dest untouched.
      if (IsFloatType(type) || IsDateTimeType(type)) {
        Store(dest, static_cast<double>(v));
      }
  }
}

void PutFloat(db::TFieldType type, void* dest, double v) {
  // Integer targets are truncated toward zero and saturated, so 3.9 becomes 3 and -3.9 becomes -3.
  if (IsFloatType(type) || IsDateTimeType(type)) return Store(dest, v);
  PutInteger(type, dest, Int64OfDouble(v));
}

void PutDateTime(db::TFieldType type, bool native_format, void* dest,
                 double v) {
  if (type == db::ftDate && native_format) {
    // A native ftDate buffer holds a 32-bit day count shifted by kDateDelta instead of a double;
    // 1.7 stores as 1 + kDateDelta.
    double day = std::trunc(v) + platform::kDateDelta;
    return Store(dest, Int32Saturated(Int64OfDouble(day)));
  }
  // A date kept as a double loses its time of day.
  if (type == db::ftDate) v = std::trunc(v);
  PutFloat(type, dest, v);
}

std::int64_t TakeInteger(db::TFieldType type, const void* src) {
  switch (type) {
    case db::ftSmallint:
      return Load<std::int16_t>(src);
    case db::ftWord:
    case db::ftBoolean:
      return Load<std::uint16_t>(src);
    case db::ftInteger:
    case db::ftAutoInc:
      return Load<std::int32_t>(src);
    case db::ftLargeint:
      return Load<std::int64_t>(src);
    default:
      if (IsFloatType(type) || IsDateTimeType(type)) {
        return Int64OfDouble(Load<double>(src));
      }
      // Types with no numeric buffer read as 0.
      return 0;
  }
}

double TakeFloat(db::TFieldType type, const void* src) {
  if (IsFloatType(type) || IsDateTimeType(type)) return Load<double>(src);
  return static_cast<double>(TakeInteger(type, src));
}

double TakeDateTime(db::TFieldType type, bool native_format, const void* src) {
  if (type == db::ftDate && native_format) {
    // Inverse of the native branch of PutDateTime.
    return static_cast<double>(Load<std::int32_t>(src)) - platform::kDateDelta;
  }
  return TakeFloat(type, src);
}

// ---- Null flags -------------------------------------------------------------

// Where bit `position` of the null flags field is, if it has one.
bool FlagBitOf(int position, const TDbfFieldDef* null_flags, int& byte_offset,
               unsigned char& mask) {
  // Bits count from the lowest bit of each byte: position 10 is mask 0x04 in the second byte. A
  // position beyond the field's bytes has no bit.
  if (null_flags == nullptr || position < 0) return false;
  if (position / 8 >= null_flags->Size()) return false;
  byte_offset = null_flags->Offset() + position / 8;
  mask = static_cast<unsigned char>(1u << (position % 8));
  return true;
}

bool NullBitOf(const TDbfFieldDef& field, const TDbfFieldDef* null_flags,
               int& byte_offset, unsigned char& mask) {
  return FlagBitOf(field.NullPosition(), null_flags, byte_offset, mask);
}

bool IsVarLength(const TDbfFieldDef& field) {
  return IsVarLengthType(field.NativeFieldType());
}

// ---- Binary fields ----------------------------------------------------------

inline bool IsBinary(const TDbfFieldDef& field) {
  // 'T' and 'B' are binary only in the FoxPro version, and 'M' only when four bytes wide; in every
  // other case these fields are text.
  switch (field.NativeFieldType()) {
    case 'C':  // the usual cases first
    case 'D':
    case 'N':
      return false;
    case 'I':
    case '+':
    case '@':
    case 'O':
    case 'Y':
    case '0':
    case 'Q':
    case 'W':
      return true;
    case 'T':
    case 'B':
      return field.Version() == kVersionFoxPro;
    case 'M':
      return field.Size() == 4;
    default:
      return false;
  }
}

}  // namespace

int BinaryWidth(const TDbfFieldDef& field) {
  // Zero means either not binary or, for '0' and 'Q', as wide as the field.
  if (!IsBinary(field)) return 0;
  switch (field.NativeFieldType()) {
    case 'I':
    case '+':
    case 'M':
    case 'W':
      return 4;
    case '0':  // as wide as the field
    case 'Q':
      return 0;
    default:  // '@', 'O', 'T', 'Y', 'B'
      return 8;
  }
}

namespace {

// Each decoder answers whether the bytes hold a value and, when `dest` is
// given, stores it.
bool DecodeInteger(const TDbfFieldDef& field, db::TFieldType type, void* dest,
                   const unsigned char* p) {
  std::int32_t value;
  // FoxPro stores plain little-endian, so all-zero bytes are the value 0 there and not "no value".
  if (field.Version() == kVersionFoxPro) {
    value = static_cast<std::int32_t>(GetLE32(p));
  } else {
    if (AllZero(p, 4)) return false;
    // Other versions store big-endian with the sign bit flipped, so 1 is 80 00 00 01 and -1 is 7F
    // FF FF FF, and the bytes compare in numeric order.
    value = static_cast<std::int32_t>(GetBE32(p) ^ 0x80000000u);
  }
  if (dest != nullptr) PutInteger(type, dest, value);
  return true;
}

// Only eight zero bytes mean "no value": a date-time whose double has a zero
// low half (every whole day when the day count is stored) is a value.
bool DecodeTimestamp(db::TFieldType type, bool native_format, void* dest,
                     const unsigned char* p, TDateTimeHandling handling) {
  if (AllZero(p, 8)) return false;
  // The double is stored big-endian.
  double value = DoubleOfBits(GetBE64(p));
  if (handling == dtBDETimeStamp) {
    // In BDE form the double is a millisecond count: floor splits off the day, which is then
    // shifted by kDateDelta. For (kDateDelta + 1) * 86400000 + 43200000 this gives day 1 with
    // 43200000 msec, which is 1.5.
    double days = std::floor(value / kMSecsPerDay);
    double msec = value - days * kMSecsPerDay;
    value = JoinDateTime(days - platform::kDateDelta, msec);
  }
  if (dest != nullptr) PutDateTime(type, native_format, dest, value);
  return true;
}

bool DecodeDouble7(db::TFieldType type, void* dest, const unsigned char* p) {
  if (AllZero(p, 8)) return false;
  std::uint64_t bits = GetBE64(p);
  // Inverse of EncodeDouble7: a set sign bit marks a non-negative value and is cleared; a clear
  // one marks a negative value whose bits were all inverted.
  bits = (bits & kSignBit64) != 0 ? bits & ~kSignBit64 : ~bits;
  if (dest != nullptr) PutFloat(type, dest, DoubleOfBits(bits));
  return true;
}

bool DecodeFoxDateTime(db::TFieldType type, bool native_format, void* dest,
                       const unsigned char* p) {
  if (AllZero(p, 8)) return false;
  // The first four bytes are a Julian day number, so 1721426 gives kFirstDay; the next four hold
  // the milliseconds of the day.
  double day =
      static_cast<double>(GetLE32(p)) - kJulianDelta - platform::kDateDelta;
  double value = JoinDateTime(day, static_cast<double>(GetLE32(p + 4)));
  if (dest != nullptr) PutDateTime(type, native_format, dest, value);
  return true;
}

bool DecodeCurrency(db::TFieldType type, bool native_format, void* dest,
                    const unsigned char* p) {
  // A currency has no "no value" bytes: zero is an amount.
  if (dest == nullptr) return true;
  // A 64-bit count of ten-thousandths, so 123456 reads as 12.3456; a native BCD buffer receives
  // the count unscaled.
  auto scaled = static_cast<std::int64_t>(GetLE64(p));
  if (type == db::ftBCD && native_format) {
    Store(dest, scaled);
  } else {
    PutFloat(type, dest, static_cast<double>(scaled) / 10000.0);
  }
  return true;
}

bool DecodeBinary(const TDbfFieldDef& field, db::TFieldType type,
                  bool native_format, void* dest, const unsigned char* p,
                  TDateTimeHandling handling) {
  switch (field.NativeFieldType()) {
    case 'I':
    case '+':
      return DecodeInteger(field, type, dest, p);
    case '@':
      return DecodeTimestamp(type, native_format, dest, p, handling);
    case 'O':
      return DecodeDouble7(type, dest, p);
    case 'T':
      return DecodeFoxDateTime(type, native_format, dest, p);
    case 'Y':
      return DecodeCurrency(type, native_format, dest, p);
    case 'B':
      // Every bit pattern of 'B' is a value, zeros included.
      if (dest != nullptr) PutFloat(type, dest, DoubleOfBits(GetLE64(p)));
      return true;
    case 'M':
    case 'W':
      // A zero 32-bit block number means none.
      if (AllZero(p, 4)) return false;
      if (dest != nullptr) PutInteger(type, dest, GetLE32(p));
      return true;
    default:  // '0', 'Q': the raw bits
      // Only a byte buffer receives the raw bytes; other types get nothing, yet the field still
      // counts as holding a value.
      if (dest != nullptr && type == db::ftBytes) {
        std::memcpy(dest, p, static_cast<std::size_t>(field.Size()));
      }
      return true;
  }
}

// Each encoder writes the value at `src`, or the "no value" bytes (zeros)
// when `src` is nullptr.
void EncodeInteger(const TDbfFieldDef& field, db::TFieldType type,
                   const void* src, unsigned char* p) {
  // Null writes zero bytes in both versions.
  if (src == nullptr) return PutLE32(p, 0);
  auto value =
      static_cast<std::uint32_t>(Int32Saturated(TakeInteger(type, src)));
  if (field.Version() == kVersionFoxPro) return PutLE32(p, value);
  // For example, 5 is stored as 80 00 00 05.
  PutBE32(p, value ^ 0x80000000u);
}

void EncodeTimestamp(db::TFieldType type, bool native_format, const void* src,
                     unsigned char* p, TDateTimeHandling handling) {
  double value = src != nullptr ? TakeDateTime(type, native_format, src) : 0;
  TDayTime split;
  // A value outside the years 1 to 9999 is stored like a null, as zero bytes.
  if (src == nullptr || !SplitDateTime(value, split)) return PutBE64(p, 0);
  if (handling == dtBDETimeStamp) {
    // Inverse of the BDE branch of DecodeTimestamp: day 1 at noon becomes (1 + kDateDelta) *
    // 86400000 + 43200000.
    value = static_cast<double>(
        (split.day + platform::kDateDelta) * kMSecsPerDayInt + split.msec);
  }
  PutBE64(p, BitsOfDouble(value));
}

void EncodeDouble7(db::TFieldType type, const void* src, unsigned char* p) {
  if (src == nullptr) return PutBE64(p, 0);
  std::uint64_t bits = BitsOfDouble(TakeFloat(type, src));
  // Non-negative values get their sign bit set and negative ones are inverted, so comparing the
  // stored big-endian bytes as unsigned numbers orders them as the doubles: 1.0 becomes BF F0
  // 00..., and -1.0 becomes 40 0F FF....
  bits = (bits & kSignBit64) == 0 ? bits | kSignBit64 : ~bits;
  PutBE64(p, bits);
}

void EncodeFoxDateTime(db::TFieldType type, bool native_format, const void* src,
                       unsigned char* p) {
  TDayTime split;
  if (src == nullptr ||
      !SplitDateTime(TakeDateTime(type, native_format, src), split)) {
    return PutLE64(p, 0);
  }
  // The platform day is turned back into a Julian number; the time is the unsigned fraction from
  // SplitDateTime.
  PutLE32(p, static_cast<std::uint32_t>(split.day + platform::kDateDelta +
                                        kJulianDelta));
  PutLE32(p + 4, static_cast<std::uint32_t>(split.msec));
}

// The amount is rounded to the nearest ten-thousandth: truncating the
// product would store 12.3456 as 12.3455, since 12.3456 * 10000 is
// 123455.99999999999 in binary.
void EncodeCurrency(db::TFieldType type, bool native_format, const void* src,
                    unsigned char* p) {
  if (src == nullptr) return PutLE64(p, 0);
  std::int64_t scaled;
  if (type == db::ftBCD && native_format) {
    scaled = Load<std::int64_t>(src);
  } else {
    // The product is saturated to 64 bits by Int64OfDouble after rounding, so 12.3456 stores as
    // 123456.
    scaled = Int64OfDouble(std::round(TakeFloat(type, src) * 10000.0));
  }
  PutLE64(p, static_cast<std::uint64_t>(scaled));
}

void EncodeBinary(const TDbfFieldDef& field, db::TFieldType type,
                  bool native_format, const void* src, unsigned char* p,
                  TDateTimeHandling handling) {
  switch (field.NativeFieldType()) {
    case 'I':
    case '+':
      return EncodeInteger(field, type, src, p);
    case '@':
      return EncodeTimestamp(type, native_format, src, p, handling);
    case 'O':
      return EncodeDouble7(type, src, p);
    case 'T':
      return EncodeFoxDateTime(type, native_format, src, p);
    case 'Y':
      return EncodeCurrency(type, native_format, src, p);
    case 'B':
      return PutLE64(p,
                     src != nullptr ? BitsOfDouble(TakeFloat(type, src)) : 0);
    case 'M':
    case 'W':
      // The cast keeps the low 32 bits of the block number.
      return PutLE32(p, src != nullptr
                            ? static_cast<std::uint32_t>(TakeInteger(type, src))
                            : 0);
    default:  // '0', 'Q': the raw bits, which only a byte buffer can give
      // For any other buffer type, and for null, the bytes are left as they were.
      if (src != nullptr && type == db::ftBytes) {
        std::memcpy(p, src, static_cast<std::size_t>(field.Size()));
      }
  }
}

// ---- Text fields ------------------------------------------------------------

bool IsCharType(db::TFieldType type) {
  return type == db::ftString || type == db::ftFixedChar;
}

// An integer part of a stored date; `fallback` when it is not one.
int DatePart(std::string_view text, std::size_t pos, std::size_t count,
             int fallback) {
  // pos past the end gives the fallback; substr shortens count at the end of the text.
  if (pos >= text.size()) return fallback;
  std::string_view part = text.substr(pos, count);
  std::int32_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') {
      value = -1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // Anything other than plain digits goes through ParseInt32, which accepts a sign; blanks or an
  // empty part fail and give the fallback.
  if (value >= 0) return value;  // plain digits, the usual case
  return ParseInt32(part, value) ? value : fallback;
}

// "yyyymmdd" and, for a date-time in a long enough field, "hhnnss". Dates
// are read as the platform reads them: unreadable parts count as 1, an
// impossible date is day 0, an unreadable time is midnight.
double DecodeDateTextOnce(std::string_view text, db::TFieldType type) {
  platform::TDateTime date;
  if (!platform::TryEncodeDate(DatePart(text, 0, 4, 1), DatePart(text, 4, 2, 1),
                               DatePart(text, 6, 2, 1), date)) {
    return 0;
  }
  platform::TDateTime time = 0;
  if (type == db::ftDateTime && text.size() >= 14 &&
      !platform::TryEncodeTime(DatePart(text, 8, 2, -1),
                               DatePart(text, 10, 2, -1),
                               DatePart(text, 12, 2, -1), 0, time)) {
    time = 0;
  }
  // TryEncodeTime gives a fraction of a day, which is turned into milliseconds for JoinDateTime.
  return JoinDateTime(date, time * kMSecsPerDay);
}

double DecodeDateText(std::string_view text, db::TFieldType type) {
  // Records next to each other often hold the same date (a day's punches):
  // the last plain date read is kept with its text.
  struct TLastDate {
    bool kept = false;
    char text[8] = {};
    double value = 0;
  };
  // thread_local gives each thread its own entry, so no locking is needed. Only 8-character ftDate
  // texts are kept, since the cache keys on exactly 8 bytes.
  thread_local TLastDate last;
  const bool plain_date = type == db::ftDate && text.size() == 8;
  // kept starts false, so the first call never matches the zeroed text.
  if (plain_date && last.kept && std::memcmp(last.text, text.data(), 8) == 0) {
    return last.value;
  }
  double value = DecodeDateTextOnce(text, type);
  if (plain_date) {
    last.kept = true;
    std::memcpy(last.text, text.data(), 8);
    last.value = value;
  }
  return value;
}

void DecodeTextValue(std::string_view text, db::TFieldType type,
                     bool native_format, void* dest) {
  if (IsCharType(type)) {
    // dest must have room for the text plus its terminating zero.
    std::memcpy(dest, text.data(), text.size());
    static_cast<char*>(dest)[text.size()] = '\0';
  } else if (type == db::ftLargeint) {
    std::int64_t value;
    // Text that is not an integer stores 0, so "12a" becomes 0.
    Store(dest, ParseInt64(text, value) ? value : std::int64_t{0});
  } else if (type == db::ftSmallint || type == db::ftInteger ||
             type == db::ftWord || type == db::ftAutoInc) {
    std::int32_t value;
    PutInteger(type, dest, ParseInt32(text, value) ? value : 0);
  } else if (IsFloatType(type)) {
    double value;
    Store(dest, ParseNumber(text, value) ? value : 0.0);
  } else if (type == db::ftBoolean) {
    // DecodeText has already returned on empty text, so text[0] exists.
    char c = text[0];
    Store(dest, static_cast<std::uint16_t>(c == 'T' || c == 't' || c == 'Y' ||
                                           c == 'y'));
  } else if (type == db::ftDate || type == db::ftDateTime) {
    // ftTime and other types fall through and leave dest untouched.
    PutDateTime(type, native_format, dest, DecodeDateText(text, type));
  }
}

bool DecodeText(std::string_view text, db::TFieldType type, bool native_format,
                void* dest) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Character types keep leading blanks; numbers, booleans and dates lose blanks on both sides.
  if (!IsCharType(type)) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (text.empty()) {
    // An empty character result is still written as an empty string.
    if (dest != nullptr && IsCharType(type)) static_cast<char*>(dest)[0] = '\0';
    return false;
  }
  // A logical '?' is "not yet set": no value, as blank.
  if (type == db::ftBoolean && text[0] == '?') return false;
  if (dest != nullptr) DecodeTextValue(text, type, native_format, dest);
  return true;
}

// Writes `text` at the start of the field and fills the rest with spaces;
// what does not fit is cut.
void PutLeft(std::string_view text, char* p, int width) {
  // width must not be negative; text longer than the field is cut.
  const auto n = std::min<std::size_t>(text.size(), width);
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', width - n);
}

void EncodeDateText(double value, db::TFieldType type, char* p, int width) {
  TDayTime split;
  if (!SplitDateTime(value, split)) {  // no calendar date: no value
    std::memset(p, ' ', width);
    return;
  }
  int year, month, day;
  // The seconds are truncated from the milliseconds, so 45296789 msec gives 12:34:56.
  platform::DecodeDate(static_cast<double>(split.day), year, month, day);
  const std::int64_t seconds = split.msec / 1000;
  char digits[14];
  pager::JustifiedOf64(year, 4, '0', digits);
  pager::JustifiedOf64(month, 2, '0', digits + 4);
  pager::JustifiedOf64(day, 2, '0', digits + 6);
  pager::JustifiedOf64(seconds / 3600, 2, '0', digits + 8);
  pager::JustifiedOf64(seconds / 60 % 60, 2, '0', digits + 10);
  pager::JustifiedOf64(seconds % 60, 2, '0', digits + 12);
  // The time is written only for ftDateTime fields at least 14 wide; otherwise the text is the 8
  // date digits.
  const bool with_time = type == db::ftDateTime && width >= 14;
  PutLeft(std::string_view(digits, with_time ? 14 : 8), p, width);
}

void EncodeText(const TDbfFieldDef& field, db::TFieldType type,
                bool native_format, const void* src, unsigned char* bytes) {
  char* p = reinterpret_cast<char*>(bytes);
  // A negative size counts as zero width.
  const int width = std::max(field.Size(), 0);
  if (src == nullptr) {
    std::memset(p, ' ', width);
  } else if (IsCharType(type)) {
    const char* text = static_cast<const char*>(src);
    int length = 0;
    while (length < width && text[length] != '\0') ++length;
    PutLeft(std::string_view(text, length), p, width);
  } else if (type == db::ftLargeint) {
    pager::JustifiedOf64(Load<std::int64_t>(src), width, ' ', p);
  } else if (type == db::ftSmallint || type == db::ftInteger ||
             type == db::ftWord || type == db::ftAutoInc) {
    // A memo block number is padded with zeros.
    pager::JustifiedOf64(TakeInteger(type, src), width,
                         field.IsBlob() ? '0' : ' ', p);
  } else if (IsFloatType(type)) {
    // The text is padded with blanks on the left to the field width, and anything longer is cut on
    // the right: 3.5 with precision 2 in width 8 gives "    3.50".
    std::string text = FixedPointText(Load<double>(src), field.Precision());
    if (static_cast<int>(text.size()) < width) {
      text.insert(0, width - text.size(), ' ');
    }
    PutLeft(text, p, width);
  } else if (type == db::ftBoolean) {
    // A boolean is written as a single T or F, then blanks.
    PutLeft(Load<std::uint16_t>(src) != 0 ? "T" : "F", p, width);
  } else if (type == db::ftDate || type == db::ftDateTime) {
    EncodeDateText(TakeDateTime(type, native_format, src), type, p, width);
  }
}

// Adds one to a string of decimal digits; "999" becomes "1000".
void IncrementDigits(std::string& digits) {
  // Each '9' becomes '0' and carries to the digit on its left.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FixedPointText(double value, int decimals) {
  // A negative decimals count is treated as 0.
  decimals = std::max(decimals, 0);
  // 15 significant digits, with exponent and sign reported apart.
  platform::TFloatDecimal d = platform::FloatToDecimal(value, 15);
  if (d.special) {
    if (std::isnan(value)) return "NAN";
    return d.negative ? "-INF" : "INF";
  }
  // The value is 0.d1d2d3... x 10^exponent; keep the digits up to the last
  // decimal and round on the next one.
  const long kept = static_cast<long>(d.exponent) + decimals;
  std::string digits;
  // A negative kept, such as 0.0001 with 2 decimals, leaves no digits, and padding then gives
  // "0.00".
  if (kept >= 0) {
    digits = d.digits.substr(0, std::min<std::size_t>(kept, d.digits.size()));
    digits.resize(static_cast<std::size_t>(kept), '0');
    if (static_cast<std::size_t>(kept) < d.digits.size() &&
        d.digits[kept] >= '5') {
      IncrementDigits(digits);
    }
  }
  // Leading zeros make at least one digit stand before the point.
  if (digits.size() <= static_cast<std::size_t>(decimals)) {
    digits.insert(0, decimals + 1 - digits.size(), '0');
  }
  // A value that rounds to zero gets no minus sign, so -0.001 with 2 decimals is "0.00".
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (decimals > 0) digits.insert(digits.size() - decimals, 1, '.');
  if (d.negative && !zero) digits.insert(0, 1, '-');
  return digits;
}

bool DecodeField(const TDbfFieldDef& field, db::TFieldType type,
                 bool native_format, void* dest, const unsigned char* record,
                 const TDbfFieldDef* null_flags,
                 TDateTimeHandling date_time_handling) {
  // Without a record there is no value.
  if (record == nullptr) return false;
  int null_byte;
  unsigned char null_mask;
  if (NullBitOf(field, null_flags, null_byte, null_mask)) {
    // A null field has no value whether or not a buffer is given; the
    // bytes of a null binary field are not a value.
    if ((record[null_byte] & null_mask) != 0) return false;
    if (dest == nullptr) return true;
  }
  const unsigned char* p = record + field.Offset();
  if (IsBinary(field)) {
    return DecodeBinary(field, type, native_format, dest, p,
                        date_time_handling);
  }
  if (field.NativeFieldType() == 'V') {
    // A text of variable length keeps its trailing blanks.
    std::string_view text = VarFieldBytes(field, record, null_flags);
    // The text ends at its first zero byte.
    text = text.substr(0, text.find('\0'));
    // DecodeText handles empty text and trims non-character types; character types go direct so
    // trailing blanks stay.
    if (text.empty() || !IsCharType(type)) {
      return DecodeText(text, type, native_format, dest);
    }
    if (dest != nullptr) DecodeTextValue(text, type, native_format, dest);
    return true;
  }
  return DecodeText(
      std::string_view(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(std::max(field.Size(), 0))),
      type, native_format, dest);
}

std::string_view VarFieldBytes(const TDbfFieldDef& field,
                               const unsigned char* record,
                               const TDbfFieldDef* null_flags) {
  // With the variable-length bit set, the last byte of the field holds the length: size 10 with
  // last byte 3 gives the first 3 bytes. Without the bit, the whole field is returned.
  const auto size = static_cast<std::size_t>(std::max(field.Size(), 0));
  std::string_view bytes(reinterpret_cast<const char*>(record + field.Offset()),
                         size);
  int byte;
  unsigned char mask;
  if (size == 0 || !IsVarLength(field) ||
      !FlagBitOf(field.VarLengthPosition(), null_flags, byte, mask) ||
      (record[byte] & mask) == 0) {
    return bytes;
  }
  // The count is at most the bytes before it.
  const std::size_t count = record[field.Offset() + size - 1];
  return bytes.substr(0, std::min(count, size - 1));
}

void PutVarFieldBytes(const TDbfFieldDef& field, std::string_view bytes,
                      unsigned char* record, const TDbfFieldDef* null_flags) {
  const auto size = static_cast<std::size_t>(std::max(field.Size(), 0));
  unsigned char* p = record + field.Offset();
  // Bytes beyond the field size are cut, and the rest of the field is filled with blanks.
  const std::size_t n = std::min(bytes.size(), size);
  if (n > 0) std::memcpy(p, bytes.data(), n);  // an empty view may be null
  std::memset(p + n, ' ', size - n);
  int byte;
  unsigned char mask;
  // Without a variable-length bit the length is not recorded, and the padding blanks then read as
  // text.
  if (!FlagBitOf(field.VarLengthPosition(), null_flags, byte, mask)) return;
  // Shorter text records its length in the last byte and sets the bit: "abc" in size 10 puts 3 at
  // byte 9. Text that fills the field clears the bit, as every byte is text.
  if (n < size) {
    p[size - 1] = static_cast<unsigned char>(n);
    record[byte] |= mask;
  } else {
    record[byte] &= static_cast<unsigned char>(~mask);
  }
}

namespace {

// The length of p[0, length) without its trailing blanks. Short texts in
// wide fields are the rule: eight bytes at a time, the last word telling
// how many of its bytes are blanks.
std::size_t WithoutTrailingBlanks(const char* p, std::size_t length) {
  // Eight blanks, one per byte.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p + length - 8, 8);
    // Blanks become zero bytes; the last bytes are the highest ones.
    static_assert(std::endian::native == std::endian::little);
    const std::uint64_t marks = word ^ kBlanks;
    // On little-endian words the last bytes in memory are the high ones, so countl_zero / 8 counts
    // the trailing blanks. For "ab" plus six blanks, the marks are 0x4241, with 49 leading zero
    // bits; division by 8 gives 6, so length drops by 6.
    if (marks != 0) return length - std::countl_zero(marks) / 8;
    length -= 8;
  }
  while (length > 0 && p[length - 1] == ' ') --length;
  return length;
}

}  // namespace

TTextRead DecodeFieldText(const TDbfFieldDef& field,
                          const unsigned char* record,
                          const TDbfFieldDef* null_flags, std::string& out) {
  // For binary fields and blobs, out is returned without being cleared.
  if (record == nullptr || IsBinary(field) || field.IsBlob()) return trNoText;
  out.clear();
  int null_byte;
  unsigned char null_mask;
  if (NullBitOf(field, null_flags, null_byte, null_mask) &&
      (record[null_byte] & null_mask) != 0) {
    return trNoValue;
  }
  const char* p = reinterpret_cast<const char*>(record + field.Offset());
  std::size_t length = static_cast<std::size_t>(std::max(field.Size(), 0));
  if (field.NativeFieldType() == 'V') {
    // A 'V' field's length includes its trailing blanks.
    length = VarFieldBytes(field, record, null_flags).size();  // blanks too
  } else {
    length = WithoutTrailingBlanks(p, length);
  }
  if (length == 0) return trNoValue;
  // Appending to the emptied string copies without assign's overlap checks.
  // Printable ASCII, the usual text, holds no zero byte to cut at.
  if (platform::IsPrintableAscii(std::string_view(p, length))) {
    out.append(p, length);
    return trAsciiValue;
  }
  // Text that is not printable ASCII is cut at its first zero byte.
  const void* end = std::memchr(p, '\0', length);
  out.append(p, end != nullptr ? static_cast<const char*>(end) - p : length);
  return trValue;
}

void EncodeField(const TDbfFieldDef& field, db::TFieldType type,
                 bool native_format, const void* src, unsigned char* record,
                 const TDbfFieldDef* null_flags,
                 TDateTimeHandling date_time_handling) {
  // The null bit is updated before the bytes; a null src also writes the "no value" bytes, which
  // are zeros for binary fields and blanks for text.
  if (record == nullptr) return;
  int null_byte;
  unsigned char null_mask;
  if (NullBitOf(field, null_flags, null_byte, null_mask)) {
    if (src == nullptr) {
      record[null_byte] |= null_mask;
    } else {
      record[null_byte] &= static_cast<unsigned char>(~null_mask);
    }
  }
  unsigned char* p = record + field.Offset();
  if (IsBinary(field)) {
    return EncodeBinary(field, type, native_format, src, p, date_time_handling);
  }
  // A null src gives length 0 here, so the field becomes all blanks, with a count of 0 and its bit
  // set when the flag exists. Non-character values in a 'V' field are formatted as fixed-width
  // text by EncodeText.
  if (field.NativeFieldType() == 'V' && (src == nullptr || IsCharType(type))) {
    const char* text = static_cast<const char*>(src);
    std::size_t length = 0;
    const auto width = static_cast<std::size_t>(std::max(field.Size(), 0));
    while (text != nullptr && length < width && text[length] != '\0') ++length;
    return PutVarFieldBytes(field, std::string_view(text, length), record,
                            null_flags);
  }
  EncodeText(field, type, native_format, src, p);
}

}  // namespace storage
