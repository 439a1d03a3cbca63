// Value conversions of the field classes. Getters decode into the field's
// scratch buffer; setters build their value in a local buffer, because
// OnValidate may read the field while the new value is being set.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/dataset.h"
#include "db/db_str.h"
#include "db/fields.h"
#include "platform/codepage.h"

namespace db {

namespace {

// Limits for rounding a double into a 64-bit integer without overflow.
constexpr double kInt64Low = -9223372036854775808.0;
// As a double this rounds up to 2^63, which does not fit in int64; hence the checks use < against
// it but >= against the low bound.
constexpr double kInt64High = 9223372036854775807.0;

// memcpy reads a typed value from a byte buffer without alignment or aliasing concerns.
template <class T>
T Load(const unsigned char* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

// Case-insensitive prefix test using the platform's upper-casing; a prefix longer than the text
// never matches.
bool StartsWithText(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  return platform::AnsiUpperCase(text.substr(0, prefix.size())) ==
         platform::AnsiUpperCase(prefix);
}

}  // namespace

// ---- TStringField
// -------------------------------------------------------------

TStringField::TStringField(std::string field_name, int size)
    : TField(ftString, std::move(field_name), size) {}

std::string TStringField::AsString() const {
  std::string value;
  ReadAsString(value);
  return value;
}

void TStringField::ReadAsString(std::string& out) const {
  ReadText(transliterate_, out);
}

void TStringField::SetAsString(std::string_view value) {
  std::string text = transliterate_ && DataSet() != nullptr
                         ? DataSet()->Translate(value, true)
                         : std::string(value);
  // The text goes into a zero-filled buffer of DataSize(), cut at Size() characters: with Size 5,
  // "abcdefg" stores "abcde".
  std::string buffer(DataSize(), '\0');
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(Size()));
  std::memcpy(buffer.data(), text.data(), length);
  SetData(buffer.data());
}

std::int32_t TStringField::AsInteger() const {
  return platform::StrToInt(AsString());
}

void TStringField::SetAsInteger(std::int32_t value) {
  SetAsString(platform::IntToStr(value));
}

std::int64_t TStringField::AsLargeInt() const {
  std::string text = AsString();
  std::int64_t value;
  // The 64-bit parse runs first, so values beyond 32 bits still read correctly.
  if (platform::TryStrToInt64(text, value)) return value;
  return platform::StrToInt(text);  // throws the conversion error
}

void TStringField::SetAsLargeInt(std::int64_t value) {
  SetAsString(platform::IntToStr(value));
}

double TStringField::AsFloat() const {
  return platform::StrToFloat(AsString());
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }

platform::TDateTime TStringField::AsDateTime() const {
  return platform::StrToDateTime(AsString());
}

void TStringField::SetAsDateTime(platform::TDateTime value) {
  SetAsString(platform::DateTimeToStr(value));
}

bool TStringField::AsBoolean() const {
  std::string text = AsString();
  // Only the first character decides: "Yes" and "true" read true; empty text or "0" read false.
  // SetAsBoolean's "T"/"F" round-trips.
  return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

TVariant TStringField::AsVariant() const {
  // A null field gives an empty variant, distinct from an empty string.
  if (IsNull()) return TVariant();
  return TVariant(AsString());
}

// ---- Integer fields
// -----------------------------------------------------------

TIntegerField::TIntegerField(std::string field_name)
    : TIntegerField(ftInteger, std::move(field_name), INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TFieldType data_type, std::string field_name,
                             std::int64_t min_value, std::int64_t max_value)
    : TField(data_type, std::move(field_name), 0),
      min_value_(min_value),
      max_value_(max_value) {}

TSmallintField::TSmallintField(std::string field_name)
    : TIntegerField(ftSmallint, std::move(field_name), INT16_MIN, INT16_MAX) {}

TWordField::TWordField(std::string field_name)
    : TIntegerField(ftWord, std::move(field_name), 0, UINT16_MAX) {}

TAutoIncField::TAutoIncField(std::string field_name)
    : TIntegerField(ftAutoInc, std::move(field_name), INT32_MIN, INT32_MAX) {}

std::int32_t TIntegerField::AsInteger() const {
  unsigned char* buffer = Scratch();
  // Null reads as 0; the loaded width follows DataType, so a Word is read as unsigned 16 bits and
  // 65535 stays 65535.
  if (!GetData(buffer)) return 0;
  switch (DataType()) {
    case ftSmallint:
      return Load<std::int16_t>(buffer);
    case ftWord:
      return Load<std::uint16_t>(buffer);
    default:
      return Load<std::int32_t>(buffer);
  }
}

// Funnels through the 64-bit setter so one range check serves both.
void TIntegerField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

void TIntegerField::SetAsLargeInt(std::int64_t value) {
  // Checked against the subtype's bounds before the narrowing casts below; 70000 for a
  // TSmallintField, bounded -32768 to 32767, goes to RangeError.
  if (value < min_value_ || value > max_value_) {
    RangeError(platform::IntToStr(value), min_value_, max_value_);
  }
  // Four bytes hold the widest case; Smallint and Word use only the first two.
  unsigned char buffer[sizeof(std::int32_t)];
  if (DataType() == ftSmallint) {
    auto v = static_cast<std::int16_t>(value);
    std::memcpy(buffer, &v, sizeof(v));
  } else if (DataType() == ftWord) {
    auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer, &v, sizeof(v));
  } else {
    auto v = static_cast<std::int32_t>(value);
    std::memcpy(buffer, &v, sizeof(v));
  }
  SetData(buffer);
}

std::string TIntegerField::AsString() const {
  // Null shows as empty text, not "0".
  if (IsNull()) return "";
  return platform::IntToStr(AsInteger());
}

void TIntegerField::SetAsString(std::string_view value) {
  // Empty text makes the field null instead of being parsed.
  if (value.empty()) {
    Clear();
  } else {
    SetAsLargeInt(platform::StrToInt(value));
  }
}

double TIntegerField::AsFloat() const { return AsInteger(); }

void TIntegerField::SetAsFloat(double value) {
  // Ties go to the even neighbour, as the platform rounds.
  double rounded = std::nearbyint(value);
  // The negated test also catches NaN, whose comparisons are all false; 2.5 rounds to 2, 3.5 to 4,
  // and 1e30 goes to RangeError.
  if (!(rounded >= kInt64Low && rounded < kInt64High)) {
    RangeError(FloatToText(value), min_value_, max_value_);
  }
  // Inside int64 the value is cast, then SetAsLargeInt applies the field's own bounds.
  SetAsLargeInt(static_cast<std::int64_t>(rounded));
}

TVariant TIntegerField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant(AsInteger());
}

