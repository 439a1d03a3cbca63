// TVariant: the loosely typed value the dataset layer passes for search keys
// (Locate, Lookup) and field values (TField::AsVariant), with the platform's
// conversions and equality.
#ifndef DB_VARIANT_H_
#define DB_VARIANT_H_

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace db {

enum TVarType : std::uint8_t {
  varNull,
  varBoolean,
  varInteger,  // 64-bit
  varDouble,
  varDate,  // platform::TDateTime
  varString,
  varArray,
};

// A value of one of the kinds above; the default is null. Copyable.
class TVariant {
 public:
  TVariant() = default;
  TVariant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TVariant(T value)
      : type_(varInteger), int_(static_cast<std::int64_t>(value)) {}
  TVariant(double value) : type_(varDouble), float_(value) {}
  TVariant(const char* value) : type_(varString), text_(value) {}
  TVariant(std::string value) : type_(varString), text_(std::move(value)) {}
  TVariant(std::string_view value) : type_(varString), text_(value) {}

  static TVariant FromDateTime(platform::TDateTime value);
  // An array of values: several search keys, or several lookup results.
  static TVariant Array(std::vector<TVariant> elements);

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  // Requires: IsArray().
  const std::vector<TVariant>& Elements() const { return elements_; }

  // Conversions as the platform makes them. Text converts with the
  // workstation's formats and throws platform::EConvertError when it does not
  // read as the type asked for; null reads as 0, false or "".
  bool AsBoolean() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  platform::TDateTime AsDateTime() const;
  std::string AsString() const;

  // The platform's variant equality: null equals only null; two texts compare
  // exactly (case counts); a text and a number compare as numbers when the
  // text reads as one (otherwise they differ; nothing is thrown); numbers,
  // dates and booleans (true is -1) compare by value; arrays element by
  // element.
  friend bool operator==(const TVariant& a, const TVariant& b);

 private:
  TVarType type_ = varNull;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
  std::vector<TVariant> elements_;
};

// A float as text in the general format: up to 15 significant digits with
// the workstation's decimal separator; scientific notation ("1E20", "1,5E-5")
// when the number is too large or too small for plain digits.
std::string FloatToText(double value);

}  // namespace db

#endif  // DB_VARIANT_H_
