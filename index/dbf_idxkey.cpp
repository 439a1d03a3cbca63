// Keys of records and their order.
//
// Numeric key of a production index (12 bytes):
// | Byte | Meaning                                                        |
// |------|----------------------------------------------------------------|
// | 0    | decimal exponent e + 0x34; value = 0.d1 d2 d3 ... x 10^e       |
// | 1    | s x 4 + 1, s = digits stored; 0x80 set when negative          |
// | 2..  | digits d1 d2 ... two per byte, high nibble first               |
// | rest | zero                                                           |
// Zero has no digits and e = 0: 34 01 00 ... Exponents outside the byte's
// range are clamped (such values cannot be told apart, but keep their
// order against every other value). Byte 1 counts digits, as dBase IV and
// dBASE PLUS write it (1 is 35 05 10 ...); readers must not rely on it:
// older files of this program count digit bytes (x 8 + 1), and byte 1
// takes no part in the order.
//
// Integer key of a tag of type '+' (a level-7 autoincrement field), 4
// bytes: the value big-endian with its sign bit flipped (1 is 80 00 00 01),
// so the bytes order as the numbers do.
//
// Order of those keys: by sign class (negative < zero < positive), then for
// positive values by exponent and then digits (bytes 2 to 9), reversed for
// negative values. Zero therefore orders below every positive value, also
// below 0.01 whose exponent byte (0x33) is smaller than zero's (0x34).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "index/dbf_idxfile.h"
#include "pager/dbf_intstr.h"
#include "platform/sysutils.h"

namespace idx {

using pager::CompareText;
using pager::kTextEqual;

namespace {

constexpr int kNumericKeyLength = 12;
constexpr int kMaxDigits = 20;  // bytes 2 to 11

template <class T>
T LoadValue(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void PackDigits(const char* digits, int count, int exponent, bool negative,
                unsigned char* key) {
  std::memset(key, 0, kNumericKeyLength);
  while (count > 0 && digits[count - 1] == '0') --count;
  if (count > kMaxDigits) count = kMaxDigits;
  if (count == 0) {
    exponent = 0;
    negative = false;
  }
  int biased = exponent + 0x34;
  key[0] = static_cast<unsigned char>(biased < 0     ? 0
                                      : biased > 255 ? 255
                                                     : biased);
  key[1] = static_cast<unsigned char>(count * 4 + 1);
  if (negative) key[1] |= 0x80;
  for (int i = 0; i < count; ++i) {
    int nibble = digits[i] - '0';
    key[2 + i / 2] |=
        static_cast<unsigned char>(i % 2 == 0 ? nibble << 4 : nibble);
  }
}

int SignClass(const unsigned char* key) {
  bool zero = true;
  for (int i = 2; i < 10; ++i) zero = zero && key[i] == 0;
  if (zero) return 0;
  return (key[1] & 0x80) ? -1 : 1;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

void TIndexFile::NumericKey(const void* value, int result_type,
                            unsigned char* key) {
  char digits[32];
  if (result_type == expr::etInteger || result_type == expr::etLargeInteger) {
    int64_t v = result_type == expr::etInteger ? LoadValue<int32_t>(value)
                                               : LoadValue<int64_t>(value);
    int n = v == 0 ? 0 : pager::DigitsOf64(v, digits);
    PackDigits(digits, n, n, v < 0, key);
    return;
  }
  double v = LoadValue<double>(value);
  platform::TFloatDecimal d = platform::FloatToDecimal(v, 15);
  if (d.special) {
    if (std::isnan(v)) {
      PackDigits(digits, 0, 0, false, key);
    } else {
      std::memset(digits, '9', kMaxDigits);
      PackDigits(digits, kMaxDigits, 255, v < 0, key);
    }
    return;
  }
  PackDigits(d.digits.data(), static_cast<int>(d.digits.size()), d.exponent,
             d.negative, key);
}

int TIndexFile::CompareNumeric(const unsigned char* a,
                               const unsigned char* b) const {
  int class_a = SignClass(a);
  int class_b = SignClass(b);
  if (class_a != class_b) return class_a < class_b ? -1 : 1;
  if (class_a == 0) return 0;
  int result;
  if (a[0] != b[0]) {
    result = a[0] < b[0] ? -1 : 1;
  } else {
    result = Sign(std::memcmp(a + 2, b + 2, 8));
  }
  return class_a < 0 ? -result : result;
}

int TIndexFile::KeyOrder(const unsigned char* a, const unsigned char* b) const {
  int length = Geometry().key_length;
  int result;
  switch (key_compare_) {
    case kcText: {
      int c = CompareText(collation_, reinterpret_cast<const char*>(a), length,
                          reinterpret_cast<const char*>(b), length);
      result = c - kTextEqual;
      break;
    }
    case kcDouble: {
      double x = LoadValue<double>(a);
      double y = LoadValue<double>(b);
      result = x > y ? 1 : x < y ? -1 : 0;
      break;
    }
    case kcDecimal:
      result = CompareNumeric(a, b);
      break;
    default:
      result = Sign(std::memcmp(a, b, static_cast<size_t>(length)));
      break;
  }
  return descending_ ? -result : result;
}

const unsigned char* TIndexFile::RecordKey(int32_t recno,
                                           const unsigned char* record) {
  unsigned char* key = record_key_.data();
  int length = KeyLength();
  std::memset(key, 0, record_key_.size());
  TKeyCompiler* compiler = KeyCompiler();
  if (compiler == nullptr || length <= 0) return key;
  compiler->SetRecordNumber(recno);
  const char* value = compiler->ExtractFromRecord(record);
  if (value == nullptr) return key;
  int type = compiler->ResultType();
  if (key_compare_ == kcText || key_compare_ == kcBytes) {
    if (type == expr::etText) {
      // A plain raw field is exactly its size; a computed text ends at its
      // zero byte. Either is filled with spaces to the key length, which
      // comes from the file and may be longer than the field.
      int field = compiler->IsExpression() ? -1 : compiler->ResultLength();
      int n =
          field >= 0
              ? std::min(field, length)
              : static_cast<int>(strnlen(value, static_cast<size_t>(length)));
      std::memcpy(key, value, static_cast<size_t>(n));
      std::memset(key + n, ' ', static_cast<size_t>(length - n));
    } else if (type == expr::etInteger && length == 4) {
      auto u = static_cast<uint32_t>(LoadValue<int32_t>(value)) ^ 0x80000000u;
      for (int i = 0; i < 4; ++i) {
        key[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
      }
    } else {
      // A value of another type is as long as its type; the key length
      // comes from the file and may be longer. A value of no known size
      // gives nothing.
      const int n = std::clamp(compiler->ResultLength(), 0, length);
      std::memcpy(key, value, static_cast<size_t>(n));
    }
    return key;
  }
  if (key_compare_ == kcDouble) {
    double d = type == expr::etInteger ? LoadValue<int32_t>(value)
               : type == expr::etLargeInteger
                   ? static_cast<double>(LoadValue<int64_t>(value))
                   : LoadValue<double>(value);
    std::memcpy(key, &d, sizeof d);
    return key;
  }
  NumericKey(value, type, key);
  return key;
}

}  // namespace idx
