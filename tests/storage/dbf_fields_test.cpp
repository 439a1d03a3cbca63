// Field definitions (type mappings, length rule, assignment) and the value
// encodings of record images.
#include "storage/dbf_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"
#include "storage/dbf_fieldcodec.h"
#include "storage/dbf_str.h"
#include "tests/support/support.h"

namespace storage {
namespace {

using db::TFieldType;
using pager::EDbfError;
using pager::GetLE16;
using pager::kVersionDBase7;
using pager::kVersionFoxPro;

// ---- Helpers ----------------------------------------------------------------

std::string Hex(std::string_view bytes) {
  // Each byte becomes two lowercase digits, high nibble first, so a record byte 0x8B reads "8b".
  // The lowercase form matches the expectations in the binary tables below.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  // Reads the text two digits at a time, so "c23a" gives the bytes 0xC2 and 0x3A; a trailing odd
  // digit is dropped because a pair needs i + 1 < size.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A one-field table at `level`, the field at offset 1, as a descriptor
// gives it.
struct OneField {
  // The version is set before the field is added because AddFieldDef maps the letter and applies
  // the length rule by level: 'M' of size 4 stays 4 at level 25 but becomes 10 at level 4. Offset
  // 1 leaves byte 0 for the deletion flag, and Encode and Decode build records of 1 + Size() bytes
  // to match.
  OneField(char native, int level, int size, int precision = 0) {
    defs.SetVersion(TDbfFieldDefs::VersionOfLevel(level));
    TDbfFieldDef& def = defs.AddFieldDef("F", native, size, precision);
    def.SetOffset(1);
  }
  // The table holds one definition, so index 0 is always that field.
  TDbfFieldDef& Field() { return defs[0]; }
  const TDbfFieldDef& Field() const { return defs[0]; }
  TDbfFieldDefs defs;
};

// A value in the dataset buffer format of its type; `null` means no source.
struct Value {
  TFieldType type;
  // Numeric, boolean, date and date-time values all travel here; StoreValue casts to the type's
  // width, and dates are day counts such as 45306.
  double number = 0;
  // Read only for ftString; it must fit the 64-byte source buffer in Encode, with its terminating
  // zero.
  const char* text = nullptr;
  // Makes Encode pass a null source pointer, which the tables show gives blanks for text fields
  // and zero bytes for binary ones.
  bool null = false;
};

// Fills `buffer` with `v` as the dataset layer would.
void StoreValue(const Value& v, unsigned char* buffer) {
  // The width written is the size of the argument's type, so each case's cast decides how many
  // bytes the codec finds in the buffer.
  auto put = [&](auto x) { std::memcpy(buffer, &x, sizeof x); };
  switch (v.type) {
    case db::ftString:
      std::strcpy(reinterpret_cast<char*>(buffer), v.text);
      break;
    case db::ftSmallint:
      put(static_cast<std::int16_t>(v.number));
      break;
    case db::ftBoolean:
      // Booleans go in as a 16-bit unsigned value; NumberOf reads ftBoolean back at the same
      // width.
      put(static_cast<std::uint16_t>(v.number));
      break;
    case db::ftInteger:
    case db::ftAutoInc:
      put(static_cast<std::int32_t>(v.number));
      break;
    case db::ftLargeint:
      put(static_cast<std::int64_t>(v.number));
      break;
    default:
      // Every other type is a double: floats, currency, BCD, dates and date-times.
      put(v.number);
  }
}

// The field's bytes after encoding `v` into a record of "?" bytes.
std::string Encode(const OneField& table, const Value& v,
                   TDateTimeHandling handling = dtBDETimeStamp) {
  std::vector<unsigned char> record(1 + table.Field().Size(), '?');
  // Zeroed so a short value leaves the rest of the buffer defined.
  unsigned char source[64] = {};
  if (!v.null) StoreValue(v, source);
  // False selects the dataset buffer format rather than the native one used in
  // NativeFormatCarriesDayNumbersAndRawCurrency; no null-flags field is given, so a missing value
  // shows only in the field's own bytes.
  EncodeField(table.Field(), v.type, false, v.null ? nullptr : source,
              record.data(), nullptr, handling);
  // Skips byte 0 so callers compare just the field's Size() bytes.
  return std::string(record.begin() + 1, record.end());
}

// Decodes `bytes` stored as the field; `out` receives the dataset buffer.
bool Decode(const OneField& table, std::string_view bytes, TFieldType type,
            unsigned char* out, TDateTimeHandling handling = dtBDETimeStamp) {
  // Blanks pad the record, so input shorter than the field ends in spaces and longer input is cut
  // to Size() bytes by the min below.
  std::vector<unsigned char> record(1 + table.Field().Size(), ' ');
  std::memcpy(record.data() + 1, bytes.data(),
              std::min<std::size_t>(bytes.size(), record.size() - 1));
  // Returns whether the field holds a value; `out` may be null, which the tests use to ask only
  // that question.
  return DecodeField(table.Field(), type, false, out, record.data(), nullptr,
                     handling);
}

// Reads the buffer at the width StoreValue and the decoder use for each type, so an 'N' 4,0 field
// decoded as ftSmallint is read as two bytes.
double NumberOf(TFieldType type, const unsigned char* buffer) {
  // The argument only picks the type to copy into; its value is overwritten.
  auto get = [&](auto x) {
    std::memcpy(&x, buffer, sizeof x);
    return static_cast<double>(x);
  };
  switch (type) {
    case db::ftSmallint:
      return get(std::int16_t{});
    case db::ftBoolean:
    case db::ftWord:
      return get(std::uint16_t{});
    case db::ftInteger:
    case db::ftAutoInc:
      return get(std::int32_t{});
    case db::ftLargeint:
      return get(std::int64_t{});
    default:
      return get(double{});
  }
}

// A date-time as the platform composes it: before 30 December 1899 the time
// of day is subtracted from the (negative) day.
double DateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                int ms = 0) {
  // Day and time are built separately and then joined by the sign rule below.
  const double day = platform::EncodeDate(y, mo, d);
  const double time = platform::EncodeTime(h, mi, s, ms);
  // For day -1 and 06:00 (0.25) this gives -1.25 rather than -0.75, so the fraction's size still
  // measures the time of day.
  return day < 0 ? day - time : day + time;
}

// ---- Type mappings and the length rule --------------------------------------

struct TypeCase {
  // The dataset type set on a fresh definition, and the native letter and default size and
  // precision expected at `level`.
  TFieldType type;
  int level;
  char native;
  int size, precision;
};

TEST(DbfFieldDefTest, DatasetTypeGivesNativeTypeAndDefaultsAtEachLevel) {
  // The same dataset type can give different layouts by level: ftInteger becomes a 4-byte 'I' only
  // at level 7 and a 9-wide 'N' elsewhere, and ftDateTime becomes 'D' at levels 3 and 4, '@' at 7
  // and binary 'T' at 25. Memo block numbers are 10 wide except at level 25, where they take 4
  // bytes.
  const TypeCase kCases[] = {
      {db::ftString, 3, 'C', 30, 0},     {db::ftFixedChar, 25, 'C', 30, 0},
      {db::ftWideString, 7, 'C', 30, 0}, {db::ftSmallint, 4, 'N', 4, 0},
      {db::ftWord, 7, 'N', 4, 0},        {db::ftInteger, 3, 'N', 9, 0},
      {db::ftInteger, 4, 'N', 9, 0},     {db::ftInteger, 7, 'I', 4, 0},
      {db::ftInteger, 25, 'N', 9, 0},    {db::ftLargeint, 4, 'N', 18, 0},
      {db::ftFloat, 4, 'N', 18, 8},      {db::ftFloat, 7, 'N', 18, 8},
      {db::ftCurrency, 25, 'Y', 8, 4},   {db::ftBCD, 25, 'Y', 8, 4},
      {db::ftBoolean, 4, 'L', 1, 0},     {db::ftDate, 3, 'D', 8, 0},
      {db::ftDate, 25, 'D', 8, 0},       {db::ftDateTime, 3, 'D', 8, 0},
      {db::ftDateTime, 4, 'D', 8, 0},    {db::ftDateTime, 7, '@', 8, 0},
      {db::ftDateTime, 25, 'T', 8, 0},   {db::ftAutoInc, 4, '+', 4, 0},
      {db::ftAutoInc, 7, '+', 4, 0},     {db::ftBlob, 4, 'B', 10, 0},
      {db::ftMemo, 4, 'M', 10, 0},       {db::ftMemo, 25, 'M', 4, 0},
      {db::ftDBaseOle, 7, 'G', 10, 0},
  };
  // Each case builds fresh definitions so no earlier type leaves state behind; the trace names the
  // failing type and level.
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << int{c.type} << " level " << c.level);
    TDbfFieldDefs defs;
    // The version must come before SetFieldType, which chooses the letter and defaults from it.
    defs.SetVersion(TDbfFieldDefs::VersionOfLevel(c.level));
    TDbfFieldDef& def = defs.Add();
    def.SetFieldName("F");
    def.SetFieldType(c.type);
    EXPECT_EQ(def.FieldType(), c.type);
    EXPECT_EQ(def.NativeFieldType(), c.native);
    EXPECT_EQ(def.Size(), c.size);
    EXPECT_EQ(def.Precision(), c.precision);
  }
}

