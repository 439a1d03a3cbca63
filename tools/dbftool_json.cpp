// Record images to JSON objects: the reading half of dump's record form
// (see dbftool.h). Values are decoded by the engine's field codec; the tool
// only checks that stored text reads as its type, so that bytes which do
// not (letters in a number field, an impossible date) are shown as they are
// instead of as the codec's fallback 0 or 30 December 1899.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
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

std::string_view RawField(const TDbfFieldDef& def,
                          const unsigned char* record) {
  return std::string_view(reinterpret_cast<const char*>(record + def.Offset()),
                          static_cast<size_t>(def.Size()));
}

std::string_view TrimRight(std::string_view text, std::string_view blanks) {
  size_t end = text.find_last_not_of(blanks);
  return end == std::string_view::npos ? std::string_view()
                                       : text.substr(0, end + 1);
}

std::string_view TrimSpaces(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string_view();
  return TrimRight(text.substr(begin), " ");
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// [sign] digits [. digits] [e [sign] digits], with digits on at least one
// side of the point: the number texts a number field may hold.
bool IsNumberText(std::string_view text, bool& integral) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  integral = i == text.size() && digits > 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!IsDigits(text.substr(i))) return false;
    i = text.size();
  }
  return i == text.size();
}

Json Hex(std::string_view bytes) {
  return Json{
      {"$hex", ToHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size())}};
}

std::string Pad(int value, int width) {
  return platform::PadLeft(std::to_string(value), '0', width);
}

std::string DateText(double day_count) {
  int year, month, day;
  platform::DecodeDate(day_count, year, month, day);
  return Pad(year, 4) + "-" + Pad(month, 2) + "-" + Pad(day, 2);
}

std::string DateTimeText(double value) {
  int hour, minute, second, msec;
  platform::DecodeTime(value, hour, minute, second, msec);
  return DateText(value) + "T" + Pad(hour, 2) + ":" + Pad(minute, 2) + ":" +
         Pad(second, 2);
}

// Decodes with the table's null flags and date-time handling.
class TFieldReader {
 public:
  TFieldReader(TDbfFile& file, const unsigned char* record)
      : file_(file), record_(record) {}

  Json Read(const TDbfFieldDef& def) const;

 private:
  bool Decode(const TDbfFieldDef& def, db::TFieldType type, void* dest) const {
    return storage::DecodeField(def, type, false, dest, record_,
                                file_.NullFlagsField(),
                                file_.DateTimeHandling());
  }
  bool HasValue(const TDbfFieldDef& def) const {
    return Decode(def, def.FieldType(), nullptr);
  }
  bool NullBitSet(const TDbfFieldDef& def) const {
    return file_.NullFlagsField() != nullptr && def.NullPosition() >= 0 &&
           !HasValue(def);
  }
  template <typename T>
  Json As(const TDbfFieldDef& def, db::TFieldType type) const {
    T value{};
    if (!Decode(def, type, &value)) return nullptr;
    return Json(value);
  }
  Json Text(const TDbfFieldDef& def) const;
  Json Number(const TDbfFieldDef& def) const;
  Json Date(const TDbfFieldDef& def) const;
  Json DateTime(const TDbfFieldDef& def) const;
  Json Logical(const TDbfFieldDef& def) const;
  Json Memo(const TDbfFieldDef& def) const;

  TDbfFile& file_;
  const unsigned char* record_;
};

Json TFieldReader::Read(const TDbfFieldDef& def) const {
  const bool fox = file_.Version() == pager::kVersionFoxPro;
  if (NullBitSet(def)) return nullptr;
  // FoxPro's binary double and date-time filled with spaces are blanks some
  // writers left, not the made-up values their bits would give.
  if (fox && (def.NativeFieldType() == 'B' || def.NativeFieldType() == 'T') &&
      TrimSpaces(RawField(def, record_)).empty()) {
    return nullptr;
  }
  switch (def.NativeFieldType()) {
    case 'C':
      return Text(def);
    case 'N':
    case 'F':
      return Number(def);
    case 'D':
      return Date(def);
    case '@':
    case 'T':
      return DateTime(def);
    case 'L':
      return Logical(def);
    case 'I':
    case '+':
      return As<int32_t>(def, db::ftInteger);
    case 'O':
    case 'Y':
      return As<double>(def, db::ftFloat);
    case 'B':
      return fox ? As<double>(def, db::ftFloat) : Memo(def);
    case 'M':
    case 'G':
    case 'W':
      return Memo(def);
    case 'V':
      return TextJson(
          storage::VarFieldBytes(def, record_, file_.NullFlagsField()),
          file_.UseCodePage());
    case 'Q':
      return Hex(storage::VarFieldBytes(def, record_, file_.NullFlagsField()));
    default:
      return Hex(RawField(def, record_));
  }
}

