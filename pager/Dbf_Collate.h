// Collations of character keys: the registry that maps each language driver
// id to the order in which the character keys of its production indexes
// compare, and the comparison itself.
//
// A collation is either the byte-wise order (bytes compared as unsigned
// numbers) or a weight table: 256 one-byte weights, the weight of each byte
// value, compared in place of the bytes. The dBase tables give every byte
// value its own weight (a permutation of 0 to 255); the FoxPro tables give an
// upper-case letter and its lower case the same weight, and so does the
// table of DB932JP1.
//
// Weight tables. DB850PT0's table is the one dBase uses. The others are
// derived from the characters of their code page, by the rule DB850PT0
// follows: every byte value 1 to 255 is decoded to Unicode
// (platform::CodePageToUtf8) and ordered by
//   1. byte 0 (weight 0), then the space;
//   2. control characters, punctuation and every other symbol, by byte value
//      (bytes that decode to no single character, such as lead bytes of a
//      double-byte code page or bytes of a code page the workstation cannot
//      convert, count as symbols);
//   3. the digits 0 to 9 (and the Thai digits), by byte value;
//   4. the Latin letters A to Z, each as its upper case, its accented
//      upper-case forms, its lower case, its accented lower-case forms; the
//      accented forms in Unicode order. Letters with a stroke (Ø, Ł, Đ, Ħ, Ŧ)
//      and dotless or dotted i count as accented forms of their letter, and
//      so do ß and ſ (of s), ĸ (of k), ŉ and Ŋ ŋ (of n), Ĳ ĳ (of i);
//   5. the Latin letters without a base letter, after Z: Æ, Ð, Œ, Þ, each
//      upper then lower;
//   6. the letters of other scripts (Greek, Cyrillic, Hebrew, Arabic, Thai,
//      half-width katakana), by code point.
// A FoxPro table (and DB932JP1's) orders the same way but gives a letter and
// its other-case partner one weight. A shared table (W1 to W5) is derived
// from the code page of its first registration (1252, 437, 850, 865, 936).
// The tables are built once, on first use of the registry.
#ifndef PAGER_DBF_COLLATE_H_
#define PAGER_DBF_COLLATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pager {

// The weight of each byte value.
using TWeightTable = std::array<std::uint8_t, 256>;

enum TCollationKind : std::uint8_t {
  ckByteWise,  // bytes compare as unsigned numbers
  ckUnknown,   // a collation the system does not know; compares byte-wise
  ckWeights,   // bytes compare by their weights
};

// A collation: a marker, or a weight table borrowed from the registry (or
// from whoever registered it), which lives until the program ends.
struct TCollation {
  TCollationKind kind = ckByteWise;
  const TWeightTable* weights = nullptr;  // set exactly for ckWeights

  static TCollation ByteWise() { return {ckByteWise, nullptr}; }
  static TCollation Unknown() { return {ckUnknown, nullptr}; }
  static TCollation Weights(const TWeightTable& table) {
    return {ckWeights, &table};
  }
  bool IsByteWise() const { return kind != ckWeights; }
};

// Results of CompareText.
inline constexpr int kTextSmaller = 1;
inline constexpr int kTextEqual = 2;
inline constexpr int kTextGreater = 3;

// Compares `len_a` bytes at `a` with `len_b` bytes at `b` under `collation`:
// 1 when a orders first, 2 when equal, 3 when a orders last. The first
// differing position decides; a text that is a prefix of the other is the
// smaller one.
inline int CompareText(const TCollation& collation, const char* a, int len_a,
                       const char* b, int len_b) {
  const int n = len_a < len_b ? len_a : len_b;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  if (collation.kind == ckWeights) {
    const TWeightTable& w = *collation.weights;
    for (int i = 0; i < n; ++i) {
      if (w[ua[i]] != w[ub[i]]) {
        return w[ua[i]] < w[ub[i]] ? kTextSmaller : kTextGreater;
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      if (ua[i] != ub[i]) return ua[i] < ub[i] ? kTextSmaller : kTextGreater;
    }
  }
  if (len_a == len_b) return kTextEqual;
  return len_a < len_b ? kTextSmaller : kTextGreater;
}

// Registers `collation` for driver `id` under `name` (up to 8 characters;
// longer names are cut), replacing what the id had. False, and nothing
// registered, for ids outside 0 to 255. A weight table passed by pointer must
// live until the program ends; the second form keeps a copy of the table.
bool RegisterCollation(int id, std::string_view name,
                       const TCollation& collation);
bool RegisterCollation(int id, std::string_view name,
                       const TWeightTable& weights);

// The collation of driver `id` (byte-wise for ids nothing was registered
// for); nothing for ids outside 0 to 255.
std::optional<TCollation> CollationOf(int id);

// The name the collation of `id` was registered under ("" when none).
std::string CollationName(int id);

// DB850PT0's weight table, as dBase defines it.
const TWeightTable& Db850Pt0Weights();

// The weight table derived from `code_page` by the rule above; with
// `ignore_case` a letter and its other-case partner share a weight.
TWeightTable DeriveWeightTable(int code_page, bool ignore_case);

}  // namespace pager

#endif  // PAGER_DBF_COLLATE_H_