TEST(DbfFieldDefTest, TypeWithoutNativeTypeRaisesWithNameAndHexOrdinal) {
  struct Case {
    TFieldType type;
    int level;
    const char* hex;
  };
  // The message shows the type's ordinal in uppercase hex without padding, so ftGraphic appears as
  // "11" and ftVarBytes as "D". The same type can be accepted at one level and rejected at
  // another, as ftCurrency is at 25 but not at 4.
  const Case kCases[] = {
      {db::ftCurrency, 4, "7"},  {db::ftBCD, 3, "8"},      {db::ftBCD, 7, "8"},
      {db::ftGraphic, 25, "11"}, {db::ftVarBytes, 4, "D"}, {db::ftTime, 4, "A"},
  };
  for (const Case& c : kCases) {
    TDbfFieldDefs defs;
    defs.SetVersion(TDbfFieldDefs::VersionOfLevel(c.level));
    TDbfFieldDef& def = defs.Add();
    def.SetFieldName("PRECO");
    const std::string expected =
        std::string("Cannot create field \"PRECO\", VCL field type ") + c.hex +
        " not supported by DBF.";
    // ADD_FAILURE records the missing exception without stopping the loop, and the catch compares
    // the whole message text.
    try {
      def.SetFieldType(c.type);
      ADD_FAILURE() << "no error for " << expected;
    } catch (const EDbfError& e) {
      EXPECT_EQ(e.what(), expected);
    }
    // The same check when a dataset declares the field.
    TDatasetFieldDef declared;
    // Declaring the type through AssignFromDataset must be refused the same way.
    declared.name = "PRECO";
    declared.data_type = c.type;
    EXPECT_THROW(defs.Add().AssignFromDataset(declared), EDbfError);
  }
}

struct NativeCase {
  // Descriptor values go in and the dataset type, letter, size and precision expected after the
  // length rule come out; a native letter of 0 means the letter was not recognised.
  char letter;
  int level;
  int size, precision;
  TFieldType type;
  char native;
  int size_after, precision_after;
};

TEST(DbfFieldDefTest, NativeTypeGivesDatasetTypeAndLengthRule) {
  // Numbers clamp their width to 1..20 and their decimals to 0..width-2: 'N' 5,4 keeps 3 decimals
  // and 'N' 1,1 keeps none. The dataset type follows the descriptor's decimals before clamping, so
  // 'N' 1,1 is still ftFloat. With no decimals, width 4 gives ftSmallint, 9 gives ftInteger and 10
  // or more gives ftLargeint. Lowercase letters and 0x91 read as their uppercase or 'C' form.
  const NativeCase kCases[] = {
      // Character: 0 to 255, FoxPro up to 65535; 0x91 reads as 'C'.
      {'C', 4, 20, 0, db::ftString, 'C', 20, 0},
      {'C', 4, -5, 3, db::ftString, 'C', 0, 0},
      {'C', 4, 300, 0, db::ftString, 'C', 255, 0},
      {'C', 25, 300, 0, db::ftString, 'C', 300, 0},
      {'C', 25, 70000, 0, db::ftString, 'C', 65535, 0},
      {'\x91', 4, 10, 0, db::ftString, 'C', 10, 0},
      {'c', 4, 10, 0, db::ftString, 'C', 10, 0},
      // Numbers: the dataset type follows length and decimals.
      {'N', 4, 4, 0, db::ftSmallint, 'N', 4, 0},
      {'N', 4, 9, 0, db::ftInteger, 'N', 9, 0},
      {'n', 4, 10, 0, db::ftLargeint, 'N', 10, 0},
      {'F', 4, 10, 2, db::ftFloat, 'F', 10, 2},
      {'N', 4, 0, 0, db::ftSmallint, 'N', 1, 0},
      {'N', 4, 25, 0, db::ftLargeint, 'N', 20, 0},
      {'N', 4, 5, 4, db::ftFloat, 'N', 5, 3},
      {'N', 4, 1, 1, db::ftFloat, 'N', 1, 0},
      {'N', 4, 5, -1, db::ftInteger, 'N', 5, 0},
      // Fixed lengths.
      {'D', 4, 3, 2, db::ftDate, 'D', 8, 0},
      {'L', 4, 5, 0, db::ftBoolean, 'L', 1, 0},
      {'I', 7, 9, 0, db::ftInteger, 'I', 4, 0},
      {'+', 7, 9, 0, db::ftAutoInc, '+', 4, 0},
      {'@', 7, 2, 0, db::ftDateTime, '@', 8, 0},
      {'O', 7, 2, 0, db::ftFloat, 'O', 8, 0},
      {'Y', 25, 3, 0, db::ftBCD, 'Y', 8, 4},
      {'T', 25, 14, 0, db::ftDateTime, 'T', 8, 0},
      {'T', 4, 8, 0, db::ftDateTime, 'T', 14, 0},
      // Memo block numbers.
      {'M', 4, 4, 0, db::ftMemo, 'M', 10, 0},
      {'M', 25, 4, 0, db::ftMemo, 'M', 4, 0},
      {'M', 25, 10, 0, db::ftMemo, 'M', 10, 0},
      {'G', 25, 7, 0, db::ftDBaseOle, 'G', 4, 0},
      {'B', 4, 8, 0, db::ftBlob, 'B', 10, 0},
      {'B', 25, 8, 4, db::ftFloat, 'B', 8, 4},
      {'0', 25, 3, 0, db::ftBytes, '0', 3, 0},
      {'V', 25, 10, 0, db::ftString, 'V', 10, 0},
      {'Q', 25, 10, 0, db::ftBytes, 'Q', 10, 0},
      {'W', 25, 10, 0, db::ftBlob, 'W', 4, 0},
      // No type: '+' outside dBase 7, unknown letters.
      {'+', 4, 4, 0, db::ftUnknown, '+', 4, 0},
      {'X', 4, 7, 1, db::ftUnknown, 0, 7, 1},
      {'Z', 25, 10, 0, db::ftUnknown, 0, 10, 0},
  };
  for (const NativeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.letter << "' level " << c.level
                                    << " " << c.size << "," << c.precision);
    // Fresh definitions per case, with the version set before AddFieldDef, since 'T' is 14-wide
    // text at level 4 but 8 binary bytes at level 25.
    TDbfFieldDefs defs;
    defs.SetVersion(TDbfFieldDefs::VersionOfLevel(c.level));
    const TDbfFieldDef& def =
        defs.AddFieldDef("F", c.letter, c.size, c.precision);
    EXPECT_EQ(def.FieldType(), c.type);
    EXPECT_EQ(def.NativeFieldType(), c.native);
    EXPECT_EQ(def.Size(), c.size_after);
    EXPECT_EQ(def.Precision(), c.precision_after);
  }
}