// The codec gives the text without trailing spaces; trailing NULs, which
// some writers pad with, are blanks too.
Json TFieldReader::Text(const TDbfFieldDef& def) const {
  std::vector<char> buffer(static_cast<size_t>(def.Size()) + 1, 0);
  Decode(def, db::ftString, buffer.data());
  size_t length = TrimRight(RawField(def, record_), " ").size();
  std::string_view text = TrimRight(std::string_view(buffer.data(), length),
                                    std::string_view(" \0", 2));
  return TextJson(text, file_.UseCodePage());
}

// The stored text itself, so that every digit the field holds is shown
// (a double or a 64-bit integer would lose some of 20).
Json TFieldReader::Number(const TDbfFieldDef& def) const {
  std::string_view text = TrimSpaces(RawField(def, record_));
  // Asterisks are a number too wide for the field, or a null as some
  // writers store it: no value either way.
  if (text.empty() || text.find_first_not_of('*') == std::string_view::npos) {
    return nullptr;
  }
  bool integral = false;
  if (!IsNumberText(text, integral)) return Hex(RawField(def, record_));
  return NumberJson(JsonNumberText(text));
}

// The codec reads an impossible date as day 0; only "18991230" really is.
// Blanks and zeros alone are no date, as some writers store an empty one.
Json TFieldReader::Date(const TDbfFieldDef& def) const {
  double day = 0;
  if (!Decode(def, db::ftDate, &day)) return nullptr;
  if (TrimSpaces(RawField(def, record_)).find_first_not_of(" 0") ==
      std::string_view::npos) {
    return nullptr;
  }
  if (day == 0 && TrimSpaces(RawField(def, record_)) != "18991230") {
    return Hex(RawField(def, record_));
  }
  return DateText(day);
}

Json TFieldReader::DateTime(const TDbfFieldDef& def) const {
  double value = 0;
  if (!Decode(def, db::ftDateTime, &value)) return nullptr;
  return DateTimeText(value);
}

// dBase writes T or F, other programs Y or N in either case; a blank, "?"
// or NUL is no value. Any other byte is shown as it is rather than read as
// false.
Json TFieldReader::Logical(const TDbfFieldDef& def) const {
  std::string_view raw = RawField(def, record_);
  if (raw.empty()) return nullptr;
  switch (raw[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return false;
    case ' ':
    case '?':
    case '\0':
      return nullptr;
    default:
      return Hex(raw);
  }
}

// The field holds the memo's first block; the memo's bytes are text for 'M'
// and raw bytes for binary and OLE memos. A table whose memo file is
// missing has no memo contents to show.
Json TFieldReader::Memo(const TDbfFieldDef& def) const {
  std::string_view raw = RawField(def, record_);
  int32_t block = 0;
  if (def.Size() != 4 && !TrimSpaces(raw).empty() &&
      !IsDigits(TrimSpaces(raw))) {
    return Hex(raw);
  }
  if (!Decode(def, db::ftInteger, &block) || block <= 0) return nullptr;
  storage::TMemoFile* memo = file_.MemoFile();
  if (memo == nullptr || dynamic_cast<storage::TNullMemoFile*>(memo)) {
    return nullptr;
  }
  std::string bytes = memo->ReadMemo(block);
  // Writers differ on an empty memo (a block pointer to no bytes, or no
  // pointer at all); both mean the same: no value.
  if (bytes.empty()) return nullptr;
  if (def.NativeFieldType() != 'M') return Hex(bytes);
  return TextJson(bytes, file_.UseCodePage());
}

}  // namespace

