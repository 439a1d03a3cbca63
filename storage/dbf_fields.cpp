/*
 * Implements the field definitions: each keeps a dataset type and a native letter in step,
 * deriving one from the other through NativeTypeOf or FieldTypeOf at its collection's version,
 * then clamping length and decimals with the length rule of the native type. Type setters derive
 * first, then apply default sizes, then the length rule, which ends by resizing the dBase 7 value
 * buffers. TDbfFieldDefs owns its definitions through unique_ptr, so moving or deleting entries
 * never relocates the other definitions. BuildDatasetFieldDefs turns the collection into dataset
 * definitions, renaming clashing names in both lists.
 */
#include "storage/dbf_fields.h"

#include <algorithm>
#include <cctype>

#include "platform/sysutils.h"
#include "storage/dbf_str.h"

namespace storage {

using pager::EDbfError;
using pager::kLevelDBase3;
using pager::kLevelDBase4;
using pager::kLevelDBase7;
using pager::kLevelFoxPro;
using pager::kVersionDBase3;
using pager::kVersionDBase4;
using pager::kVersionDBase7;
using pager::kVersionFoxPro;

namespace {

// The longest character field: 255 bytes, or 65535 in FoxPro tables, whose
// descriptors keep the high byte of the length in the decimals byte.
constexpr std::int32_t kMaxCharLength = 255;
constexpr std::int32_t kMaxFoxCharLength = 65535;
// Upper bound on the length of a text number ('N', 'F').
constexpr std::int32_t kMaxNumericLength = 20;

// Native type of a dataset type at a table version; 0 when there is none.
char NativeTypeOf(db::TFieldType type, int version) {
  switch (type) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
      return 'C';
    case db::ftSmallint:
    case db::ftWord:
    case db::ftLargeint:
    case db::ftFloat:
      return 'N';
    case db::ftInteger:
      // Outside dBase 7 an integer is stored as text 'N'; ApplyDefaultSize gives it 9 digits,
      // which FieldTypeOf reads back as ftInteger.
      return version == kVersionDBase7 ? 'I' : 'N';
    case db::ftCurrency:
    case db::ftBCD:
      // Currency has a native type only in FoxPro tables, so SetFieldType throws for it at any
      // other version.
      return version == kVersionFoxPro ? 'Y' : 0;
    case db::ftBoolean:
      return 'L';
    case db::ftDate:
      return 'D';
    case db::ftDateTime:
      // Without '@' or 'T', a date-time falls back to the date-only 'D', so the time part has no
      // place to go.
      if (version == kVersionDBase7) return '@';
      return version == kVersionFoxPro ? 'T' : 'D';
    case db::ftAutoInc:
      return '+';
    case db::ftBlob:
      return 'B';
    case db::ftMemo:
      return 'M';
    case db::ftDBaseOle:
      return 'G';
    default:
      return 0;
  }
}

// Dataset type of a native letter; 'N' and 'F' depend on size and decimals.
db::TFieldType FieldTypeOf(char native, std::int32_t size,
                           std::int32_t precision, int version) {
  switch (native) {
    case 'C':
      return db::ftString;
    case 'N':
    case 'F':
      // Worked cases: size 4, decimals 0 gives ftSmallint; size 9 gives ftInteger; size 10 gives
      // ftLargeint; any decimals give ftFloat.
      if (precision > 0) return db::ftFloat;
      if (size < 5) return db::ftSmallint;
      return size < 10 ? db::ftInteger : db::ftLargeint;
    case 'D':
      return db::ftDate;
    case 'L':
      return db::ftBoolean;
    case 'M':
      return db::ftMemo;
    case 'B':
      return version == kVersionFoxPro ? db::ftFloat : db::ftBlob;
    case 'G':
      return db::ftDBaseOle;
    case 'I':
      return db::ftInteger;
    case '+':
      // Outside dBase 7 the letter '+' is kept but maps to ftUnknown.
      return version == kVersionDBase7 ? db::ftAutoInc : db::ftUnknown;
    case '@':
    case 'T':
      return db::ftDateTime;
    case 'O':
      return db::ftFloat;
    case 'Y':
      return db::ftBCD;
    case '0':
    case 'Q':  // the stored bytes, the length byte included
      return db::ftBytes;
    case 'V':
      return db::ftString;
    case 'W':
      return db::ftBlob;
    default:
      return db::ftUnknown;
  }
}

bool IsKnownNative(char letter) {
  // The list holds the digit '0' (null flags), not the zero byte.
  return std::string_view("CNFDLMBGI+@OTY0VQW").find(letter) !=
         std::string_view::npos;
}

// Upper-case hex without leading zeros, e.g. 26 gives "1A"; the do-while makes 0 give "0".
std::string HexOf(unsigned value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string reversed;
  do {
    reversed.push_back(kHex[value % 16]);
    value /= 16;
  } while (value != 0);
  return std::string(reversed.rbegin(), reversed.rend());
}

[[noreturn]] void RaiseNotSupported(const std::string& name,
                                    db::TFieldType type) {
  throw EDbfError(
      platform::FormatText(kStrFieldTypeNotSupported, {name, HexOf(type)}));
}

// Casts to unsigned char before std::toupper, whose argument must be representable as unsigned
// char or EOF.
std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return result;
}

}  // namespace