// The length rule also runs on later changes, not only when a field is added.
TEST(DbfFieldDefTest, SizeAndPrecisionChangesKeepTheLengthRule) {
  TDbfFieldDefs defs;
  TDbfFieldDef& number = defs.AddFieldDef("N", 'N', 10, 2);
  // Width 10 allows at most 8 decimals, so 15 drops to 8.
  number.SetPrecision(15);
  EXPECT_EQ(number.Precision(), 8);
  // Numbers are capped at 20 wide.
  number.SetSize(40);
  EXPECT_EQ(number.Size(), 20);
  TDbfFieldDef& date = defs.AddFieldDef("D", 'D', 8, 0);
  // Dates keep their fixed 8 bytes whatever size is asked for.
  date.SetSize(20);
  EXPECT_EQ(date.Size(), 8);
  // With no version set, 'M', 'G' and 'B' all count as blobs, whereas 'B' at level 25 is an 8-byte
  // float in the table above.
  EXPECT_TRUE(defs.AddFieldDef("M", 'M', 10, 0).IsBlob());
  EXPECT_TRUE(defs.AddFieldDef("G", 'G', 10, 0).IsBlob());
  EXPECT_TRUE(defs.AddFieldDef("B", 'B', 10, 0).IsBlob());
  EXPECT_FALSE(date.IsBlob());
}

