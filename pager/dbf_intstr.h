// Integer-to-text helpers shared by the expression function STR, the field
// encoder (numeric fields) and the numeric index keys. Each writes into the
// caller's buffer and answers the number of characters written; none
// allocates. They sit below the expression, index and table layers, which
// all use them.
#ifndef PAGER_DBF_INTSTR_H_
#define PAGER_DBF_INTSTR_H_

#include <cstdint>

namespace pager {

// The decimal digits of |value|, most significant first, no sign. Writes at
// most 20 characters; 0 gives "0".
inline int DigitsOf64(int64_t value, char* out) {
  // Work on the unsigned magnitude so INT64_MIN has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

inline int DigitsOf32(int32_t value, char* out) {
  return DigitsOf64(value, out);
}

// Exactly `width` characters (none when width <= 0): the value's digits
// right-justified and padded on the left with `pad`. A value wider than the
// width keeps its `width` least significant digits. A negative value with
// pad '0' gets its "-" in the first character, overwritten by a digit when
// the digits fill the width; with any other pad the "-" goes right before
// the digits, dropping the most significant kept digit when they fill it.
inline int JustifiedOf64(int64_t value, int width, char pad, char* out) {
  if (width <= 0) return 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  // Digits from the least significant one, at most `width` of them.
  int digits = 0;
  char* end = out + width;
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0 && digits < width);
  for (int i = 0; i < width - digits; ++i) out[i] = pad;
  if (value < 0) {
    if (pad == '0') {
      if (digits < width) out[0] = '-';
    } else {
      int sign_at = width - digits - 1;
      if (sign_at < 0) sign_at = 0;  // digits fill the width: drop one
      out[sign_at] = '-';
    }
  }
  return width;
}

inline int JustifiedOf32(int32_t value, int width, char pad, char* out) {
  return JustifiedOf64(value, width, pad, out);
}

}  // namespace pager

#endif  // PAGER_DBF_INTSTR_H_
