// JSON objects to record images: the writing half of the record form (see
// dbftool.h). Values are encoded by the engine's field codec. The codec cuts
// what does not fit without a word, as the dataset layer expects; a tool fed
// by people must not lose data that way, so every value is checked first and
// refused with a message naming the field.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "storage/dbf_fieldcodec.h"
#include "storage/dbf_memo.h"
#include "tools/dbftool.h"

namespace tools {
namespace {

using storage::TDbfFieldDef;
using storage::TDbfFile;

// Uppercases ASCII letters only and leaves every other byte as it is; ApplyFields uses it so that
// JSON keys match field names whatever their case, e.g. "name" finds NAME.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Only an object whose single member is "$hex" with a string value counts; {"$hex": "00", "x": 1}
// is not one and goes on to the type switch.
bool IsHexObject(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$hex") &&
         value["$hex"].is_string();
}

// "YYYY-MM-DD", optionally followed by "Thh:mm:ss" when `with_time`.
bool ParseDateTime(const std::string& text, bool with_time, double& result) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  char tail = 0;
  // The trailing %c catches anything after the seconds, so "2024-01-05T10:00:00Z" gives n == 7 and
  // is refused. The length checks refuse short parts that sscanf still accepts, e.g. "2024-1-5"
  // gives n == 3 but has 8 characters.
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month,
                      &day, &hour, &minute, &second, &tail);
  bool date_only = n == 3 && text.size() == 10;
  bool date_time = with_time && n == 6 && text.size() == 19;
  if (!date_only && !date_time) return false;
  // time starts at 0, so a date-only value is encoded with a time of 00:00:00.
  platform::TDateTime date, time = 0;
  if (!platform::TryEncodeDate(year, month, day, date)) return false;
  if (!platform::TryEncodeTime(hour, minute, second, 0, time)) return false;
  // Before 30 December 1899 the day counts back and the time of day forward:
  // 29 December 1899 at 06:00 is -1.25, not -0.75.
  result = date < 0 ? date - time : date + time;
  return true;
}

// Fills the fields of pending.image and queues memo contents in pending.memos. A memo field gets
// its block number only later, from WritePendingMemos.
class TRecordBuilder {
 public:
  TRecordBuilder(TDbfFile& file, TPendingRecord& pending)
      : file_(file), pending_(pending) {}

  void Set(const TDbfFieldDef& def, int field_no, const Json& value);

 private:
  unsigned char* Image() { return pending_.image.data(); }
  // Every typed value goes through the engine's field codec with the table's null-flags field and
  // date-time handling. A null src is how Set and the memo paths store null.
  void Encode(const TDbfFieldDef& def, db::TFieldType type, const void* src) {
    storage::EncodeField(def, type, false, src, Image(), file_.NullFlagsField(),
                         file_.DateTimeHandling());
  }
  void SetRaw(const TDbfFieldDef& def, int field_no, const std::string& bytes);
  void SetText(const TDbfFieldDef& def, const Json& value);
  void SetTextBytes(const TDbfFieldDef& def, int field_no, std::string bytes);
  void SetNumber(const TDbfFieldDef& def, const Json& value);
  void SetInteger(const TDbfFieldDef& def, const Json& value);
  void SetDouble(const TDbfFieldDef& def, const Json& value);
  void SetDate(const TDbfFieldDef& def, const Json& value, bool with_time);
  void SetLogical(const TDbfFieldDef& def, const Json& value);
  void SetMemo(const TDbfFieldDef& def, int field_no, const Json& value);
  std::string ToCodePage(const std::string& text) const;

  TDbfFile& file_;
  TPendingRecord& pending_;
};

// Every refusal is prefixed with the field's name, e.g. "field PRICE: expects a number".
// [[noreturn]] lets the callers go on without a return after it.
[[noreturn]] void Refuse(const TDbfFieldDef& def, const std::string& why) {
  throw ERefused("field " + def.FieldName() + ": " + why);
}