// ---- TLargeintField
// -----------------------------------------------------------

TLargeintField::TLargeintField(std::string field_name)
    : TField(ftLargeint, std::move(field_name), 0) {}

std::int64_t TLargeintField::AsLargeInt() const {
  unsigned char* buffer = Scratch();
  // Null reads as 0.
  return GetData(buffer) ? Load<std::int64_t>(buffer) : 0;
}

void TLargeintField::SetAsLargeInt(std::int64_t value) { SetData(&value); }

std::int32_t TLargeintField::AsInteger() const {
  std::int64_t value = AsLargeInt();
  // Out-of-int32 values are reported, not truncated: 3000000000 goes to RangeError.
  if (value < INT32_MIN || value > INT32_MAX) {
    RangeError(platform::IntToStr(value), INT32_MIN, INT32_MAX);
  }
  return static_cast<std::int32_t>(value);
}

void TLargeintField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

std::string TLargeintField::AsString() const {
  if (IsNull()) return "";
  return platform::IntToStr(AsLargeInt());
}

void TLargeintField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  std::int64_t number;
  // Same order as TStringField::AsLargeInt: the 64-bit parse, then StrToInt only when that fails.
  if (!platform::TryStrToInt64(value, number)) {
    number = platform::StrToInt(value);  // throws the conversion error
  }
  SetAsLargeInt(number);
}

double TLargeintField::AsFloat() const {
  return static_cast<double>(AsLargeInt());
}

