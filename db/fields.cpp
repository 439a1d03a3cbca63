// Field definitions, the field base class and the fields collection. The
// value conversions of the field classes live in field_types.cpp.
#include "db/fields.h"

#include <cstring>

#include "db/dataset.h"
#include "db/db_str.h"
#include "platform/codepage.h"

namespace db {

namespace {

// Folds one byte to upper case: ASCII letters by arithmetic ('a', 0x61, becomes 'A', 0x41), and
// bytes from 0x80 up through the platform's ANSI upper-casing, so letters of the code page beyond
// ASCII also match.
unsigned char FoldChar(unsigned char c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  return platform::AnsiUpperChar(c);
}

}  // namespace

// Text types get one byte beyond Size() for the terminating NUL, so ftString of size 20 needs 21
// bytes, while bytes types get exactly Size(). A negative size counts as 0, giving 1 and 0. Types
// not listed here, blobs and memos among them, give 0.
std::size_t FieldDataSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return static_cast<std::size_t>(size < 0 ? 0 : size) + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
      return 8;
    case ftBytes:
    case ftVarBytes:
      return static_cast<std::size_t>(size < 0 ? 0 : size);
    default:
      return 0;
  }
}

// The bound comes from the name table itself, so any value past its end falls back to the
// ftUnknown entry instead of reading beyond it.
const char* FieldTypeName(TFieldType type) {
  constexpr std::size_t kCount =
      sizeof(kFieldTypeNames) / sizeof(*kFieldTypeNames);
  return type < kCount ? kFieldTypeNames[type] : kFieldTypeNames[ftUnknown];
}

