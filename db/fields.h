// Field definitions and field objects of the dataset framework.
//
// A dataset describes its columns with TFieldDefs (filled by the dataset's
// InternalOpen) and reads and writes values through TField objects: either
// persistent fields its owner declared before opening, or default fields the
// dataset creates from the definitions at open and destroys at close. Fields
// are bound to definitions by name, without regard to case.
//
// Value buffers exchanged with TDataSet::GetFieldData / SetFieldData, by the
// field's DataType (no alignment is required):
//   ftString, ftFixedChar    char[Size() + 1], NUL-terminated, single-byte text
//                            in the table's code page (TStringField passes it
//                            through TDataSet::Translate)
//   ftSmallint int16_t; ftWord uint16_t; ftInteger, ftAutoInc int32_t;
//   ftLargeint int64_t; ftFloat, ftCurrency, ftBCD double;
//   ftBoolean uint16_t (nonzero is true);
//   ftDate, ftTime, ftDateTime double day count from 30 December 1899;
//   ftBytes the Size() raw bytes.
//   Blobs and memos have no value buffer: their contents travel through
//   TDataSet::CreateBlobStream; GetFieldData(field, nullptr) only answers
//   whether the field has a value.
#ifndef DB_FIELDS_H_
#define DB_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_types.h"
#include "db/variant.h"
#include "platform/sysutils.h"

namespace db {

class TDataSet;
class TField;

// Bytes of the value buffer of a field of `type` and `size` (0 for blobs).
std::size_t FieldDataSize(TFieldType type, int size);
// "String", "Integer" … as type mismatch messages name the types.
const char* FieldTypeName(TFieldType type);
// Field names compare without regard to case (ANSI letters included).
bool SameFieldName(std::string_view a, std::string_view b);

// One column as the dataset's storage describes it.
struct TFieldDef {
  std::string name;
  TFieldType data_type = ftUnknown;
  int size = 0;       // characters of text and bytes fields, else 0
  int precision = 0;  // decimals of numbers where the storage has them
  bool required = false;
  bool read_only = false;  // default fields made from it are read-only
  bool hidden = false;     // no default field is made from it
};

// The column definitions of a dataset, in column order; a definition's
// FieldNo is its position + 1.
class TFieldDefs {
 public:
  // Appends a definition. Throws EDatabaseError "Duplicate field name '%s'"
  // when a definition of that name (any case) exists. The reference is valid
  // until the next Add or Clear.
  TFieldDef& Add(std::string name, TFieldType data_type, int size = 0,
                 bool required = false);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int index) { return items_.at(index); }
  const TFieldDef& operator[](int index) const { return items_.at(index); }
  // Position of the definition named `name` (any case), or -1.
  int IndexOf(std::string_view name) const;
  const TFieldDef* Find(std::string_view name) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TFieldDef> items_;
};

using TFieldNotifyEvent = std::function<void(TField&)>;

