// Encoding of field values in a record image, and their exchange with the
// dataset layer's field buffers.
//
// Text fields ('C', 'N', 'F', 'D', 'L', 'M'/'B'/'G' block numbers, and 'T'
// outside FoxPro tables) hold single-byte text, space-padded:
//   numbers   right-aligned digits, "-" right before the first digit; fixed
//             point with exactly the field's decimals and "." as decimal
//             point; a number wider than the field keeps its lowest digits
//             (integers) or its first characters (fixed point). Memo block
//             numbers are padded with "0" instead of spaces.
//   dates     "yyyymmdd"; a date-time in a field of 14 or more adds "hhnnss".
//   logicals  "T" or "F"; "T" and "t" read as true, anything else as false.
//   'V'       text of variable length (VarFieldBytes), trailing blanks kept.
//   blank     all spaces: the field has no value.
//
// Binary fields; "never" means the bytes are always a value:
// | Letter              | Size | Encoding                         | No value |
// |---------------------|------|----------------------------------|----------|
// | 'I', '+' not FoxPro | 4    | int32, sign bit inverted, BE     | all zero |
// | 'I', '+' FoxPro     | 4    | int32 LE                         | never    |
// | '@'                 | 8    | double BE: milliseconds since    | all zero |
// |                     |      | 1 Jan 0001 plus one day          |          |
// |                     |      | (dtBDETimeStamp), or the day     |          |
// |                     |      | count itself (dtDateTime)        |          |
// | 'O'                 | 8    | double, sign bit set when >= 0,  | all zero |
// |                     |      | all bits inverted when < 0; BE   |          |
// | 'T' FoxPro          | 8    | uint32 LE Julian day (1 Jan 0001 | all zero |
// |                     |      | is 1721426), uint32 LE msec      |          |
// | 'Y'                 | 8    | int64 LE, amount x 10000         | never    |
// | 'B' FoxPro          | 8    | double LE                        | never    |
// | 'M' of length 4, 'W'| 4    | uint32 LE memo block number      | all zero |
// | 'Q'                 | any  | raw bytes (see VarFieldBytes)    | never    |
// | '0' (_NULLFLAGS)    | any  | bit i mod 8 of byte i div 8 is   | never    |
// |                     |      | null bit i; set means null       |          |
//
// Dataset buffers (`dest` / `src`), by the requested dataset type:
//   ftString, ftFixedChar  char array, NUL-terminated (dest: Size() + 1 bytes)
//   ftSmallint int16_t; ftWord uint16_t; ftInteger, ftAutoInc int32_t;
//   ftLargeint int64_t; ftFloat, ftCurrency, ftBCD double;
//   ftBoolean uint16_t (nonzero is true);
//   ftDate, ftTime, ftDateTime double day count from 30 December 1899;
//   ftBytes the field's raw bytes.
// With the native-format flag, ftDate travels as an int32_t day number
// counting 1 January 0001 as day 1, and ftBCD from or into a currency field
// ('Y') as the raw int64_t amount x 10000.
// Buffers need no alignment.
#ifndef STORAGE_DBF_FIELDCODEC_H_
#define STORAGE_DBF_FIELDCODEC_H_

#include <string>
#include <string_view>

#include "db/db_types.h"
#include "storage/dbf_fields.h"

namespace storage {

// Decodes `field` of the record image `record` into `dest` in the buffer
// format of `type`. Answers whether the field has a value; with `dest`
// nullptr only that question is answered. `null_flags` is the table's
// "_NULLFLAGS" field or nullptr: a field whose null bit is set has no value.
// A value of a requested type that has no buffer format above is not copied
// (the answer is still true). Never throws, whatever bytes the record holds;
// unreadable numbers give 0 and impossible dates day 0.
bool DecodeField(const TDbfFieldDef& field, db::TFieldType type,
                 bool native_format, void* dest, const unsigned char* record,
                 const TDbfFieldDef* null_flags = nullptr,
                 TDateTimeHandling date_time_handling = dtBDETimeStamp);

// The bytes the binary encoding of `field` reads and writes: 4 or 8, or 0
// for a field stored as text or as wide as it is. A field narrower than
// that is damaged.
int BinaryWidth(const TDbfFieldDef& field);

// What DecodeFieldText found.
enum TTextRead {
  trNoText = -1,  // a field stored in binary, or a memo's block number
  trNoValue = 0,  // `out` is empty
  trValue = 1,
  trAsciiValue = 2,  // a value of printable ASCII only (see IsPrintableAscii)
};

// What DecodeField gives a string buffer of a field stored as text, put
// into `out` (its storage reused): the bytes without trailing blanks, cut at
// the first zero byte. `out` is left alone when the field has no such text.
TTextRead DecodeFieldText(const TDbfFieldDef& field,
                          const unsigned char* record,
                          const TDbfFieldDef* null_flags, std::string& out);

// Encodes the value at `src` (nullptr: no value) into `field` of `record`,
// cutting what does not fit, and sets or clears its null bit. A value of a
// requested type with no text form leaves a text field as it was.
void EncodeField(const TDbfFieldDef& field, db::TFieldType type,
                 bool native_format, const void* src, unsigned char* record,
                 const TDbfFieldDef* null_flags = nullptr,
                 TDateTimeHandling date_time_handling = dtBDETimeStamp);

// The value bytes of a variable-length field ('V' text, 'Q' bytes): all of
// the field's bytes, or, when its length bit in `null_flags` is set, as many
// as its last byte counts (at most the bytes before it).
std::string_view VarFieldBytes(const TDbfFieldDef& field,
                               const unsigned char* record,
                               const TDbfFieldDef* null_flags);

// Stores `bytes` (cut to the field) in a variable-length field, padded with
// blanks, and says how many there are as VarFieldBytes reads them. Leaves
// the null bit alone.
void PutVarFieldBytes(const TDbfFieldDef& field, std::string_view bytes,
                      unsigned char* record, const TDbfFieldDef* null_flags);

// Fixed-point text of `value` with exactly `decimals` decimals and "." as
// decimal point, from the value's 15 significant digits, rounded half away
// from zero ("INF", "-INF", "NAN" for the special values).
std::string FixedPointText(double value, int decimals);

}  // namespace storage

#endif  // STORAGE_DBF_FIELDCODEC_H_