void TLargeintField::SetAsFloat(double value) {
  double rounded = std::nearbyint(value);
  if (!(rounded >= kInt64Low && rounded < kInt64High)) {
    // The message cites the full int64 range, since this field has no narrower bounds.
    RangeError(FloatToText(value), INT64_MIN, INT64_MAX);
  }
  SetAsLargeInt(static_cast<std::int64_t>(rounded));
}

TVariant TLargeintField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant(AsLargeInt());
}

// ---- Float fields
// -------------------------------------------------------------

TFloatField::TFloatField(std::string field_name)
    : TFloatField(ftFloat, std::move(field_name)) {}

TFloatField::TFloatField(TFieldType data_type, std::string field_name)
    : TField(data_type, std::move(field_name), 0) {}

TCurrencyField::TCurrencyField(std::string field_name)
    : TFloatField(ftCurrency, std::move(field_name)) {}

TBCDField::TBCDField(std::string field_name)
    : TFloatField(ftBCD, std::move(field_name)) {}

// Null is reported through the return value, so callers can tell it from 0.0.
bool TFloatField::Value(double& value) const {
  unsigned char* buffer = Scratch();
  if (!GetData(buffer)) return false;
  value = Load<double>(buffer);
  return true;
}

double TFloatField::AsFloat() const {
  double value = 0;
  return Value(value) ? value : 0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

std::int32_t TFloatField::AsInteger() const {
  double rounded = std::nearbyint(AsFloat());
  // Rounded before the check: 2147483647.4 becomes 2147483647 and passes, 2147483647.6 becomes
  // 2147483648 and fails; NaN fails too.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) {
    RangeError(FloatToText(rounded), INT32_MIN, INT32_MAX);
  }
  return static_cast<std::int32_t>(rounded);
}

void TFloatField::SetAsInteger(std::int32_t value) { SetAsFloat(value); }

void TFloatField::SetAsLargeInt(std::int64_t value) {
  // Integers above 2^53 in magnitude lose precision in the double.
  SetAsFloat(static_cast<double>(value));
}

std::string TFloatField::AsString() const {
  double value;
  // A null float shows as empty text.
  return Value(value) ? FloatToText(value) : "";
}

void TFloatField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsFloat(platform::StrToFloat(value));
  }
}

TVariant TFloatField::AsVariant() const {
  double value;
  return Value(value) ? TVariant(value) : TVariant();
}

std::string TCurrencyField::AsString() const {
  double value;
  // AsString uses two decimals without grouping, DisplayText adds thousands grouping: 1234.5 gives
  // "1234.50" and, with a comma separator, "1,234.50".
  return Value(value) ? platform::FormatFloat("0.00", value) : "";
}

std::string TCurrencyField::DisplayText() const {
  double value;
  return Value(value) ? platform::FormatFloat("#,##0.00", value) : "";
}

// ---- TBooleanField
// ------------------------------------------------------------

TBooleanField::TBooleanField(std::string field_name)
    : TField(ftBoolean, std::move(field_name), 0) {}

bool TBooleanField::AsBoolean() const {
  unsigned char* buffer = Scratch();
  // Stored as a 16-bit word; any nonzero value reads true, null reads false.
  return GetData(buffer) && Load<std::uint16_t>(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  std::uint16_t stored = value ? 1 : 0;
  SetData(&stored);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return "";
  return AsBoolean() ? kStrBooleanTrue : kStrBooleanFalse;
}

void TBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else if (StartsWithText(kStrBooleanTrue, value)) {
    SetAsBoolean(true);
  } else if (StartsWithText(kStrBooleanFalse, value)) {
    SetAsBoolean(false);
  } else {
    throw EDatabaseError(
        platform::FormatText(kStrInvalidBoolValue, {value, DisplayName()}));
  }
}

TVariant TBooleanField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant(AsBoolean());
}

// ---- Date and time fields
// -----------------------------------------------------

TDateTimeField::TDateTimeField(std::string field_name)
    : TDateTimeField(ftDateTime, std::move(field_name)) {}

TDateTimeField::TDateTimeField(TFieldType data_type, std::string field_name)
    : TField(data_type, std::move(field_name), 0) {}

TDateField::TDateField(std::string field_name)
    : TDateTimeField(ftDate, std::move(field_name)) {}

