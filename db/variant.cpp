/*
 * Turns doubles into text in the manner of the platform's general float format, and converts
 * TVariant values between kinds. Each conversion switches on type_, reading int_ for booleans and
 * integers, float_ for doubles and dates, and text_ for strings. Arrays convert to nothing and
 * throw EConvertError. Text goes through the platform's parsers with the workstation's decimal
 * separator.
 */
#include "db/variant.h"

#include <cmath>
#include <cstdint>

#include "db/db_str.h"
#include "platform/codepage.h"

namespace db {

namespace {

// Numbers take "E" notation past 15 integer digits or below 0.0001, as the
// platform's general float format does.
constexpr int kGeneralPrecision = 15;
// The exponent places the point before the digits (value = 0.digits × 10^exponent). So 0.0001 is
// digits "1" at exponent -3 and stays fixed as "0,0001", while 0.00001, at exponent -4, becomes
// "1E-5".
constexpr int kSmallestFixedExponent = -3;

// At exponent 0 or below the text is "0", the separator, then -exponent zeros and the digits: "25"
// at -1 gives "0,025". Above 0 the first exponent digits form the whole part, padded with zeros:
// "12" at 4 gives "1200", and "12345" at 2 gives "12,345".
std::string FixedText(const platform::TFloatDecimal& d, char separator) {
  std::string out;
  if (d.exponent <= 0) {
    out = "0";
    out += separator;
    out.append(-d.exponent, '0');
    out += d.digits;
    return out;
  }
  const int whole = d.exponent;
  for (int i = 0; i < whole; ++i) {
    out += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
  }
  if (static_cast<int>(d.digits.size()) > whole) {
    out += separator;
    out += d.digits.substr(whole);
  }
  return out;
}

// Writes one digit, the rest after the separator, then the power of ten, one less than the
// exponent: "123" at 17 gives "1,23E16". The digits must not be empty.
std::string ScientificText(const platform::TFloatDecimal& d, char separator) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += separator;
    out += d.digits.substr(1);
  }
  out += 'E';
  out += platform::IntToStr(d.exponent - 1);
  return out;
}

}  // namespace

std::string FloatToText(double value) {
  platform::TFloatDecimal d =
      platform::FloatToDecimal(value, kGeneralPrecision);
  if (d.special) {
    if (std::isnan(value)) return "NAN";
    return d.negative ? "-INF" : "INF";
  }
  if (d.digits.empty()) return "0";
  const char separator = platform::FormatSettings().decimal_separator;
  std::string text = d.negative ? "-" : "";
  // More than 15 integer digits take E notation: 1e15 is "1" at exponent 16 and prints as "1E15".
  if (d.exponent > kGeneralPrecision || d.exponent < kSmallestFixedExponent) {
    return text + ScientificText(d, separator);
  }
  return text + FixedText(d, separator);
}

TVariant TVariant::FromDateTime(platform::TDateTime value) {
  TVariant v(value);
  v.type_ = varDate;
  return v;
}

TVariant TVariant::Array(std::vector<TVariant> elements) {
  TVariant v;
  v.type_ = varArray;
  v.elements_ = std::move(elements);
  return v;
}

bool TVariant::AsBoolean() const {
  switch (type_) {
    case varNull:
      return false;
    case varBoolean:
    case varInteger:
      return int_ != 0;
    case varDouble:
    case varDate:
      return float_ != 0;
    case varString: {
      // The text is trimmed and upper-cased before it is matched against the true and false texts;
      // any other text is read as a number, with nonzero meaning true.
      std::string upper = platform::AnsiUpperCase(platform::Trim(text_));
      if (upper == platform::AnsiUpperCase(kStrBooleanTrue)) return true;
      if (upper == platform::AnsiUpperCase(kStrBooleanFalse)) return false;
      return platform::StrToFloat(text_) != 0;
    }
    case varArray:
      break;
  }
  throw platform::EConvertError(kStrInvalidVarCast);
}

std::int64_t TVariant::AsInteger() const {
  switch (type_) {
    case varNull:
      return 0;
    case varBoolean:
      return int_ != 0 ? -1 : 0;
    case varInteger:
      return int_;
    case varDouble:
    case varDate:
      // Ties go to the even neighbour, as the platform rounds.
      return static_cast<std::int64_t>(std::nearbyint(float_));
    // An integer text is taken as it stands; otherwise a decimal text is rounded, so "2,7" with a
    // comma separator gives 3.
    case varString: {
      std::int64_t result;
      if (platform::TryStrToInt64(text_, result)) return result;
      double number;
      if (platform::TryStrToFloat(
              text_, number, platform::FormatSettings().decimal_separator)) {
        return static_cast<std::int64_t>(std::nearbyint(number));
      }
      return platform::StrToInt(text_);  // throws the conversion error
    }
    case varArray:
      break;
  }
  throw platform::EConvertError(kStrInvalidVarCast);
}

double TVariant::AsFloat() const {
  switch (type_) {
    case varNull:
      return 0;
    case varBoolean:
      return int_ != 0 ? -1 : 0;
    case varInteger:
      return static_cast<double>(int_);
    case varDouble:
    case varDate:
      return float_;
    case varString:
      return platform::StrToFloat(text_);
    case varArray:
      break;
  }
  throw platform::EConvertError(kStrInvalidVarCast);
}

platform::TDateTime TVariant::AsDateTime() const {
  // Text is parsed as date-time text. Every other kind reads as a day count through AsFloat, so
  // integer 2 is day 2.
  if (type_ == varString) return platform::StrToDateTime(text_);
  return AsFloat();
}

std::string TVariant::AsString() const {
  switch (type_) {
    case varNull:
      return "";
    case varBoolean:
      return int_ != 0 ? kStrBooleanTrue : kStrBooleanFalse;
    case varInteger:
      return platform::IntToStr(int_);
    case varDouble:
      return FloatToText(float_);
    case varDate:
      return platform::DateTimeToStr(float_);
    case varString:
      return text_;
    case varArray:
      break;
  }
  throw platform::EConvertError(kStrInvalidVarCast);
}

bool operator==(const TVariant& a, const TVariant& b) {
  // Null equals only null, and arrays compare element by element through this operator. Two
  // integers compare exactly, so int64 values beyond double precision stay distinct. A text that
  // does not read as a number makes the result false rather than throwing.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsArray() || b.IsArray()) {
    return a.IsArray() && b.IsArray() && a.elements_ == b.elements_;
  }
  if (a.type_ == varString && b.type_ == varString) return a.text_ == b.text_;
  if (a.type_ == varInteger && b.type_ == varInteger) return a.int_ == b.int_;
  // A text meets a number: compare as numbers when the text reads as one.
  double x, y;
  const char separator = platform::FormatSettings().decimal_separator;
  if (a.type_ == varString) {
    if (!platform::TryStrToFloat(a.text_, x, separator)) return false;
  } else {
    x = a.AsFloat();
  }
  if (b.type_ == varString) {
    if (!platform::TryStrToFloat(b.text_, y, separator)) return false;
  } else {
    y = b.AsFloat();
  }
  return x == y;
}

}  // namespace db
