// Field definitions of a table: TDbfFieldDef, one per field, gathered in a
// TDbfFieldDefs collection that knows the table version.
//
// A definition has two views of its type: the dataset field type
// (db::TFieldType) and the native dBase type letter stored in the field
// descriptor. Either view is derived from the other; the derivation and the
// lengths a native type allows depend on the table version:
//
// | Letter   | Meaning         | Dataset type when read    | Length, decimals |
// |----------|-----------------|---------------------------|------------------|
// | 'C'      | character       | ftString                  | 0-255, 0 (1)     |
// | 'N', 'F' | number (text)   | (2)                       | 1-20, 0-(len-2)  |
// | 'D'      | date (text)     | ftDate                    | 8, 0             |
// | 'L'      | logical         | ftBoolean                 | 1, 0             |
// | 'M'      | memo            | ftMemo                    | 10 (3)           |
// | 'B'      | (4)             | FoxPro ftFloat, ftBlob    | (4)              |
// | 'G'      | OLE object      | ftDBaseOle                | as 'M'           |
// | 'I'      | binary integer  | ftInteger                 | 4, 0             |
// | '+'      | autoincrement   | dBase 7 ftAutoInc, (5)    | 4, 0             |
// | '@'      | timestamp       | ftDateTime                | 8, 0             |
// | 'O'      | binary double   | ftFloat                   | 8, 0             |
// | 'T'      | date and time   | ftDateTime                | FoxPro 8, 14; 0  |
// | 'Y'      | currency        | ftBCD                     | 8, 4             |
// | '0'      | null flags      | ftBytes                   | as given         |
// (1) FoxPro: 0-65535. (2) decimals > 0 ftFloat, else length < 5 ftSmallint,
// < 10 ftInteger, otherwise ftLargeint. (3) FoxPro: 4 or 10, other lengths
// become 4. (4) FoxPro: an 8-byte double of any length; elsewhere a binary
// memo of length 10. (5) no type outside dBase 7.
//
// Lower-case letters are upper-cased, 0x91 is taken as 'C', and any other
// letter leaves both types unknown (native type 0, ftUnknown), which makes a
// table that holds it invalid. The byte encodings of the values are in
// dbf_fieldcodec.h.
#ifndef STORAGE_DBF_FIELDS_H_
#define STORAGE_DBF_FIELDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_types.h"
#include "pager/dbf_common.h"

namespace db {
class TDataSet;
}

namespace storage {

// How dBase 7 timestamps ('@') are stored: the day count itself, or (the
// default) milliseconds since 1 January 0001 plus one day.
enum TDateTimeHandling : std::uint8_t { dtDateTime, dtBDETimeStamp };

// A field definition as the dataset layer keeps it. TDbfFieldDef is copied
// into and out of this form when a dataset creates a table or opens one.
struct TDatasetFieldDef {
  std::string name;
  db::TFieldType data_type = db::ftUnknown;
  std::int32_t size = 0;
  std::int32_t precision = 0;
  bool required = false;
  // Attributes.
  bool read_only = false;
  bool hidden = false;
  // Position in its list; -1 leaves a TDbfFieldDef where it is.
  int index = -1;
};

class TDbfFieldDefs;

// One field of a table. Belongs to a TDbfFieldDefs (or stands alone, then
// it follows the dBase IV rules). Not copyable: use Assign.
class TDbfFieldDef {
 public:
  // Adds nothing to `collection`; TDbfFieldDefs::Add creates items.
  explicit TDbfFieldDef(TDbfFieldDefs* collection = nullptr);
  TDbfFieldDef(const TDbfFieldDef&) = delete;
  TDbfFieldDef& operator=(const TDbfFieldDef&) = delete;

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string_view name) { field_name_ = name; }
  const std::string& DisplayName() const { return field_name_; }

  // Stores the type, derives the native type at the table version, then
  // applies the type's default length and decimals and the length rule.
  // Throws EDbfError "Cannot create field ..." when the type has no native
  // type at that version (the type is stored all the same).
  db::TFieldType FieldType() const { return field_type_; }
  void SetFieldType(db::TFieldType type);