// ---- TDbfFieldDef -----------------------------------------------------------

TDbfFieldDef::TDbfFieldDef(TDbfFieldDefs* collection)
    : collection_(collection) {}

int TDbfFieldDef::Version() const {
  // A standalone definition follows the dBase IV rules.
  return collection_ != nullptr ? collection_->Version() : kVersionDBase4;
}

int TDbfFieldDef::Index() const {
  return collection_ != nullptr ? collection_->IndexOf(this) : 0;
}

void TDbfFieldDef::SetIndex(int index) {
  if (collection_ == nullptr) return;
  // IndexOf gives -1 for a definition its collection does not hold; then nothing moves.
  int current = collection_->IndexOf(this);
  if (current >= 0) collection_->Move(current, index);
}

// The type is stored before DeriveNativeType, so it stays even when that throws; size and decimals
// are then left as they were.
void TDbfFieldDef::SetFieldType(db::TFieldType type) {
  field_type_ = type;
  DeriveNativeType();
  ApplyDefaultSize();
  ApplyLengthRule();
}

void TDbfFieldDef::SetNativeFieldType(char letter) {
  // ASCII lower-case to upper-case by subtracting 32.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (static_cast<unsigned char>(letter) == 0x91) letter = 'C';
  native_field_type_ = IsKnownNative(letter) ? letter : 0;
  // FieldTypeOf reads the current size and decimals for 'N' and 'F', so these must already be set;
  // an unknown letter stored as 0 gives ftUnknown.
  field_type_ = FieldTypeOf(native_field_type_, size_, precision_, Version());
  ApplyLengthRule();
}

void TDbfFieldDef::SetSize(std::int32_t size) {
  size_ = size;
  ApplyLengthRule();
}

// Clamps to 65535 at every version, past the 255 cap the length rule applies outside FoxPro;
// ignored for anything but 'C'.
void TDbfFieldDef::SetStoredCharLength(std::int32_t size) {
  if (native_field_type_ != 'C') return;
  size_ = std::clamp(size, 0, kMaxFoxCharLength);
  precision_ = 0;
  ResizeValueBuffers();
}

void TDbfFieldDef::SetPrecision(std::int32_t precision) {
  precision_ = precision;
  ApplyLengthRule();
}

void TDbfFieldDef::DeriveNativeType() {
  native_field_type_ = NativeTypeOf(field_type_, Version());
  if (native_field_type_ == 0) RaiseNotSupported(field_name_, field_type_);
}

// Default length and decimals of a dataset type; types not listed keep what
// they have and rely on the length rule of their native type.
void TDbfFieldDef::ApplyDefaultSize() {
  switch (field_type_) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
      SetLength(30, 0);
      break;
    case db::ftSmallint:
    case db::ftWord:
      SetLength(4, 0);
      break;
    case db::ftInteger:
      // dBase 7 stores integers as 4-byte binary 'I'; elsewhere as 9 text digits.
      SetLength(Version() == kVersionDBase7 ? 4 : 9, 0);
      break;
    case db::ftLargeint:
      SetLength(18, 0);
      break;
    case db::ftFloat:
      SetLength(18, 8);
      break;
    case db::ftCurrency:
    case db::ftBCD:
      SetLength(8, 4);
      break;
    case db::ftAutoInc:
      SetLength(4, 0);
      break;
    default:
      break;
  }
}