namespace {

// JSON text of a string that is valid UTF-8, as the JSON library writes
// it: quotes, backslashes and control characters escaped.
void AppendEscaped(std::string_view text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
}

bool IsValidDate(std::string_view d) {
  for (char c : d) {
    if (c < '0' || c > '9') return false;
  }
  const int year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 +
                   (d[2] - '0') * 10 + (d[3] - '0');
  const int month = (d[4] - '0') * 10 + (d[5] - '0');
  const int day = (d[6] - '0') * 10 + (d[7] - '0');
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

}  // namespace

TJsonLineWriter::TJsonLineWriter(TDbfFile& file) : file_(file) {
  std::vector<unsigned char> blank(static_cast<size_t>(file.RecordSize()));
  file.InitRecord(blank.data());
  Json names = RecordToJson(file, blank.data());
  bool first = true;
  for (const auto& [key, value] : names.items()) {
    (void)value;
    if (key == "_deleted") continue;
    std::string prefix = first ? "{" : ",";
    first = false;
    prefixes_.push_back(prefix + JsonText(Json(key)) + ":");
  }
  bytes_.resize(256);
  undefined_.assign(256, false);
  // Bytes above 0x7F only once a text holds one: ASCII text then needs no
  // code page tables (which load ICU) at all.
  PrepareBytes(1, 0x80);
  bytes_[0] = "\\u0000";
  fast_ = file.NullFlagsField() == nullptr;
}

void TJsonLineWriter::PrepareBytes(int from, int to) {
  // An undefined byte reads as the replacement character U+FFFD.
  static const std::string kReplacement = "\xEF\xBF\xBD";
  for (int b = from; b < to; ++b) {
    std::string utf8 = platform::CodePageToUtf8(
        std::string(1, static_cast<char>(b)), file_.UseCodePage());
    undefined_[static_cast<size_t>(b)] = utf8 == kReplacement;
    AppendEscaped(utf8, bytes_[static_cast<size_t>(b)]);
  }
}

void TJsonLineWriter::Write(const unsigned char* record, std::string& out) {
  const storage::TDbfFieldDefs& defs = file_.FieldDefs();
  TFieldReader reader(file_, record);
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbfFieldDef& def = defs[i];
    out += prefixes_[static_cast<size_t>(i)];
    const char type = fast_ ? def.NativeFieldType() : 0;
    std::string_view raw = RawField(def, record);
    if (type == 'C') {
      raw = TrimRight(raw, std::string_view(" \0", 2));
      if (!high_bytes_ready_ && std::any_of(raw.begin(), raw.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
          })) {
        PrepareBytes(0x80, 0x100);
        high_bytes_ready_ = true;
      }
      bool defined = true;
      for (char c : raw)
        defined = defined && !undefined_[static_cast<unsigned char>(c)];
      if (!defined) {
        out += JsonText(reader.Read(def));
        continue;
      }
      out += '"';
      for (char c : raw) out += bytes_[static_cast<unsigned char>(c)];
      out += '"';
      continue;
    }
    if (type == 'N' || type == 'F') {
      std::string_view text = TrimSpaces(raw);
      bool integral = false;
      if (text.empty()) {
        out += "null";
        continue;
      }
      if (IsNumberText(text, integral)) {
        out += JsonNumberText(text);
        continue;
      }
    } else if (type == 'D' && raw.size() == 8 && IsValidDate(raw)) {
      out += '"';
      out.append(raw.substr(0, 4)) += '-';
      out.append(raw.substr(4, 2)) += '-';
      out.append(raw.substr(6, 2)) += '"';
      continue;
    }
    out += JsonText(reader.Read(def));
  }
  // A table without fields has no field to put the comma after.
  out += defs.Count() == 0 ? "{" : ",";
  out += record[0] == '*' ? "\"_deleted\":true}" : "\"_deleted\":false}";
}

Json RecordToJson(TDbfFile& file, const unsigned char* record) {
  Json object = Json::object();
  std::set<std::string> names;
  TFieldReader reader(file, record);
  const storage::TDbfFieldDefs& defs = file.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    std::string name = defs[i].FieldName();
    // A repeated name is told apart as the dataset does: NAME2, NAME3 ...
    for (int suffix = 2; names.count(name) != 0; ++suffix) {
      name = defs[i].FieldName() + std::to_string(suffix);
    }
    names.insert(name);
    object[name] = reader.Read(defs[i]);
  }
  object["_deleted"] = record[0] == '*';
  return object;
}

int64_t& UndefinedBytesShown() {
  static int64_t count = 0;
  return count;
}

namespace {

bool IsC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// The bytes in UTF-8, each undefined one as its C1 code point (the caller
// has made sure that every undefined byte is one).
std::string WithC1(std::string_view bytes, int code_page) {
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const bool end = i == bytes.size();
    if (!end && platform::IsByteDefined(code_page,
                                        static_cast<unsigned char>(bytes[i]))) {
      continue;
    }
    out += platform::CodePageToUtf8(bytes.substr(run, i - run), code_page);
    if (!end) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
    run = i + 1;
  }
  return out;
}

}  // namespace

Json TextJson(std::string_view bytes, int code_page) {
  const int undefined = platform::CountUndefinedBytes(bytes, code_page);
  if (undefined == 0) return platform::CodePageToUtf8(bytes, code_page);
  UndefinedBytesShown() += undefined;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsC1(byte) && !platform::IsByteDefined(code_page, byte)) {
      return Json{
          {"$bytes", ToHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size())}};
    }
  }
  return WithC1(bytes, code_page);
}

bool IsBytesObject(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$bytes") &&
         value["$bytes"].is_string();
}

std::string TextBytes(const std::string& text, int code_page) {
  // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
  std::string bytes;
  size_t run = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    unsigned char c1 = 0;
    if (!end) {
      if (text[i] != '\xC2' || i + 1 >= text.size()) continue;
      c1 = static_cast<unsigned char>(text[i + 1]);
      if (!IsC1(c1) || platform::IsByteDefined(code_page, c1)) continue;
    }
    const std::string part = text.substr(run, i - run);
    std::string converted = platform::Utf8ToCodePage(part, code_page);
    if (platform::CodePageToUtf8(converted, code_page) != part) {
      throw ERefused("\"" + text + "\" cannot be written in code page " +
                     std::to_string(code_page));
    }
    bytes += converted;
    if (!end) {
      bytes += static_cast<char>(c1);
      ++i;
    }
    run = i + 1;
  }
  return bytes;
}

std::string ToHex(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string FromHex(const std::string& text) {
  auto nibble = [&text](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw ERefused("\"" + text + "\" is not hexadecimal");
  };
  if (text.size() % 2 != 0) {
    throw ERefused("\"" + text + "\" has an odd number of hex digits");
  }
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    bytes += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
  }
  return bytes;
}

}  // namespace tools