// A column of a dataset's current record. Reading a field of a closed
// dataset, or of an empty one, gives null. Setting a value requires the
// dataset in the edit or insert state (EDatabaseError "Dataset not in edit or
// insert mode") and a field that is not ReadOnly ("Field '%s' cannot be
// modified"). A conversion the field does not offer throws EDatabaseError
// "Cannot access field '%s' as type %s"; text that does not convert throws
// the platform's EConvertError ("'%s' is not a valid integer value" …).
// Owned by its dataset; not copyable.
class TField {
 public:
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name) { field_name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  // Characters of a text field, bytes of a bytes field; else 0.
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Position + 1 of the bound definition in FieldDefs; 0 while unbound.
  int FieldNo() const { return field_no_; }
  // Position in the dataset's Fields.
  int Index() const;
  virtual std::size_t DataSize() const;

  // The title shown for the field; the field name when none was set.
  std::string DisplayLabel() const;
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  std::string DisplayName() const { return DisplayLabel(); }
  // Characters a grid column shows; a default by type when none was set.
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { display_width_ = width; }
  // The masked-edit pattern editors of the field use (stored only).
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(std::string mask) { edit_mask_ = std::move(mask); }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // A required field must have a value when the record is posted
  // ("Field '%s' must have a value").
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  // Not ReadOnly, and the dataset may be modified.
  bool CanModify() const;

  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }

  virtual std::string AsString() const = 0;
  virtual void SetAsString(std::string_view value) = 0;
  // AsString written into `out`, whose storage is reused: for reading the
  // same field of many records without a new string each time.
  virtual void ReadAsString(std::string& out) const { out = AsString(); }
  virtual std::int32_t AsInteger() const;
  virtual void SetAsInteger(std::int32_t value);
  virtual std::int64_t AsLargeInt() const { return AsInteger(); }
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual platform::TDateTime AsDateTime() const;
  // AsDateTime into `out` when the field has a value (false when null), in
  // one reading of the record.
  virtual bool ReadAsDateTime(platform::TDateTime& out) const {
    if (IsNull()) return false;
    out = AsDateTime();
    return true;
  }
  virtual void SetAsDateTime(platform::TDateTime value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  // Null for a field without a value; else the value in its natural kind.
  virtual TVariant AsVariant() const = 0;
  void SetAsVariant(const TVariant& value);

  // The text a grid or label shows; the editable text.
  virtual std::string DisplayText() const { return AsString(); }
  std::string Text() const { return AsString(); }
  void SetText(std::string_view text) { SetAsString(text); }

  // Raw access in the buffer format of DataType() (header comment). GetData
  // answers whether the field has a value, copying it when `dest` is given.
  // SetData with nullptr clears the field. SetData runs OnValidate first
  // (reading the field inside it gives the new value; throwing rejects it),
  // then stores the value, marks the record modified, tells the data links
  // and runs OnChange.
  bool GetData(void* dest) const;
  void SetData(const void* src);

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  TField(TFieldType data_type, std::string field_name, int size);
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(std::string_view value, std::int64_t min,
                               std::int64_t max) const;
  virtual int DefaultWidth() const { return 10; }
  // A buffer of DataSize() bytes, reused between calls.
  unsigned char* Scratch() const;
  // The text of a string-buffer field into `out` (storage reused), in the
  // application's code page when `translate`; answers whether the field has
  // a value.
  bool ReadText(bool translate, std::string& out) const;

 private:
  friend class TDataSet;

  TDataSet* dataset_ = nullptr;
  std::string field_name_;
  TFieldType data_type_;
  int size_;
  int field_no_ = 0;
  std::string display_label_;
  int display_width_ = 0;
  std::string edit_mask_;
  bool visible_ = true;
  bool read_only_ = false;
  bool required_ = false;
  // While OnValidate runs: the value being set (nullptr for null).
  bool validating_ = false;
  const void* validate_value_ = nullptr;
  mutable std::vector<unsigned char> scratch_;
};

// Text. Values are translated between the application's code page and the
// table's by TDataSet::Translate when Transliterate is on (the default).
// Longer values are cut to Size() characters.
class TStringField : public TField {
 public:
  explicit TStringField(std::string field_name = "", int size = 20);
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool on) { transliterate_ = on; }

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  void ReadAsString(std::string& out) const override;
  // Text read as a number, date-time or logical ("T", "t", "Y" or "y" at the
  // start is true), with the platform's conversions and their errors.
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  platform::TDateTime AsDateTime() const override;
  void SetAsDateTime(platform::TDateTime value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TVariant AsVariant() const override;

 protected:
  int DefaultWidth() const override { return Size(); }

 private:
  bool transliterate_ = true;
};

// 32-bit integers; TSmallintField, TWordField and TAutoIncField keep the
// ranges of their buffers. A value outside the range throws EDatabaseError
// "%d is not a valid value for field '%s'. The allowed range is %d to %d".
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string field_name = "");

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;  // "" clears
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;  // rounded
  TVariant AsVariant() const override;

 protected:
  TIntegerField(TFieldType data_type, std::string field_name,
                std::int64_t min_value, std::int64_t max_value);
  int DefaultWidth() const override { return 11; }

 private:
  std::int64_t min_value_;
  std::int64_t max_value_;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string field_name = "");

 protected:
  int DefaultWidth() const override { return 6; }
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(std::string field_name = "");

 protected:
  int DefaultWidth() const override { return 5; }
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string field_name = "");
};