void TDbfFieldDef::ApplyLengthRule() {
  const bool fox = Version() == kVersionFoxPro;
  switch (native_field_type_) {
    case 'C':
      size_ = std::clamp(size_, 0, fox ? kMaxFoxCharLength : kMaxCharLength);
      precision_ = 0;
      break;
    case 'N':
    case 'F':
      size_ = std::clamp(size_, 1, kMaxNumericLength);
      // Decimals stay below the length minus 2: size 5 with 4 decimals gives 3; size 1 gives 0
      // after the max.
      precision_ = std::max(0, std::min(precision_, size_ - 2));
      break;
    case 'D':
    case '@':
    case 'O':
      SetLength(8, 0);
      break;
    case 'I':
    case '+':
      SetLength(4, 0);
      break;
    case 'L':
      SetLength(1, 0);
      break;
    case 'Y':
      SetLength(8, 4);
      break;
    case 'M':
    case 'G':
      // FoxPro keeps a 4-byte binary block number or 10 text digits; any other length becomes 4.
      if (!fox) {
        size_ = 10;
      } else if (size_ != 4 && size_ != 10) {
        size_ = 4;
      }
      precision_ = 0;
      break;
    case 'B':
      // A FoxPro 'B' is a double and keeps the length it was given.
      if (!fox) SetLength(10, 0);
      break;
    case 'W':
      SetLength(4, 0);
      break;
    case 'T':
      // FoxPro stores 'T' in 8 binary bytes; elsewhere as the 14 characters "yyyymmddhhnnss".
      SetLength(fox ? 8 : 14, 0);
      break;
    default:
      break;
  }
  ResizeValueBuffers();
}

void TDbfFieldDef::ResizeValueBuffers() {
  // Only version 6 (dBase 7) keeps value buffers; a negative size counts as 0 and growth is
  // zero-filled by resize.
  if (Version() != kVersionDBase7) return;
  const auto size = static_cast<std::size_t>(std::max(size_, 0));
  default_buf_.resize(size);
  min_buf_.resize(size);
  max_buf_.resize(size);
}

// Copies fields raw, so a source that broke the length rules passes that on; the collection
// pointer is not copied.
void TDbfFieldDef::Assign(const TDbfFieldDef& source) {
  if (&source == this) return;
  field_name_ = source.field_name_;
  field_type_ = source.field_type_;
  native_field_type_ = source.native_field_type_;
  size_ = source.size_;
  precision_ = source.precision_;
  required_ = source.required_;
  hidden_ = source.hidden_;
  null_position_ = source.null_position_;
  var_length_position_ = source.var_length_position_;
  offset_ = source.offset_;
  autoinc_next_ = source.autoinc_next_;
  default_buf_ = source.default_buf_;
  min_buf_ = source.min_buf_;
  max_buf_ = source.max_buf_;
  has_default_ = source.has_default_;
  has_min_ = source.has_min_;
  has_max_ = source.has_max_;
  // Moves only when the source sits in a collection; a standalone source leaves this definition's
  // position alone.
  if (source.collection_ != nullptr) SetIndex(source.Index());
}

void TDbfFieldDef::AssignFromDataset(const TDatasetFieldDef& source) {
  field_name_ = source.name;
  field_type_ = source.data_type;
  required_ = source.required;
  if (source.index >= 0) SetIndex(source.index);
  // Throws before size is touched, leaving name, type, required flag and position already taken.
  DeriveNativeType();
  // Size 0 asks for the type's defaults; a given size and decimals are still clamped by the length
  // rule below.
  if (source.size == 0) {
    ApplyDefaultSize();
  } else {
    size_ = source.size;
    precision_ = source.precision;
  }
  ApplyLengthRule();
  has_default_ = has_min_ = has_max_ = false;
}

void TDbfFieldDef::AssignToDataset(TDatasetFieldDef& dest) const {
  dest.data_type = field_type_;
  dest.required = required_;
  dest.size = size_;
  dest.name = field_name_;
  // Precision and position are not written back.
  dest.read_only = false;
  dest.hidden = false;
}

// ---- TDbfFieldDefs ----------------------------------------------------------

int TDbfFieldDefs::VersionOfLevel(int level) {
  switch (level) {
    case kLevelDBase3:
      return kVersionDBase3;
    case kLevelDBase7:
      return kVersionDBase7;
    case kLevelFoxPro:
      return kVersionFoxPro;
    default:
      return kVersionDBase4;
  }
}