TEST(DbfFieldDefTest, ApplicationDeclarationsReadBackAsDeclared) {
  struct Case {
    const char* name;
    TFieldType type;
    int size;
    char native;
    int length;
  };
  const Case kCases[] = {{"NUMERO", db::ftString, 20, 'C', 20},
                         {"DATA", db::ftDate, 0, 'D', 8},
                         {"TAMANHO", db::ftInteger, 0, 'N', 9}};
  // Declarations with size 0 take the type's default width, so DATA becomes 'D' 8 and TAMANHO 'N'
  // 9.
  TDbfFieldDefs declared;  // level 4
  for (const Case& c : kCases) {
    TDatasetFieldDef field;
    field.name = c.name;
    field.data_type = c.type;
    field.size = c.size;
    declared.Add().AssignFromDataset(field);
  }
  // The table's definitions as its descriptors give them when read back.
  TDbfFieldDefs read;
  for (int i = 0; i < declared.Count(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(declared[i].NativeFieldType(), kCases[i].native);
    EXPECT_EQ(declared[i].Size(), kCases[i].length);
    EXPECT_EQ(declared[i].Precision(), 0);
    // Re-adding from letter, size and precision is all a descriptor carries, so the dataset type
    // has to be rebuilt from those alone.
    read.AddFieldDef(declared[i].FieldName(), declared[i].NativeFieldType(),
                     declared[i].Size(), declared[i].Precision());
  }
  // 'N' 9,0 comes back as ftInteger, and fixed-size types report size 0 while strings keep their
  // length of 20.
  const std::vector<TDatasetFieldDef> dataset = BuildDatasetFieldDefs(read);
  ASSERT_EQ(dataset.size(), 3u);
  EXPECT_EQ(dataset[0].data_type, db::ftString);
  EXPECT_EQ(dataset[0].size, 20);
  EXPECT_EQ(dataset[1].data_type, db::ftDate);
  EXPECT_EQ(dataset[1].size, 0);
  EXPECT_EQ(dataset[2].data_type, db::ftInteger);
  EXPECT_EQ(dataset[2].size, 0);
}

// Names are made unique without regard to case by appending a digit to the whole name. "nome"
// clashes with "NOME" and becomes "nome2"; "NOME2" then clashes with that and becomes "NOME22".
// The new names are also written back into the table's own definitions.
TEST(DbfFieldDefTest, DatasetDefinitionsGetUniqueNamesSizesAndAttributes) {
  TDbfFieldDefs table;
  table.SetVersion(kVersionDBase7);
  table.AddFieldDef("NOME", 'C', 30, 0);
  table.AddFieldDef("nome", 'C', 10, 0);
  table.AddFieldDef("NOME2", 'C', 5, 0);
  table.AddFieldDef("VALOR", 'N', 12, 3);
  // A hidden '+' field comes out of BuildDatasetFieldDefs both read-only and hidden.
  table.AddFieldDef("ID", '+', 4, 0).SetHidden(true);
  const std::vector<TDatasetFieldDef> dataset = BuildDatasetFieldDefs(table);
  ASSERT_EQ(dataset.size(), 5u);
  EXPECT_EQ(dataset[0].name, "NOME");
  EXPECT_EQ(dataset[1].name, "nome2");
  EXPECT_EQ(dataset[2].name, "NOME22");
  EXPECT_EQ(table[1].FieldName(), "nome2");  // the table's follows
  EXPECT_EQ(table[2].FieldName(), "NOME22");
  EXPECT_EQ(dataset[1].size, 10);
  // 'N' 12,3 has decimals, so it is ftFloat; the dataset size is 0 and the decimals carry over as
  // precision.
  EXPECT_EQ(dataset[3].data_type, db::ftFloat);
  EXPECT_EQ(dataset[3].size, 0);
  EXPECT_EQ(dataset[3].precision, 3);
  EXPECT_TRUE(dataset[4].read_only);
  EXPECT_TRUE(dataset[4].hidden);
  for (const TDatasetFieldDef& def : dataset) EXPECT_FALSE(def.required);
}

TEST(DbfFieldDefTest, AssignCopiesEveryPropertyAndDatasetFormGetsTheBasics) {
  TDbfFieldDefs source;
  source.SetVersion(kVersionDBase7);
  source.AddFieldDef("A", 'C', 5, 0);
  TDbfFieldDef& b = source.AddFieldDef("B", '+', 4, 0);
  b.SetRequired(true);
  b.SetHidden(true);
  b.SetNullPosition(3);
  b.SetOffset(6);
  b.SetAutoIncNext(42);
  // The assertion guards the write into the first byte of the default buffer.
  ASSERT_EQ(b.DefaultBuf().size(), 4u);
  b.DefaultBuf()[0] = 7;
  b.SetHasDefault(true);
  b.SetHasMax(true);

  TDbfFieldDefs copy;
  // Assign replaces the target's definitions with copies, so Index() is the copy's position, 1
  // here.
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  const TDbfFieldDef& c = copy[1];
  EXPECT_EQ(c.FieldName(), "B");
  EXPECT_EQ(c.FieldType(), db::ftAutoInc);
  EXPECT_EQ(c.NativeFieldType(), '+');
  EXPECT_EQ(c.Size(), 4);
  EXPECT_TRUE(c.Required());
  EXPECT_TRUE(c.Hidden());
  EXPECT_EQ(c.NullPosition(), 3);
  EXPECT_EQ(c.Offset(), 6);
  EXPECT_EQ(c.AutoIncNext(), 42u);
  EXPECT_EQ(c.DefaultBuf()[0], 7);
  EXPECT_TRUE(c.HasDefault());
  // Only the flags that were set come across; HasMin stays false.
  EXPECT_FALSE(c.HasMin());
  EXPECT_TRUE(c.HasMax());
  EXPECT_EQ(c.Index(), 1);

  TDatasetFieldDef out;
  // Starting these at true shows that AssignToDataset clears them. The read-only and hidden
  // attributes seen earlier come from BuildDatasetFieldDefs, not from this call.
  out.read_only = out.hidden = true;
  c.AssignToDataset(out);
  EXPECT_EQ(out.name, "B");
  EXPECT_EQ(out.data_type, db::ftAutoInc);
  EXPECT_EQ(out.size, 4);
  EXPECT_TRUE(out.required);
  EXPECT_FALSE(out.read_only);
  EXPECT_FALSE(out.hidden);
}

// ---- Encoding ---------------------------------------------------------------

struct EncodeCase {
  char native;
  int level;
  int size, precision;
  Value value;
  // Text fields compare their raw bytes and binary fields compare the Hex() of their bytes, so
  // every table stays printable.
  std::string_view expected;  // text fields: the bytes; binary: hex
};

TEST(DbfFieldCodecTest, EncodesTextFields) {
  const double kDate = 45306;  // 15 January 2024
  // 13:45:30 on the same day, so the 14-character 'T' form shows the time while the 'D' cases keep
  // only the date.
  const double kDateTime = DateTime(2024, 1, 15, 13, 45, 30);
  // Text is left-aligned, blank-padded and cut to width, and leading spaces are kept. Numbers are
  // right-aligned; too wide an integer keeps its sign and the rightmost digits, so -123 in 3 gives
  // "-23". Decimals round half away from zero, so 1.005 gives 1.01 and 2.5 gives 3, and -0.001
  // prints with no sign. A float too wide for its decimals loses them: 1e17 in 20,2 keeps one.
  // Dates out of range and NaN give blanks.
  const EncodeCase kCases[] = {
      {'C', 4, 8, 0, {db::ftString, 0, "08:00:00"}, "08:00:00"},
      {'C', 4, 8, 0, {db::ftString, 0, "abc"}, "abc     "},
      {'C', 4, 8, 0, {db::ftString, 0, "  ab"}, "  ab    "},
      {'C', 4, 3, 0, {db::ftString, 0, "abcdef"}, "abc"},
      {'C', 4, 8, 0, {db::ftString, 0, nullptr, true}, "        "},
      {'N', 4, 9, 0, {db::ftInteger, 6}, "        6"},
      {'N', 4, 5, 0, {db::ftInteger, -42}, "  -42"},
      {'N', 4, 3, 0, {db::ftInteger, 12345}, "345"},
      {'N', 4, 3, 0, {db::ftInteger, -123}, "-23"},
      {'N', 4, 4, 0, {db::ftSmallint, -5}, "  -5"},
      {'N', 4, 18, 0, {db::ftLargeint, -1234567890123.0}, "    -1234567890123"},
      {'N', 4, 9, 0, {db::ftInteger, 0, nullptr, true}, "         "},
      {'M', 4, 10, 0, {db::ftInteger, 31}, "0000000031"},
      {'M', 4, 10, 0, {db::ftInteger, -5}, "-000000005"},
      {'N', 4, 10, 2, {db::ftFloat, 1234567.89}, "1234567.89"},
      {'N', 4, 10, 2, {db::ftFloat, 1.1}, "      1.10"},
      {'N', 4, 8, 2, {db::ftFloat, 1.005}, "    1.01"},
      {'N', 4, 8, 2, {db::ftFloat, 0.125}, "    0.13"},
      {'N', 4, 8, 2, {db::ftFloat, -0.001}, "    0.00"},
      {'N', 4, 10, 4, {db::ftFloat, -0.125}, "   -0.1250"},
      {'N', 4, 5, 0, {db::ftFloat, 2.5}, "    3"},
      {'N', 4, 6, 2, {db::ftFloat, 123456.78}, "123456"},
      {'N', 4, 20, 2, {db::ftFloat, 1e17}, "100000000000000000.0"},
      {'N', 4, 8, 2, {db::ftFloat, 0, nullptr, true}, "        "},
      {'L', 4, 1, 0, {db::ftBoolean, 1}, "T"},
      {'L', 4, 1, 0, {db::ftBoolean, 0}, "F"},
      {'D', 4, 8, 0, {db::ftDate, kDate}, "20240115"},
      {'D', 4, 8, 0, {db::ftDate, DateTime(1, 1, 1)}, "00010101"},
      {'D', 4, 8, 0, {db::ftDateTime, kDateTime}, "20240115"},
      {'D', 4, 8, 0, {db::ftDate, 0, nullptr, true}, "        "},
      {'D', 4, 8, 0, {db::ftDate, 1e9}, "        "},
      {'D', 4, 8, 0, {db::ftDate, NAN}, "        "},
      {'T', 4, 14, 0, {db::ftDateTime, kDateTime}, "20240115134530"},
      {'C', 4, 12, 0, {db::ftDate, kDate}, "20240115    "},
      // A type with no text form leaves the field as it was.
      {'C', 4, 3, 0, {db::ftBlob, 1}, "???"},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.native << "' " << c.size << ","
                                    << c.precision << " -> " << c.expected);
    // Each case builds its own one-field table at the given level and size.
    OneField table(c.native, c.level, c.size, c.precision);
    EXPECT_EQ(Encode(table, c.value), c.expected);
  }
}