class TLargeintField : public TField {
 public:
  explicit TLargeintField(std::string field_name = "");

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;  // "" clears
  std::int32_t AsInteger() const override;  // range error beyond 32 bits
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;  // rounded
  TVariant AsVariant() const override;

 protected:
  int DefaultWidth() const override { return 15; }
};

// Doubles; texts use the workstation's decimal separator ("1,5").
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string field_name = "");

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;  // "" clears
  std::int32_t AsInteger() const override;            // rounded
  void SetAsInteger(std::int32_t value) override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TVariant AsVariant() const override;

 protected:
  TFloatField(TFieldType data_type, std::string field_name);
  int DefaultWidth() const override { return 15; }
  bool Value(double& value) const;
};

// Money: AsString with two decimals ("1234,50"), DisplayText with thousands
// separators too ("1.234,50").
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string field_name = "");
  std::string AsString() const override;
  std::string DisplayText() const override;
};

class TBCDField : public TFloatField {
 public:
  explicit TBCDField(std::string field_name = "");
};

// Logicals. Their texts are "True" and "False"; setting a text accepts any
// beginning of either, without regard to case, and "" clears.
class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string field_name = "");

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TVariant AsVariant() const override;

 protected:
  int DefaultWidth() const override { return 5; }
};

// Date-times as day counts from 30 December 1899; texts in the workstation's
// formats (dates "dd/mm/yyyy", times "hh:nn:ss"). TDateField keeps whole
// days. A blank field reads as 0 and as "".
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string field_name = "");

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;  // "" clears
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  platform::TDateTime AsDateTime() const override;
  bool ReadAsDateTime(platform::TDateTime& out) const override;
  void SetAsDateTime(platform::TDateTime value) override;
  TVariant AsVariant() const override;

 protected:
  TDateTimeField(TFieldType data_type, std::string field_name);
  int DefaultWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(std::string field_name = "");
  void SetAsDateTime(platform::TDateTime value) override;

 protected:
  int DefaultWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(std::string field_name = "");

 protected:
  int DefaultWidth() const override { return 8; }
};

// Binary contents of any length, read and written through the dataset's blob
// streams. DisplayText is "(BLOB)", or "(Blob)" when empty.
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string field_name = "",
                      TFieldType data_type = ftBlob);

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  TVariant AsVariant() const override;
  std::string DisplayText() const override;

 protected:
  virtual bool TranslatesText() const { return false; }
  virtual const char* DisplayTexts(bool empty) const;
};

// Memo text, translated like TStringField's. DisplayText is "(MEMO)", or
// "(Memo)" when empty.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string field_name = "");
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool on) { transliterate_ = on; }

 protected:
  bool TranslatesText() const override { return transliterate_; }
  const char* DisplayTexts(bool empty) const override;

 private:
  bool transliterate_ = true;
};

// Raw bytes of a fixed size (AsString gives them as they are).
class TBytesField : public TField {
 public:
  explicit TBytesField(std::string field_name = "", int size = 16);
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  TVariant AsVariant() const override;
};

// The field class a dataset creates for a definition when no persistent
// fields were declared. Throws EDatabaseError "Field '%s' is of an unknown
// type" for types without one.
std::unique_ptr<TField> CreateDefaultField(const TFieldDef& def);

// The fields of a dataset, in order. Fields have stable addresses.
class TFields {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TField& operator[](int index) const { return *items_.at(index); }
  // The field named `name` (any case), or nullptr.
  TField* FindField(std::string_view name) const;
  int IndexOf(const TField* field) const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> items_;
};

}  // namespace db

#endif  // DB_FIELDS_H_