// Checks run in this order: null for any type, then "$hex" raw bytes for any type, then "$bytes"
// only for C and M fields, then the native type. Types the switch does not handle, and non-FoxPro
// 'B', accept only hex or null.
void TRecordBuilder::Set(const TDbfFieldDef& def, int field_no,
                         const Json& value) {
  // In FoxPro tables 'B' is a double held in the record; in other tables it is a blob.
  const bool fox = file_.Version() == pager::kVersionFoxPro;
  const char type = def.NativeFieldType();
  if (value.is_null()) return Encode(def, def.FieldType(), nullptr);
  if (IsHexObject(value)) {
    return SetRaw(def, field_no, FromHex(value["$hex"].get<std::string>()));
  }
  if (IsBytesObject(value) && (type == 'C' || type == 'M')) {
    return SetTextBytes(def, field_no,
                        FromHex(value["$bytes"].get<std::string>()));
  }
  switch (type) {
    case 'C':
    case 'V':
      return SetText(def, value);
    case 'N':
    case 'F':
      return SetNumber(def, value);
    case 'D':
      return SetDate(def, value, false);
    case '@':
    case 'T':
      return SetDate(def, value, true);
    case 'L':
      return SetLogical(def, value);
    case 'I':
    case '+':
      return SetInteger(def, value);
    case 'O':
    case 'Y':
      return SetDouble(def, value);
    case 'B':
      if (fox) return SetDouble(def, value);
      break;
    case 'M':
      return SetMemo(def, field_no, value);
    default:
      break;
  }
  Refuse(def, "expects {\"$hex\": \"...\"} or null");
}

// Raw bytes: a memo's contents for memo fields, the field's bytes otherwise.
void TRecordBuilder::SetRaw(const TDbfFieldDef& def, int field_no,
                            const std::string& bytes) {
  // Blob fields, except FoxPro 'B', take the bytes as memo contents. Empty bytes store null
  // instead of writing an empty memo.
  if (def.IsBlob() && !(def.NativeFieldType() == 'B' &&
                        file_.Version() == pager::kVersionFoxPro)) {
    if (bytes.empty()) return Encode(def, def.FieldType(), nullptr);
    pending_.memos.emplace_back(field_no, bytes);
    return;
  }
  // Only 'Q' fields with a variable-length position accept fewer bytes than Size. Every other
  // field needs exactly Size bytes, which is why SetTextBytes pads first.
  const bool variable =
      def.NativeFieldType() == 'Q' && def.VarLengthPosition() >= 0;
  if (variable ? bytes.size() > static_cast<size_t>(def.Size())
               : bytes.size() != static_cast<size_t>(def.Size())) {
    Refuse(def, "needs " + std::string(variable ? "at most " : "") +
                    std::to_string(def.Size()) + " bytes, not " +
                    std::to_string(bytes.size()));
  }
  if (variable) {
    storage::PutVarFieldBytes(def, bytes, Image(), file_.NullFlagsField());
  } else {
    std::memcpy(Image() + def.Offset(), bytes.data(), bytes.size());
  }
  // The blank record marks every nullable field null; raw bytes are a value.
  const TDbfFieldDef* flags = file_.NullFlagsField();
  // Clears the field's null bit. NullPosition 11, for example, is byte 1 of the flags field, mask
  // ~0x08. Positions beyond the flags field's size are left alone.
  if (flags != nullptr && def.NullPosition() >= 0 &&
      def.NullPosition() / 8 < flags->Size()) {
    Image()[flags->Offset() + def.NullPosition() / 8] &=
        static_cast<unsigned char>(~(1u << (def.NullPosition() % 8)));
  }
}

// Printable ASCII is the same in every code page a table may have: such
// text needs no conversion (most of what people append).
std::string TRecordBuilder::ToCodePage(const std::string& text) const {
  bool plain = true;
  // Any byte outside 0x20..0x7e, such as tab, newline or a UTF-8 lead byte, sends the whole text
  // through conversion.
  for (char c : text) plain = plain && c >= 0x20 && c < 0x7f;
  if (plain) return text;
  return TextBytes(text, file_.UseCodePage());
}

void TRecordBuilder::SetText(const TDbfFieldDef& def, const Json& value) {
  if (!value.is_string()) Refuse(def, "expects text");
  std::string bytes = ToCodePage(value.get<std::string>());
  // The length is checked after conversion, in the bytes the field will hold.
  if (bytes.size() > static_cast<size_t>(def.Size())) {
    Refuse(def, "\"" + value.get<std::string>() + "\" is longer than the " +
                    std::to_string(def.Size()) + " characters of the field");
  }
  // 'C' text goes through SetTextBytes, which pads it and copies it raw. 'V' goes through the
  // codec as a C string, where a NUL would cut the text short, so a NUL is refused.
  if (def.NativeFieldType() == 'C') return SetTextBytes(def, -1, bytes);
  if (bytes.find('\0') != std::string::npos) {
    Refuse(def, "text with a NUL character cannot be stored");
  }
  Encode(def, db::ftString, bytes.c_str());
}