TEST(DbfFieldCodecTest, EncodesBinaryFields) {
  // Worked examples: 11 is 0000000b and flipping the top bit gives 8000000b, while -1 (ffffffff)
  // becomes 7fffffff. At level 25 integers are plain little-endian. Doubles: 1.1 is
  // 3ff199999999999a with the sign bit set, and -1.5 (bff8000000000000) fully inverted is
  // 4007ffffffffffff. Currency: 0.29 x 10000 is 2899.99... as a double, which rounds to 2900
  // (0x0b54), stored as "540b".
  const EncodeCase kCases[] = {
      // Integers: dBase 7 inverts the sign bit and stores big-endian.
      {'I', 7, 4, 0, {db::ftInteger, 1111111111}, "c23a35c7"},
      {'I', 7, 4, 0, {db::ftInteger, 11}, "8000000b"},
      {'I', 7, 4, 0, {db::ftInteger, -1}, "7fffffff"},
      {'I', 7, 4, 0, {db::ftInteger, 0, nullptr, true}, "00000000"},
      {'+', 7, 4, 0, {db::ftAutoInc, 1}, "80000001"},
      {'I', 25, 4, 0, {db::ftInteger, 1}, "01000000"},
      {'I', 25, 4, 0, {db::ftInteger, -2}, "feffffff"},
      // Timestamps: milliseconds since 1 January 0001 plus one day.
      {'@', 7, 8, 0, {db::ftDateTime, 36892}, "42ccb36f7d340000"},
      {'@',
       7,
       8,
       0,
       {db::ftDateTime, DateTime(2011, 11, 11, 11, 11, 11)},
       "42ccdb54d3164c00"},
      {'@', 7, 8, 0, {db::ftDateTime, 0, nullptr, true}, "0000000000000000"},
      // Doubles: sign bit set for >= 0, all bits inverted below 0.
      {'O', 7, 8, 0, {db::ftFloat, 1.1}, "bff199999999999a"},
      {'O', 7, 8, 0, {db::ftFloat, 22.22}, "c0363851eb851eb8"},
      {'O', 7, 8, 0, {db::ftFloat, 0.0}, "8000000000000000"},
      {'O', 7, 8, 0, {db::ftFloat, -1.5}, "4007ffffffffffff"},
      // FoxPro date-time: Julian day and milliseconds, little-endian.
      {'T', 25, 8, 0, {db::ftDateTime, 44661}, "2088250000000000"},
      {'T',
       25,
       8,
       0,
       {db::ftDateTime, DateTime(2022, 10, 10, 21, 4, 25, 332)},
       "d7882500f49c8504"},
      {'T', 25, 8, 0, {db::ftDateTime, 0, nullptr, true}, "0000000000000000"},
      // Currency: amount x 10000, rounded to the nearest ten-thousandth.
      {'Y', 25, 8, 4, {db::ftBCD, 12.3456}, "40e2010000000000"},
      {'Y', 25, 8, 4, {db::ftBCD, -1.5}, "68c5ffffffffffff"},
      {'Y', 25, 8, 4, {db::ftCurrency, 0.29}, "540b000000000000"},
      {'B', 25, 8, 4, {db::ftFloat, 78.9}, "9a99999999b95340"},
      {'M', 25, 4, 0, {db::ftInteger, 8}, "08000000"},
      {'M', 25, 4, 0, {db::ftInteger, 0, nullptr, true}, "00000000"},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.native << "' level " << c.level
                                    << " -> " << c.expected);
    // The letter, level and size together pick the binary layout, so each row rebuilds the table.
    OneField table(c.native, c.level, c.size, c.precision);
    EXPECT_EQ(Hex(Encode(table, c.value)), c.expected);
  }
}

// Whole days have a zero low half in this form and are values all the same.
TEST(DbfFieldCodecTest, TimestampsCanHoldTheDayCountItself) {
  // Under dtDateTime the '@' field holds the plain double 45306.0 big-endian, 40e61f40 followed by
  // four zero bytes, and the decoder must accept that form as a value too.
  OneField table('@', 7, 8);
  const Value value{db::ftDateTime, 45306.0};
  const std::string bytes = Encode(table, value, dtDateTime);
  EXPECT_EQ(Hex(bytes), "40e61f4000000000");
  unsigned char out[8];
  ASSERT_TRUE(Decode(table, bytes, db::ftDateTime, out, dtDateTime));
  EXPECT_EQ(NumberOf(db::ftDateTime, out), 45306.0);
}

// ---- Decoding ---------------------------------------------------------------

struct DecodeCase {
  char native;
  int level;
  int size, precision;
  // Text fields are given as characters and binary fields as hex, which Unhex turns into bytes
  // first.
  std::string_view stored;  // text; binary fields as hex
  TFieldType type;
  // Whether DecodeField reports a value at all; `number` is checked only when it does.
  bool has_value;
  double number;  // the value, for non-character types
};

TEST(DbfFieldCodecTest, DecodesTextFields) {
  // Malformed text never fails; it decodes to 0. Examples: the invalid "20240230", an inner blank
  // " 1 2 ", a sign pair "+-4", overflow such as 9999999999 into ftInteger, a comma, "inf", hex
  // and asterisks. "2024ab15" reads as 15 January 2024, and a bad time keeps the date alone. Only
  // blanks, or a logical byte that is neither T/t/Y/y nor N/n/F, give no value.
  const DecodeCase kCases[] = {
      {'D', 4, 8, 0, "20240115", db::ftDate, true, 45306},
      {'D', 4, 8, 0, "20240230", db::ftDate, true, 0},
      {'D', 4, 8, 0, "2024ab15", db::ftDate, true, 45306},
      {'D', 4, 8, 0, "        ", db::ftDate, false, 0},
      {'D', 4, 8, 0, "20240115", db::ftDateTime, true, 45306},
      {'T', 4, 14, 0, "20240115134530", db::ftDateTime, true,
       DateTime(2024, 1, 15, 13, 45, 30)},
      {'T', 4, 14, 0, "20240115996030", db::ftDateTime, true, 45306},
      {'N', 4, 9, 0, "        6", db::ftInteger, true, 6},
      {'N', 4, 9, 0, "         ", db::ftInteger, false, 0},
      {'N', 4, 5, 0, "  -42", db::ftInteger, true, -42},
      {'N', 4, 5, 0, " 1 2 ", db::ftInteger, true, 0},
      {'N', 4, 5, 0, "  +42", db::ftSmallint, true, 42},
      {'N', 4, 5, 0, "  +-4", db::ftSmallint, true, 0},
      {'N', 4, 5, 2, " +-.5", db::ftFloat, true, 0},
      {'N', 4, 5, 2, "  -.5", db::ftFloat, true, -0.5},
      {'N', 4, 10, 0, "9999999999", db::ftInteger, true, 0},
      {'N', 4, 20, 0, "-9223372036854775808", db::ftLargeint, true,
       -9223372036854775807.0 - 1},
      {'N', 4, 20, 0, "99999999999999999999", db::ftLargeint, true, 0},
      {'N', 4, 10, 2, "1234567.89", db::ftFloat, true, 1234567.89},
      {'N', 4, 10, 2, "     -1.50", db::ftFloat, true, -1.5},
      {'N', 4, 10, 2, "      -1,5", db::ftFloat, true, 0},
      {'N', 4, 10, 2, "       inf", db::ftFloat, true, 0},
      {'N', 4, 10, 2, "0x1A      ", db::ftFloat, true, 0},
      {'N', 4, 10, 2, "******.**", db::ftFloat, true, 0},
      {'L', 4, 1, 0, "T", db::ftBoolean, true, 1},
      {'L', 4, 1, 0, "t", db::ftBoolean, true, 1},
      {'L', 4, 1, 0, "Y", db::ftBoolean, true, 1},
      {'L', 4, 1, 0, "y", db::ftBoolean, true, 1},
      {'L', 4, 1, 0, "N", db::ftBoolean, true, 0},
      {'L', 4, 1, 0, "n", db::ftBoolean, true, 0},
      {'L', 4, 1, 0, "F", db::ftBoolean, true, 0},
      {'L', 4, 1, 0, "?", db::ftBoolean, false, 0},
      {'L', 4, 1, 0, " ", db::ftBoolean, false, 0},
      {'M', 4, 10, 0, "0000000031", db::ftInteger, true, 31},
  };
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.native << "' \"" << c.stored
                                    << "\" as " << int{c.type});
    OneField table(c.native, c.level, c.size, c.precision);
    unsigned char out[16] = {};
    // The same field is decoded twice, once into a buffer and once with a null buffer, and both
    // must agree on whether a value is present.
    EXPECT_EQ(Decode(table, c.stored, c.type, out), c.has_value);
    EXPECT_EQ(Decode(table, c.stored, c.type, nullptr), c.has_value);
    if (c.has_value) {
      // Compared through NumberOf at the type's width, so an ftSmallint result is read as two
      // bytes.
      EXPECT_DOUBLE_EQ(NumberOf(c.type, out), c.number);
    }
  }
}