// Folding maps one byte to one byte, so names of different lengths can never match and are
// rejected before the loop.
bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(static_cast<unsigned char>(a[i])) !=
        FoldChar(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// ---- TFieldDefs -------------------------------------------------------------

TFieldDef& TFieldDefs::Add(std::string name, TFieldType data_type, int size,
                           bool required) {
  // This is checked before `name` is moved from, since the message needs it. The case-insensitive
  // compare makes "Name" and "NAME" collide.
  if (IndexOf(name) >= 0) {
    throw EDatabaseError(platform::FormatText(kStrDuplicateFieldName, {name}));
  }
  TFieldDef def;
  def.name = std::move(name);
  def.data_type = data_type;
  def.size = size;
  def.required = required;
  items_.push_back(std::move(def));
  return items_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
  // A linear search in column order that answers the first match.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (SameFieldName(items_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : &items_[index];
}

// ---- TField -----------------------------------------------------------------

TField::TField(TFieldType data_type, std::string field_name, int size)
    : field_name_(std::move(field_name)), data_type_(data_type), size_(size) {}

// Gives -1 while the field belongs to no dataset. Otherwise it is the field's position, found by
// address in the dataset's Fields, and is also -1 if the field is not listed there.
int TField::Index() const {
  return dataset_ == nullptr ? -1 : dataset_->Fields().IndexOf(this);
}

std::size_t TField::DataSize() const {
  return FieldDataSize(data_type_, size_);
}

// An empty label means none was set, so a label cannot be made blank.
std::string TField::DisplayLabel() const {
  return display_label_.empty() ? field_name_ : display_label_;
}

// Zero or negative means unset, and the virtual DefaultWidth then decides: a TStringField of size
// 30 shows 30 characters.
int TField::DisplayWidth() const {
  return display_width_ > 0 ? display_width_ : DefaultWidth();
}

bool TField::CanModify() const {
  return !read_only_ && dataset_ != nullptr && dataset_->CanModify();
}

// While OnValidate runs, the pending value is read instead of the record, and a null pending value
// reports no value. The copy is DataSize() bytes, so for blobs, whose size is 0, nothing is
// copied.
bool TField::GetData(void* dest) const {
  if (validating_) {
    // OnValidate reads the value about to be stored.
    if (validate_value_ == nullptr) return false;
    if (dest != nullptr) std::memcpy(dest, validate_value_, DataSize());
    return true;
  }
  return dataset_ != nullptr && dataset_->ReadFieldData(*this, dest);
}

bool TField::ReadText(bool translate, std::string& out) const {
  // While validating, or when unbound, the value goes through GetData into a zeroed scratch
  // buffer. strnlen caps the text at Size() characters, so a buffer without a NUL is never read
  // past it; with Size() 20 the buffer has 22 bytes.
  if (validating_ || dataset_ == nullptr) {
    unsigned char* buffer = Scratch();
    bool has_value = GetData(buffer);
    const char* text = reinterpret_cast<const char*>(buffer);
    out.assign(text,
               has_value ? strnlen(text, static_cast<std::size_t>(size_)) : 0);
    // Translation happens only when the field is bound and the text is non-empty, since an unbound
    // field has no dataset to translate with.
    if (translate && dataset_ != nullptr && !out.empty()) {
      out = dataset_->Translate(out, false);
    }
    return has_value;
  }
  return dataset_->ReadFieldText(*this, translate, out);
}

void TField::SetData(const void* src) {
  // Without a dataset there is no record to write. Everything else is left to the dataset's
  // WriteFieldData.
  if (dataset_ == nullptr) {
    throw EDatabaseError(kStrNotEditing);
  }
  dataset_->WriteFieldData(*this, src);
}

// The buffer only grows, and the requested bytes are zeroed on each call, so no leftovers of an
// earlier read show. The pointer stays valid until a later call grows the vector.
unsigned char* TField::Scratch() const {
  // One spare byte: text buffers are filled up to Size() and terminated.
  std::size_t size = DataSize() + 1;
  if (scratch_.size() < size) scratch_.resize(size);
  std::memset(scratch_.data(), 0, size);
  return scratch_.data();
}

void TField::AccessError(const char* type_name) const {
  // Messages name the field by its DisplayName, so a label that was set shows in place of the
  // field name.
  throw EDatabaseError(
      platform::FormatText(kStrFieldAccessError, {DisplayName(), type_name}));
}

void TField::RangeError(std::string_view value, std::int64_t min,
                        std::int64_t max) const {
  throw EDatabaseError(platform::FormatText(
      kStrFieldRangeError, {value, DisplayName(), platform::IntToStr(min),
                            platform::IntToStr(max)}));
}

// Conversions a field class does not override throw. AccessError is noreturn, which lets these
// value-returning functions end without a return.
std::int32_t TField::AsInteger() const { AccessError(kStrTypeInteger); }
void TField::SetAsInteger(std::int32_t) { AccessError(kStrTypeInteger); }
double TField::AsFloat() const { AccessError(kStrTypeFloat); }
void TField::SetAsFloat(double) { AccessError(kStrTypeFloat); }
platform::TDateTime TField::AsDateTime() const {
  AccessError(kStrTypeDateTime);
}
void TField::SetAsDateTime(platform::TDateTime) {
  AccessError(kStrTypeDateTime);
}
bool TField::AsBoolean() const { AccessError(kStrTypeBoolean); }
void TField::SetAsBoolean(bool) { AccessError(kStrTypeBoolean); }

void TField::SetAsLargeInt(std::int64_t value) {
  // The 64-bit value is checked before narrowing: 3000000000 exceeds 2147483647 and raises the
  // range error instead of wrapping.
  if (value < INT32_MIN || value > INT32_MAX) {
    RangeError(platform::IntToStr(value), INT32_MIN, INT32_MAX);
  }
  SetAsInteger(static_cast<std::int32_t>(value));
}

void TField::SetAsVariant(const TVariant& value) {
  // Variant integers are 64-bit, so they go through SetAsLargeInt and meet its range check.
  // Arrays, and any type not listed, fall through to the invalid cast error.
  switch (value.VarType()) {
    case varNull:
      Clear();
      return;
    case varBoolean:
      SetAsBoolean(value.AsBoolean());
      return;
    case varInteger:
      SetAsLargeInt(value.AsInteger());
      return;
    case varDouble:
      SetAsFloat(value.AsFloat());
      return;
    case varDate:
      SetAsDateTime(value.AsDateTime());
      return;
    case varString:
      SetAsString(value.AsString());
      return;
    case varArray:
      break;
  }
  throw platform::EConvertError(kStrInvalidVarCast);
}

// ---- TFields ----------------------------------------------------------------

TField* TFields::FindField(std::string_view name) const {
  // Answers the first field in order whose name matches without regard to case.
  for (const auto& field : items_) {
    if (SameFieldName(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == field) return static_cast<int>(i);
  }
  return -1;
}

// ---- Default fields
// -----------------------------------------------------------

std::unique_ptr<TField> CreateDefaultField(const TFieldDef& def) {
  std::unique_ptr<TField> field;
  // Several storage types share one class. Blob-like types pass their type on so the field keeps
  // it, and only text and bytes fields take the definition's size. An unlisted type throws before
  // `field` is used, so it is never null below.
  switch (def.data_type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      field = std::make_unique<TStringField>(def.name, def.size);
      break;
    case ftSmallint:
      field = std::make_unique<TSmallintField>(def.name);
      break;
    case ftInteger:
      field = std::make_unique<TIntegerField>(def.name);
      break;
    case ftWord:
      field = std::make_unique<TWordField>(def.name);
      break;
    case ftAutoInc:
      field = std::make_unique<TAutoIncField>(def.name);
      break;
    case ftLargeint:
      field = std::make_unique<TLargeintField>(def.name);
      break;
    case ftFloat:
      field = std::make_unique<TFloatField>(def.name);
      break;
    case ftCurrency:
      field = std::make_unique<TCurrencyField>(def.name);
      break;
    case ftBCD:
      field = std::make_unique<TBCDField>(def.name);
      break;
    case ftBoolean:
      field = std::make_unique<TBooleanField>(def.name);
      break;
    case ftDate:
      field = std::make_unique<TDateField>(def.name);
      break;
    case ftTime:
      field = std::make_unique<TTimeField>(def.name);
      break;
    case ftDateTime:
    case ftTimeStamp:
      field = std::make_unique<TDateTimeField>(def.name);
      break;
    case ftMemo:
    case ftFmtMemo:
      field = std::make_unique<TMemoField>(def.name);
      break;
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      field = std::make_unique<TBlobField>(def.name, def.data_type);
      break;
    case ftBytes:
    case ftVarBytes:
      field = std::make_unique<TBytesField>(def.name, def.size);
      break;
    default:
      throw EDatabaseError(
          platform::FormatText(kStrUnknownFieldType, {def.name}));
  }
  // Of the definition's flags only required and read_only are copied; precision and hidden are not
  // used here.
  field->SetRequired(def.required);
  field->SetReadOnly(def.read_only);
  return field;
}

}  // namespace db