TTimeField::TTimeField(std::string field_name)
    : TDateTimeField(ftTime, std::move(field_name)) {}

platform::TDateTime TDateTimeField::AsDateTime() const {
  // A null value leaves 0 here.
  platform::TDateTime value = 0;
  ReadAsDateTime(value);
  return value;
}

bool TDateTimeField::ReadAsDateTime(platform::TDateTime& out) const {
  unsigned char* buffer = Scratch();
  // False on null, leaving out untouched.
  if (!GetData(buffer)) return false;
  out = Load<double>(buffer);
  return true;
}

void TDateTimeField::SetAsDateTime(platform::TDateTime value) {
  SetData(&value);
}

void TDateField::SetAsDateTime(platform::TDateTime value) {
  // Drops the time of day: 45000.75 stores 45000.
  TDateTimeField::SetAsDateTime(std::trunc(value));
}

double TDateTimeField::AsFloat() const { return AsDateTime(); }

void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }

std::string TDateTimeField::AsString() const {
  if (IsNull()) return "";
  // The text form follows the subtype, so a date field shows no time.
  switch (DataType()) {
    case ftDate:
      return platform::DateToStr(AsDateTime());
    case ftTime:
      return platform::TimeToStr(AsDateTime());
    default:
      return platform::DateTimeToStr(AsDateTime());
  }
}

void TDateTimeField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(platform::StrToDate(value));
      break;
    case ftTime:
      SetAsDateTime(platform::StrToTime(value));
      break;
    default:
      SetAsDateTime(platform::StrToDateTime(value));
      break;
  }
}

TVariant TDateTimeField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant::FromDateTime(AsDateTime());
}

// ---- Blob fields
// --------------------------------------------------------------

TBlobField::TBlobField(std::string field_name, TFieldType data_type)
    : TField(data_type, std::move(field_name), 0) {}

TMemoField::TMemoField(std::string field_name)
    : TBlobField(std::move(field_name), ftMemo) {}

std::string TBlobField::AsString() const {
  if (IsNull()) return "";
  // Reads the whole value through a read stream the dataset creates, then converts it when the
  // field translates text.
  std::string data = DataSet()->CreateBlobStream(*this, bmRead)->ReadAll();
  return TranslatesText() ? DataSet()->Translate(data, false) : data;
}

void TBlobField::SetAsString(std::string_view value) {
  // Writing needs the dataset's blob stream, so without a dataset this raises kStrNotEditing.
  if (DataSet() == nullptr) throw EDatabaseError(kStrNotEditing);
  std::string data =
      TranslatesText() ? DataSet()->Translate(value, true) : std::string(value);
  DataSet()->CreateBlobStream(*this, bmWrite)->WriteAll(data);
  // The change is announced only after the whole stream write has finished.
  DataSet()->FieldChanged(*this);
}

TVariant TBlobField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant(AsString());
}

// Shows only whether the blob is empty; TMemoField picks its own texts through DisplayTexts.
std::string TBlobField::DisplayText() const { return DisplayTexts(IsNull()); }

const char* TBlobField::DisplayTexts(bool empty) const {
  return empty ? kStrBlobEmptyText : kStrBlobText;
}

const char* TMemoField::DisplayTexts(bool empty) const {
  return empty ? kStrMemoEmptyText : kStrMemoText;
}

// ---- TBytesField
// --------------------------------------------------------------

TBytesField::TBytesField(std::string field_name, int size)
    : TField(ftBytes, std::move(field_name), size) {}

std::string TBytesField::AsString() const {
  unsigned char* buffer = Scratch();
  if (!GetData(buffer)) return "";
  // Returns all DataSize() bytes, trailing zeros included.
  return std::string(reinterpret_cast<const char*>(buffer), DataSize());
}

void TBytesField::SetAsString(std::string_view value) {
  // Short input is zero-padded and long input cut to DataSize().
  std::string buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), value.data(),
              std::min(value.size(), buffer.size()));
  SetData(buffer.data());
}

TVariant TBytesField::AsVariant() const {
  if (IsNull()) return TVariant();
  return TVariant(AsString());
}

}  // namespace db