// Trailing blanks are trimmed and leading ones kept. The buffer is prefilled with 'x' to show that
// even a field with no value gets a zero written at its start, so std::string(out) is empty.
TEST(DbfFieldCodecTest, CharacterFieldsKeepLeadingSpaces) {
  struct Case {
    std::string_view stored, text;
    bool has_value;
  };
  const Case kCases[] = {{"08:00:00", "08:00:00", true},
                         {"abc     ", "abc", true},
                         {"  ab    ", "  ab", true},
                         {"        ", "", false}};
  OneField table('C', 4, 8);
  for (const Case& c : kCases) {
    char out[9];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Decode(table, c.stored, db::ftString,
                     reinterpret_cast<unsigned char*>(out)),
              c.has_value);
    EXPECT_EQ(std::string(out), c.text);
  }
}

TEST(DbfFieldCodecTest, DecodesBinaryFields) {
  // At level 7, all-zero 'I', '@' and 'O' bytes mean no value, matching what encoding a null
  // writes. At level 25, zero 'I' and 'Y' bytes are real zeros, while 'T' and 'M' zeros still mean
  // no value. Read as ftDate, the '@' value for 2 February 2002 at 23:59:59 gives 37289, so the
  // time is dropped rather than rounded.
  const DecodeCase kCases[] = {
      {'I', 7, 4, 0, "c23a35c7", db::ftInteger, true, 1111111111},
      {'I', 7, 4, 0, "7fffffff", db::ftInteger, true, -1},
      {'I', 7, 4, 0, "00000000", db::ftInteger, false, 0},
      {'+', 7, 4, 0, "80000003", db::ftAutoInc, true, 3},
      {'I', 25, 4, 0, "00000000", db::ftInteger, true, 0},
      {'I', 25, 4, 0, "feffffff", db::ftInteger, true, -2},
      {'@', 7, 8, 0, "42ccb7704eb60c00", db::ftDateTime, true,
       DateTime(2002, 2, 2, 23, 59, 59)},
      {'@', 7, 8, 0, "0000000000000000", db::ftDateTime, false, 0},
      {'@', 7, 8, 0, "42ccb7704eb60c00", db::ftDate, true, 37289},
      {'O', 7, 8, 0, "bff199999999999a", db::ftFloat, true, 1.1},
      {'O', 7, 8, 0, "4007ffffffffffff", db::ftFloat, true, -1.5},
      {'O', 7, 8, 0, "0000000000000000", db::ftFloat, false, 0},
      {'T', 25, 8, 0, "2088250000000000", db::ftDateTime, true, 44661},
      {'T', 25, 8, 0, "d7882500f49c8504", db::ftDateTime, true,
       DateTime(2022, 10, 10, 21, 4, 25, 332)},
      {'T', 25, 8, 0, "0000000000000000", db::ftDateTime, false, 0},
      {'Y', 25, 8, 4, "40e2010000000000", db::ftBCD, true, 12.3456},
      {'Y', 25, 8, 4, "0000000000000000", db::ftBCD, true, 0},
      {'B', 25, 8, 4, "9a99999999b95340", db::ftFloat, true, 78.9},
      {'M', 25, 4, 0, "08000000", db::ftInteger, true, 8},
      {'M', 25, 4, 0, "00000000", db::ftInteger, false, 0},
  };
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.native << "' level " << c.level
                                    << " " << c.stored);
    OneField table(c.native, c.level, c.size, c.precision);
    const std::string bytes = Unhex(c.stored);
    unsigned char out[16] = {};
    EXPECT_EQ(Decode(table, bytes, c.type, out), c.has_value);
    EXPECT_EQ(Decode(table, bytes, c.type, nullptr), c.has_value);
    if (c.has_value) {
      // A tolerance is used because timestamps and Julian milliseconds are converted to fractions
      // of a day.
      EXPECT_NEAR(NumberOf(c.type, out), c.number, 1e-8);
    }
  }
}

TEST(DbfFieldCodecTest, NativeFormatCarriesDayNumbersAndRawCurrency) {
  OneField date('D', 4, 8);
  // The native form passes the day as a 32-bit number offset by platform::kDateDelta, not as the
  // double day count.
  const std::int32_t day_number = 45306 + platform::kDateDelta;
  unsigned char record[9];
  // True selects the native format, so the buffer is read as an int32 day number while the stored
  // text is the same as in the dataset form.
  EncodeField(date.Field(), db::ftDate, true, &day_number, record);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(record) + 1, 8),
            "20240115");
  std::int32_t back = 0;
  ASSERT_TRUE(DecodeField(date.Field(), db::ftDate, true, &back, record));
  EXPECT_EQ(back, day_number);

  OneField currency('Y', 25, 8, 4);
  // The native currency value is already scaled by 10000: 12.3456 becomes 123456, or 0x01e240,
  // whose little-endian bytes begin "40e201".
  const std::int64_t scaled = 123456;
  EncodeField(currency.Field(), db::ftBCD, true, &scaled, record);
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(record) + 1, 8)),
            "40e2010000000000");
  std::int64_t raw = 0;
  ASSERT_TRUE(DecodeField(currency.Field(), db::ftBCD, true, &raw, record));
  EXPECT_EQ(raw, scaled);
}

TEST(DbfFieldCodecTest, ValuesSurviveARoundTrip) {
  struct Case {
    char native;
    int level;
    int size, precision;
    TFieldType type;
    std::vector<double> values;
  };
  const double kMax32 = std::numeric_limits<std::int32_t>::max();
  // The literal -9007199254740993 is beyond 2^53, so it is held as the nearest double, and the
  // case checks that a 20-wide field carries that double back exactly. Level-7 'I' stops at
  // -kMax32 because the minimum, with its sign bit flipped, would be the all-zero bytes that
  // decode as no value; level 25 can take -kMax32 - 1.
  const Case kCases[] = {
      {'N', 4, 11, 0, db::ftInteger, {0, 7, -7, kMax32, -kMax32}},
      {'N', 4, 20, 0, db::ftLargeint, {-9007199254740993.0, 1e15}},
      {'N', 4, 20, 4, db::ftFloat, {0, -0.0001, 12345678901.2345}},
      {'D', 4, 8, 0, db::ftDate, {-693593, 0, 45306, 2958465}},
      {'T', 4, 14, 0, db::ftDateTime, {DateTime(1850, 3, 4, 5, 6, 7), 0.5}},
      {'I', 7, 4, 0, db::ftInteger, {0, -1, kMax32, -kMax32}},
      {'O', 7, 8, 0, db::ftFloat, {-0.5, 1e300, -1e-300, 3.14159}},
      {'@',
       7,
       8,
       0,
       db::ftDateTime,
       {DateTime(1, 1, 1, 0, 0, 1), -1.25, 45306.75, 2958465.5}},
      {'T', 25, 8, 0, db::ftDateTime, {-1.25, 0.001, 45306.999}},
      {'Y', 25, 8, 4, db::ftBCD, {0, -0.0001, 922337203685477.0}},
      {'B', 25, 8, 0, db::ftFloat, {0, -2.5e-10}},
      {'I', 25, 4, 0, db::ftInteger, {0, -kMax32 - 1}},
  };
  for (const Case& c : kCases) {
    OneField table(c.native, c.level, c.size, c.precision);
    for (double v : c.values) {
      SCOPED_TRACE(testing::Message() << "'" << c.native << "' level "
                                      << c.level << " value " << v);
      // Only the type and number are given, so `text` stays null and `null` stays false.
      const std::string bytes = Encode(table, {c.type, v});
      unsigned char out[16] = {};
      ASSERT_TRUE(Decode(table, bytes, c.type, out));
      // The tolerance is relative to the value plus a small absolute part for values near zero,
      // such as -0.0001.
      EXPECT_NEAR(NumberOf(c.type, out), v, std::fabs(v) * 1e-15 + 1e-9);
    }
  }
}