// A character field's bytes (NULs too, which some writers store), padded
// with blanks; a memo's bytes as they are.
void TRecordBuilder::SetTextBytes(const TDbfFieldDef& def, int field_no,
                                  std::string bytes) {
  // Memo bytes are not padded; SetRaw queues them as the memo's contents.
  if (def.NativeFieldType() == 'M') return SetRaw(def, field_no, bytes);
  if (bytes.size() > static_cast<size_t>(def.Size())) {
    Refuse(def, std::to_string(bytes.size()) + " bytes are more than the " +
                    std::to_string(def.Size()) + " of the field");
  }
  // Pads to the exact size that SetRaw requires, e.g. "AB" in a 5-byte field becomes "AB   ".
  bytes.resize(static_cast<size_t>(def.Size()), ' ');
  SetRaw(def, field_no, bytes);
}

// The number's exact decimal text, rounded to the field's decimals and
// right-aligned as a number field stores it; a number that needs more
// characters than the field has is refused rather than cut.
void TRecordBuilder::SetNumber(const TDbfFieldDef& def, const Json& value) {
  std::string text;
  // The exact text of the number is preferred when NumberText has it. Otherwise the text comes
  // from the parsed value; for a double, dump() gives text that reads back as the same double.
  if (const std::string* exact = NumberText(value)) {
    text = *exact;
  } else if (value.is_number_unsigned()) {
    text = std::to_string(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    text = std::to_string(value.get<int64_t>());
  } else if (value.is_number_float()) {
    double number = value.get<double>();
    if (!std::isfinite(number)) Refuse(def, "expects a finite number");
    text = Json(number).dump();
  } else {
    Refuse(def, "expects a number");
  }
  std::string stored;
  // Per the comment above, "3.14159" in Size 6 with Precision 2 would be stored as "  3.14". A
  // value that needs more than Size characters returns false.
  if (!FixedText(text, def.Size(), def.Precision(), stored)) {
    Refuse(def, text + " does not fit in " + std::to_string(def.Size()) +
                    " characters with " + std::to_string(def.Precision()) +
                    " decimals");
  }
  // A number field is never a blob, so -1 is never queued as a memo index.
  SetRaw(def, -1, stored);
}

void TRecordBuilder::SetInteger(const TDbfFieldDef& def, const Json& value) {
  // Only plain JSON integers pass. A value that carries exact number text is refused even when it
  // looks whole.
  if (NumberText(value) != nullptr) Refuse(def, "expects an integer");
  if (!value.is_number_integer()) Refuse(def, "expects an integer");
  // The unsigned case is checked first because reading a uint64 above the int64 range as int64_t
  // would wrap. 2147483648, for example, is refused here, and -2147483649 by the signed check
  // below.
  if (value.is_number_unsigned() &&
      value.get<uint64_t>() >
          static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    Refuse(def, value.dump() + " is outside the 32-bit range");
  }
  int64_t wide = value.get<int64_t>();
  if (wide < std::numeric_limits<int32_t>::min() ||
      wide > std::numeric_limits<int32_t>::max()) {
    Refuse(def, value.dump() + " is outside the 32-bit range");
  }
  int32_t narrow = static_cast<int32_t>(wide);
  Encode(def, db::ftInteger, &narrow);
}

void TRecordBuilder::SetDouble(const TDbfFieldDef& def, const Json& value) {
  double number = 0;
  if (const std::string* exact = NumberText(value)) {
    // strtod turns text too large for a double into infinity, which the finiteness check below
    // refuses.
    number = std::strtod(exact->c_str(), nullptr);
  } else if (value.is_number()) {
    number = value.get<double>();
  } else {
    Refuse(def, "expects a number");
  }
  if (!std::isfinite(number)) Refuse(def, "expects a finite number");
  Encode(def, db::ftFloat, &number);
}

void TRecordBuilder::SetDate(const TDbfFieldDef& def, const Json& value,
                             bool with_time) {
  // The format string is used only in the refusal message.
  const char* form = with_time ? "\"YYYY-MM-DDThh:mm:ss\"" : "\"YYYY-MM-DD\"";
  double date = 0;
  if (!value.is_string() ||
      !ParseDateTime(value.get<std::string>(), with_time, date)) {
    Refuse(def,
           std::string("expects a date as ") + form + ", not " + value.dump());
  }
  Encode(def, with_time ? db::ftDateTime : db::ftDate, &date);
}

void TRecordBuilder::SetLogical(const TDbfFieldDef& def, const Json& value) {
  if (!value.is_boolean()) Refuse(def, "expects true or false");
  // The codec is handed the logical as a 16-bit value, 1 or 0.
  uint16_t flag = value.get<bool>() ? 1 : 0;
  Encode(def, db::ftBoolean, &flag);
}

void TRecordBuilder::SetMemo(const TDbfFieldDef& def, int field_no,
                             const Json& value) {
  if (!value.is_string()) Refuse(def, "expects text");
  std::string bytes = ToCodePage(value.get<std::string>());
  // An empty string stores null and writes no memo, so "" and null read back alike.
  if (bytes.empty()) return Encode(def, def.FieldType(), nullptr);
  pending_.memos.emplace_back(field_no, std::move(bytes));
}

}  // namespace