  // Upper-cases a lower-case letter, stores it, derives FieldType and
  // applies the length rule. 'N' and 'F' fields take their dataset type from
  // the current size and decimals, so set those first.
  char NativeFieldType() const { return native_field_type_; }
  void SetNativeFieldType(char letter);

  // Number of the field's bit in the "_NULLFLAGS" field; -1 for none.
  std::int32_t NullPosition() const { return null_position_; }
  void SetNullPosition(std::int32_t position) { null_position_ = position; }
  // Number of the length bit of a variable-length field ('V', 'Q') in the
  // "_NULLFLAGS" field, which comes right before its null bit; -1 for none.
  // A set bit says the field's last byte counts the bytes of its value.
  std::int32_t VarLengthPosition() const { return var_length_position_; }
  void SetVarLengthPosition(std::int32_t position) {
    var_length_position_ = position;
  }

  // Field length in bytes and decimal count; setting either applies the
  // length rule of the native type.
  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t size);
  std::int32_t Precision() const { return precision_; }
  void SetPrecision(std::int32_t precision);
  // The length of a character field as a table's descriptor gives it, past
  // the length rule: other writers keep lengths above 255 at every level.
  void SetStoredCharLength(std::int32_t size);

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }

  // Byte position in the record image; the first field is at 1.
  std::int32_t Offset() const { return offset_; }
  void SetOffset(std::int32_t offset) { offset_ = offset; }

  // Next value of a dBase 7 autoincrement ('+') field.
  std::uint32_t AutoIncNext() const { return autoinc_next_; }
  void SetAutoIncNext(std::uint32_t value) { autoinc_next_ = value; }

  // dBase 7 default, minimum and maximum values: Size() bytes each (raw
  // field bytes), allocated whenever the size changes at version 6 and
  // empty otherwise; each has a presence flag.
  std::vector<unsigned char>& DefaultBuf() { return default_buf_; }
  std::vector<unsigned char>& MinBuf() { return min_buf_; }
  std::vector<unsigned char>& MaxBuf() { return max_buf_; }
  const std::vector<unsigned char>& DefaultBuf() const { return default_buf_; }
  const std::vector<unsigned char>& MinBuf() const { return min_buf_; }
  const std::vector<unsigned char>& MaxBuf() const { return max_buf_; }
  bool HasDefault() const { return has_default_; }
  bool HasMin() const { return has_min_; }
  bool HasMax() const { return has_max_; }
  void SetHasDefault(bool has) { has_default_ = has; }
  void SetHasMin(bool has) { has_min_ = has; }
  void SetHasMax(bool has) { has_max_ = has; }

  // Memo, binary memo, OLE or blob field ('M', 'B', 'G', 'W'): the field
  // holds a memo block number.
  bool IsBlob() const {
    return native_field_type_ == 'M' || native_field_type_ == 'B' ||
           native_field_type_ == 'G' || native_field_type_ == 'W';
  }

  // Table version of the collection (dBase IV without one).
  int Version() const;
  TDbfFieldDefs* Collection() const { return collection_; }
  // Position in the collection (0 without one); SetIndex moves it there.
  int Index() const;
  void SetIndex(int index);

  // Copies name, both types, size, decimals, required and hidden flags,
  // position, null and length bit positions, offset, autoincrement value and
  // the three value buffers with their flags. No rule is re-applied.
  void Assign(const TDbfFieldDef& source);

  // Takes name, type, size, decimals, required flag and position; derives
  // the native type (throws like SetFieldType); size 0 gives the type's
  // default length and decimals. Drops default, minimum and maximum.
  void AssignFromDataset(const TDatasetFieldDef& source);

  // Writes type, required flag, size and name; clears the attributes.
  void AssignToDataset(TDatasetFieldDef& dest) const;

 private:
  void ApplyDefaultSize();
  void ApplyLengthRule();
  void DeriveNativeType();
  void ResizeValueBuffers();
  void SetLength(std::int32_t size, std::int32_t precision) {
    size_ = size;
    precision_ = precision;
  }

  TDbfFieldDefs* collection_;
  std::string field_name_;
  db::TFieldType field_type_ = db::ftUnknown;
  char native_field_type_ = 0;
  std::int32_t null_position_ = -1;
  std::int32_t var_length_position_ = -1;
  std::int32_t size_ = 0;
  std::int32_t precision_ = 0;
  bool required_ = false;
  bool hidden_ = false;
  std::int32_t offset_ = 0;
  std::uint32_t autoinc_next_ = 0;
  std::vector<unsigned char> default_buf_;
  std::vector<unsigned char> min_buf_;
  std::vector<unsigned char> max_buf_;
  bool has_default_ = false;
  bool has_min_ = false;
  bool has_max_ = false;
};