TEST(DbfFieldCodecTest, TextReadsAgreeWithStringBuffers) {
  // DecodeFieldText gives what DecodeField gives a string buffer, cut at
  // its terminating zero; memo block numbers have no such text.
  std::mt19937 random(20261216);
  // A one-byte null-flags field at offset 0, sharing byte 0 with the deletion flag, so null bits
  // come from the same random bytes as the record.
  TDbfFieldDefs flag_defs;
  TDbfFieldDef& flags = flag_defs.AddFieldDef("_NULLFLAGS", '0', 1, 0);
  flags.SetOffset(0);
  // A fixed seed keeps the random records the same from run to run.
  for (int level : {3, 4, 7}) {
    for (char letter : std::string_view("CNDLM")) {
      OneField table(letter, level, 1 + random() % 24, 0);
      const int size = table.Field().Size();
      for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> record(1 + size);
        // The byte choices include a zero and 0xE7, so both non-printable and non-ASCII values are
        // produced.
        for (auto& b : record) b = "ab 12\0\xE7"[random() % 7];
        // Short texts in wide fields: blanks from anywhere to the end.
        if (round % 3 == 1) {
          // Blanks from a random point to the end give values with trailing spaces to trim.
          std::fill(record.begin() + 1 + random() % size, record.end(), ' ');
        }
        // Every fourth round reads through the null flags, and the position cycles over the byte's
        // 8 bits so some fields read as having no value.
        const TDbfFieldDef* null_flags = round % 4 == 0 ? &flags : nullptr;
        table.Field().SetNullPosition(round % 8);
        // Prefilled to show that DecodeFieldText replaces the text, leaving it empty when there is
        // no value.
        std::string text = "left from before";
        TTextRead got =
            DecodeFieldText(table.Field(), record.data(), null_flags, text);
        if (letter == 'M') {
          EXPECT_EQ(got, trNoText);
          continue;
        }
        // One spare byte past the field, so the decoder's terminating zero fits and strnlen below
        // stops at Size().
        std::vector<char> buffer(size + 1, 'x');
        bool has_value = DecodeField(table.Field(), db::ftString, false,
                                     buffer.data(), record.data(), null_flags);
        const std::string expected =
            has_value ? std::string(buffer.data(), strnlen(buffer.data(), size))
                      : std::string();
        // A value is said to be printable ASCII when its bytes up to the
        // last non-blank one are (no zero byte, no accented letter).
        std::string stored(reinterpret_cast<const char*>(record.data()) +
                               table.Field().Offset(),
                           static_cast<std::size_t>(size));
        // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole string is erased.
        stored.erase(stored.find_last_not_of(' ') + 1);
        // Only the bytes kept after trimming are checked, so a zero or 0xE7 in the trailing
        // blanks' place is no longer present to count.
        const bool ascii = has_value && stored.find_first_of(std::string(
                                            "\0\xE7", 2)) == std::string::npos;
        ASSERT_EQ(got, !has_value ? trNoValue
                       : ascii    ? trAsciiValue
                                  : trValue)
            << letter << " round " << round;
        EXPECT_EQ(text, expected);
      }
    }
  }
}

TEST(DbfFieldCodecTest, ADateReadAgainIsTheSameDate) {
  // Neighbouring records often hold the same date; reading one again, or
  // another after it, must give what reading it alone gives.
  OneField table('D', 4, 8);
  // Repeats and alternations check that decoding one text never depends on what was decoded
  // before. Eight zero bytes are a date too, giving -693593 with a value present, unlike blanks.
  const std::string_view kTexts[] = {
      "20240115", "20240115",
      "19991231", std::string_view("\0\0\0\0\0\0\0\0", 8),
      "20240115", "2024ab15",
      "2024ab15"};
  const double kDays[] = {45306, 45306, 36525, -693593, 45306, 45306, 45306};
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    unsigned char out[8] = {};
    ASSERT_TRUE(Decode(table, kTexts[i], db::ftDate, out)) << i;
    EXPECT_DOUBLE_EQ(NumberOf(db::ftDate, out), kDays[i]) << i;
    // The same text as a date-time goes the whole way.
    ASSERT_TRUE(Decode(table, kTexts[i], db::ftDateTime, out)) << i;
    EXPECT_DOUBLE_EQ(NumberOf(db::ftDateTime, out), kDays[i]) << i;
  }
}

TEST(DbfFieldCodecTest, NullBitsMarkFieldsWithoutValue) {
  TDbfFieldDefs defs;
  defs.SetVersion(kVersionFoxPro);
  // FoxPro 'I' bytes hold zero as a real value, so a missing value can only be marked through the
  // null bits.
  TDbfFieldDef& number = defs.AddFieldDef("N", 'I', 4, 0);
  number.SetOffset(1);
  number.SetNullPosition(0);
  TDbfFieldDef& name = defs.AddFieldDef("NOME", 'C', 4, 0);
  name.SetOffset(5);
  // Bit positions count from byte 9's low bit: position 0 is bit 0 of byte 9 and position 9 is bit
  // 1 of byte 10, giving the expected 0x01 and 0x02.
  name.SetNullPosition(9);  // byte 1, bit 1
  TDbfFieldDef& flags = defs.AddFieldDef("_NULLFLAGS", '0', 2, 0);
  flags.SetOffset(9);

  unsigned char record[11] = {' ', 0, 0, 0, 0, 'a', ' ', ' ', ' ', 0, 0};
  const std::int32_t value = 5;
  // A null source sets the field's null bit, and the decode calls below then report no value,
  // whether or not a buffer is given.
  EncodeField(number, db::ftInteger, false, nullptr, record, &flags);
  EncodeField(name, db::ftString, false, nullptr, record, &flags);
  EXPECT_EQ(record[9], 0x01);
  EXPECT_EQ(record[10], 0x02);
  std::int32_t out = -1;
  EXPECT_FALSE(
      DecodeField(number, db::ftInteger, false, nullptr, record, &flags));
  EXPECT_FALSE(DecodeField(number, db::ftInteger, false, &out, record, &flags));
  EXPECT_FALSE(DecodeField(name, db::ftString, false, nullptr, record, &flags));

  // Writing a value clears the bit again, which the next checks show as both flag bytes back at
  // zero.
  EncodeField(number, db::ftInteger, false, &value, record, &flags);
  EncodeField(name, db::ftString, false, "ab", record, &flags);
  EXPECT_EQ(record[9], 0x00);
  EXPECT_EQ(record[10], 0x00);
  ASSERT_TRUE(DecodeField(number, db::ftInteger, false, &out, record, &flags));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(DecodeField(name, db::ftString, false, nullptr, record, &flags));
  // Without a record there is nothing to read.
  EXPECT_FALSE(DecodeField(number, db::ftInteger, false, &out, nullptr));
}