int TDbfFieldDefs::LevelOfVersion(int version) {
  switch (version) {
    case kVersionDBase3:
      return kLevelDBase3;
    case kVersionDBase7:
      return kLevelDBase7;
    case kVersionFoxPro:
      return kLevelFoxPro;
    default:
      return kLevelDBase4;
  }
}

TDbfFieldDef& TDbfFieldDefs::Add() {
  // Held by unique_ptr so references to definitions survive the vector's growth.
  items_.push_back(std::make_unique<TDbfFieldDef>(this));
  return *items_.back();
}

TDbfFieldDef& TDbfFieldDefs::AddFieldDef(std::string_view name,
                                         char native_type, std::int32_t size,
                                         std::int32_t precision) {
  TDbfFieldDef& def = Add();
  def.SetFieldName(name);
  // Size and decimals go first because SetNativeFieldType derives the 'N'/'F' dataset type from
  // them; the length rules they apply here run with the still unset native type and clamp nothing.
  def.SetSize(size);
  def.SetPrecision(precision);
  def.SetNativeFieldType(native_type);
  return def;
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& source) {
  if (&source == this) return;
  Clear();
  version_ = source.version_;
  // Copies are appended in order, so each one's position already matches its source's and Assign
  // moves nothing.
  for (const auto& item : source.items_) Add().Assign(*item);
}

void TDbfFieldDefs::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Destroys the definition; references to it dangle afterwards.
  items_.erase(items_.begin() + index);
}

int TDbfFieldDefs::IndexOf(const TDbfFieldDef* def) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[i].get() == def) return i;
  }
  return -1;
}

void TDbfFieldDefs::Move(int from, int to) {
  if (from < 0 || from >= Count()) return;
  // Example: with 3 items, Move(0, 9) clamps the target to 2 and puts the first item last.
  to = std::clamp(to, 0, Count() - 1);
  if (from == to) return;
  auto item = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
}

TDbfFieldDef* TDbfFieldDefs::FindByName(std::string_view name) {
  for (auto& item : items_) {
    // Case-sensitive, unlike the clash check of BuildDatasetFieldDefs.
    if (item->FieldName() == name) return item.get();
  }
  return nullptr;
}

// ---- Dataset field definitions ----------------------------------------------

namespace {

bool NameTaken(const std::vector<TDatasetFieldDef>& defs,
               const std::string& upper_name) {
  return std::any_of(defs.begin(), defs.end(), [&](const auto& def) {
    return UpperAscii(def.name) == upper_name;
  });
}

std::string UniqueName(const std::vector<TDatasetFieldDef>& defs,
                       const std::string& name) {
  if (!NameTaken(defs, UpperAscii(name))) return name;
  // Example: with "NAME" taken, "Name" becomes "Name2", or "Name3" when "NAME2" is taken too.
  for (int suffix = 2;; ++suffix) {
    std::string candidate = name + std::to_string(suffix);
    if (!NameTaken(defs, UpperAscii(candidate))) return candidate;
  }
}

}  // namespace

std::vector<TDatasetFieldDef> BuildDatasetFieldDefs(TDbfFieldDefs& table_defs) {
  std::vector<TDatasetFieldDef> result;
  result.reserve(table_defs.Count());
  for (int i = 0; i < table_defs.Count(); ++i) {
    TDbfFieldDef& field = table_defs[i];
    // Checks only names already added, so the first of two equal names keeps its own; a later
    // field named like a generated one gets a further suffix, e.g. "A2" becomes "A22".
    field.SetFieldName(UniqueName(result, field.FieldName()));
    TDatasetFieldDef def;
    def.name = field.FieldName();
    def.data_type = field.FieldType();
    const bool sized = def.data_type == db::ftString ||
                       def.data_type == db::ftBCD ||
                       def.data_type == db::ftBytes;
    // Every other type gets size 0.
    def.size = sized ? field.Size() : 0;
    if (def.data_type == db::ftFloat) def.precision = field.Precision();
    def.read_only = def.data_type == db::ftAutoInc;
    def.hidden = field.Hidden();
    def.index = i;
    result.push_back(std::move(def));
  }
  return result;
}

bool IsVisualFoxProType(char native) {
  // A native type of 0 (unknown) never counts.
  return std::string_view("+0BOTYVQW").find(native) != std::string_view::npos &&
         native != 0;
}

bool IsVarLengthType(char native) { return native == 'V' || native == 'Q'; }

}  // namespace storage