// Applies the keys in the object's order onto whatever the image already holds, so a caller can
// change some fields and keep the rest. A refusal throws with earlier fields already written into
// the image.
void ApplyFields(TDbfFile& file, const Json& object, TPendingRecord& pending) {
  if (!object.is_object()) throw ERefused("a record must be a JSON object");
  TRecordBuilder builder(file, pending);
  for (const auto& [key, value] : object.items()) {
    if (key == "_deleted") {
      if (!value.is_boolean()) throw ERefused("_deleted expects true or false");
      // The first byte of a record is its deletion mark: '*' when deleted, ' ' otherwise.
      pending.image[0] = value.get<bool>() ? '*' : ' ';
      continue;
    }
    storage::TDbfFieldDef* def = file.FieldDefByName(Upper(key));
    if (def == nullptr) throw ERefused("unknown field \"" + key + "\"");
    // The null flags follow from the other fields' values.
    if (def == file.NullFlagsField()) continue;
    // The field's index in FieldDefs is what a queued memo is keyed by.
    builder.Set(*def, file.FieldDefs().IndexOf(def), value);
  }
}

TPendingRecord BuildRecord(TDbfFile& file, const Json& object) {
  TPendingRecord pending;
  // Blank-filled first, then InitRecord; per SetRaw's note, the blank record marks every nullable
  // field null.
  pending.image.assign(static_cast<size_t>(file.RecordSize()), ' ');
  file.InitRecord(pending.image.data());
  ApplyFields(file, object, pending);
  return pending;
}

void WritePendingMemos(TDbfFile& file, TPendingRecord& pending,
                       std::vector<std::pair<int32_t, int32_t>>* written) {
  // The memo file is looked up and checked on each pass, so a table without a real memo file fails
  // on its first queued memo. A record with no memos passes even then.
  for (const auto& [field_no, bytes] : pending.memos) {
    storage::TMemoFile* memo = file.MemoFile();
    if (memo == nullptr || dynamic_cast<storage::TNullMemoFile*>(memo)) {
      throw EFileError("the table's memo file is missing");
    }
    // WriteMemo returns the block where the memo starts. The write error flag is cleared before
    // throwing, so later writes through this memo file do not see it.
    int32_t block = memo->WriteMemo(0, 0, bytes);
    if (memo->WriteError()) {
      memo->ClearWriteError();
      throw pager::EDbfWriteError("Error while writing the memo file.");
    }
    // Each (start block, next free block) pair lets TWriteSession::UndoMemos check that the
    // batch's memos lie back to back and cut them off.
    if (written != nullptr) written->emplace_back(block, memo->NextFreeBlock());
    storage::EncodeField(file.FieldDefs()[field_no], db::ftInteger, false,
                         &block, pending.image.data(), file.NullFlagsField(),
                         file.DateTimeHandling());
  }
  // Cleared so that a later call does not write the same memos again.
  pending.memos.clear();
}

}  // namespace tools