TEST(DbfFieldCodecTest, DecodingGarbageNeverFails) {
  // Every dataset type is tried against every letter and level, including the unknown 'X', so the
  // decoder meets pairs it has no mapping for.
  const TFieldType kTypes[] = {
      db::ftString,  db::ftSmallint, db::ftInteger,  db::ftWord,
      db::ftBoolean, db::ftFloat,    db::ftCurrency, db::ftBCD,
      db::ftDate,    db::ftTime,     db::ftDateTime, db::ftBytes,
      db::ftAutoInc, db::ftBlob,     db::ftMemo,     db::ftLargeint};
  const int kLevels[] = {3, 4, 7, 25};
  const std::string_view kLetters = "CNFDLMBGI+@OTY0X";
  std::mt19937 random(20240115);
  for (int level : kLevels) {
    for (char letter : kLetters) {
      // Random sizes of 1 to 20 and decimals of 0 to 5 pass through the length rule first, so the
      // field may end up narrower or wider than asked.
      OneField table(letter, level, 1 + random() % 20, random() % 6);
      TDbfFieldDefs flag_defs;
      TDbfFieldDef& flags = flag_defs.AddFieldDef("_NULLFLAGS", '0', 1, 0);
      flags.SetOffset(0);  // the null bits share the deletion flag's byte
      const int size = table.Field().Size();
      for (int round = 0; round < 50; ++round) {
        std::vector<unsigned char> record(1 + size);
        for (auto& b : record) b = static_cast<unsigned char>(random());
        // Digits and spaces reach the number and date parsers' corners.
        if (round % 2 == 0) {
          // Half the rounds map each byte onto digits, blanks, signs, points and exponent letters,
          // so the number and date parsers see near-valid text.
          for (auto& b : record) b = "0123456789 -.+eE"[b % 16];
        }
        for (TFieldType type : kTypes) {
          std::vector<unsigned char> out(size + 16);
          const TDbfFieldDef* null_flags = round % 3 == 0 ? &flags : nullptr;
          table.Field().SetNullPosition(round % 11);
          // Every fifth round uses the native format; the second call takes the dtDateTime
          // handling with a null buffer, so both output paths are covered.
          EXPECT_NO_THROW({
            DecodeField(table.Field(), type, round % 5 == 0, out.data(),
                        record.data(), null_flags);
            DecodeField(table.Field(), type, false, nullptr, record.data(),
                        null_flags, dtDateTime);
          });
        }
      }
    }
  }
}

// ---- Files written by other programs ----------------------------------------

// Reads the field descriptors of a dBase IV/FoxPro (32-byte descriptors) or
// dBase 7 (48-byte descriptors) table and record `n`.
struct RealTable {
  RealTable(const std::string& path, int n) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The low three bits of byte 0 equal to 4 mark the dBase 7 layout, whose descriptors start at
    // 68 and are 48 bytes each; the others start at 32 and are 32 bytes each.
    const bool level7 = (b[0] & 7) == 4;
    defs.SetVersion(level7 ? kVersionDBase7 : kVersionFoxPro);
    std::size_t pos = level7 ? 68 : 32;
    int offset = 1;
    // Descriptors run until a 0x0D byte where the next one would begin.
    while (b[pos] != 0x0D) {
      const int name_len = level7 ? 32 : 11;
      std::string name(bytes.data() + pos, name_len);
      // Names are zero-padded to their fixed width, so they are cut at the first zero.
      name.resize(name.find('\0'));
      const int at = level7 ? 32 : 11;
      const int length = b[pos + (level7 ? 33 : 16)];
      const int decimals = b[pos + (level7 ? 34 : 17)];
      // The type letter, length and decimals sit at different places in the two layouts: 32, 33
      // and 34 for dBase 7, and 11, 16 and 17 otherwise.
      TDbfFieldDef& def = defs.AddFieldDef(name, static_cast<char>(b[pos + at]),
                                           length, decimals);
      def.SetOffset(offset);
      offset += length;  // the descriptor's length, not the normalised one
      pos += level7 ? 48 : 32;
    }
    // Record n begins at the header length (bytes 8-9) plus n times the record length (bytes
    // 10-11), both little-endian.
    record = b + GetLE16(b + 8) + static_cast<std::size_t>(n) * GetLE16(b + 10);
  }
  // FindByName must find the column; its result is dereferenced without a check.
  double Number(const char* name, TFieldType type) {
    unsigned char out[16] = {};
    // A missing value fails the test, and NumberOf then reads whatever the zeroed buffer holds.
    EXPECT_TRUE(DecodeField(*defs.FindByName(name), type, false, out, record))
        << name;
    return NumberOf(type, out);
  }
  std::string bytes;
  TDbfFieldDefs defs;
  const unsigned char* record = nullptr;
};

TEST(DbfFieldCodecTest, ReadsTheBinaryTypesOfDBase7Files) {
  // Record 0 of the dBase 7 file; the expected values are what that record stores.
  RealTable t(testing_support::RealFile("sheetjs/dbf/d11.dbf"), 0);
  EXPECT_EQ(t.Number("long", db::ftInteger), 1111111111);
  EXPECT_EQ(t.Number("auto", db::ftAutoInc), 1);
  EXPECT_EQ(t.Number("numeric10_2", db::ftFloat), 1111111.11);
  EXPECT_EQ(t.Number("date", db::ftDate), 40858);
  EXPECT_EQ(t.Number("bool", db::ftBoolean), 1);
  EXPECT_NEAR(t.Number("timestamp", db::ftDateTime),
              DateTime(2011, 11, 11, 11, 11, 11), 1e-9);
  // The decimal 11111111111111111 has no exact double, so the nearest one, ending in 2, is what
  // comes back.
  EXPECT_EQ(t.Number("double", db::ftFloat), 11111111111111112.0);
}

TEST(DbfFieldCodecTest, ReadsTheBinaryTypesOfFoxProFiles) {
  // Record 1, the second, of the FoxPro file; column names are used as they stand in the file.
  RealTable t(testing_support::RealFile("go-dbase/TEST.DBF"), 1);
  EXPECT_EQ(t.Number("PRODUCTID", db::ftInteger), 2);
  EXPECT_EQ(t.Number("PRICE", db::ftBCD), 12.34);
  EXPECT_EQ(t.Number("DOUBLE", db::ftFloat), 123.45);
  EXPECT_NEAR(t.Number("DATETIME", db::ftDateTime),
              DateTime(2022, 10, 10, 21, 4, 25, 332), 1e-9);
  // The column is decoded as ftFloat, so its stored value comes back through the double path.
  EXPECT_EQ(t.Number("INTEGER", db::ftFloat), 1.23);
  EXPECT_EQ(t.Number("INSTOCK", db::ftInteger), 999);
  EXPECT_EQ(t.Number("DESC", db::ftInteger), 9);
}

}  // namespace
}  // namespace storage