// The fields of one table in field order, with the table version every type
// rule consults. Owns its definitions; references to them stay valid until
// they are deleted or the collection is cleared.
class TDbfFieldDefs {
 public:
  explicit TDbfFieldDefs(db::TDataSet* owner = nullptr) : owner_(owner) {}
  TDbfFieldDefs(const TDbfFieldDefs&) = delete;
  TDbfFieldDefs& operator=(const TDbfFieldDefs&) = delete;

  // The dataset the definitions belong to, if any (not owned).
  db::TDataSet* Owner() const { return owner_; }

  // 2, 3, 5 or 6 (kVersion...). Applies to definitions changed afterwards.
  int Version() const { return version_; }
  void SetVersion(int version) { version_ = version; }

  // Version of a table level: 3 → 2, 4 → 3, 7 → 6, 25 → 5; any other level
  // is taken as 4. LevelOfVersion is the inverse.
  static int VersionOfLevel(int level);
  static int LevelOfVersion(int version);

  int Count() const { return static_cast<int>(items_.size()); }
  // Requires: 0 <= index < Count().
  TDbfFieldDef& Items(int index) { return *items_[index]; }
  const TDbfFieldDef& Items(int index) const { return *items_[index]; }
  TDbfFieldDef& operator[](int index) { return *items_[index]; }
  const TDbfFieldDef& operator[](int index) const { return *items_[index]; }

  // Appends an empty definition and returns it.
  TDbfFieldDef& Add();
  // Appends a definition as a field descriptor gives it: name, then size
  // and decimals, then the native type (whose rules follow).
  TDbfFieldDef& AddFieldDef(std::string_view name, char native_type,
                            std::int32_t size, std::int32_t precision);
  // Replaces the content with copies of `source`'s definitions and version.
  void Assign(const TDbfFieldDefs& source);
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Position of `def` in this collection, or -1.
  int IndexOf(const TDbfFieldDef* def) const;
  // Moves the definition at `from` to position `to` (clamped).
  void Move(int from, int to);
  // The definition named exactly `name`, or nullptr.
  TDbfFieldDef* FindByName(std::string_view name);

 private:
  db::TDataSet* owner_;
  int version_ = pager::kVersionDBase4;
  std::vector<std::unique_ptr<TDbfFieldDef>> items_;
};

// Whether a field of this native type makes a FoxPro-level table a Visual
// FoxPro one (version byte 0x30): earlier FoxPro versions have no such type.
bool IsVisualFoxProType(char native);

// Whether this native type is one of Visual FoxPro's fields of variable
// length ('V' text, 'Q' bytes), which need bits in "_NULLFLAGS".
bool IsVarLengthType(char native);

// The dataset's field definitions rebuilt from the table's, in field order,
// when a dataset opens. A name already in the list (compared without regard
// to case) gets the suffix 2, 3 … until unique, and the table's definition
// is renamed the same way. Sizes are the field length for ftString, ftBCD
// and ftBytes and 0 otherwise; ftFloat fields take the decimals as
// precision; ftAutoInc fields are read-only; hidden fields are hidden.
std::vector<TDatasetFieldDef> BuildDatasetFieldDefs(TDbfFieldDefs& table_defs);

}  // namespace storage

#endif  // STORAGE_DBF_FIELDS_H_
