#include "pager/Dbf_Collate.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace pager {
namespace {

// DB850PT0: the weight of each byte value of code page 850, rows of 16
// starting at the byte value in the comment. Byte 0 weighs 0 and the space 1;
// control characters and symbols follow, then the digits (0x8D to 0x96), then
// each letter as upper case, accented upper case, lower case, accented lower
// case (A 0x97, a 0x9E, B 0xA5, b 0xA6).
// clang-format off
constexpr TWeightTable kDb850Pt0 = {
    0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,  // 00
    0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22,  // 10
    0x01, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31,  // 20
    0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,  // 30
    0x38, 0x97, 0xA5, 0xA7, 0xAB, 0xAD, 0xB7, 0xB9, 0xBB, 0xBD, 0xC7, 0xC9, 0xCB, 0xCD, 0xCF, 0xD3,  // 40
    0xDF, 0xE1, 0xE3, 0xE5, 0xE7, 0xE9, 0xF3, 0xF5, 0xF7, 0xF9, 0xFE, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,  // 50
    0x3E, 0x9E, 0xA6, 0xA9, 0xAC, 0xB2, 0xB8, 0xBA, 0xBC, 0xC2, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD9,  // 60
    0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEE, 0xF4, 0xF6, 0xF8, 0xFB, 0xFF, 0x3F, 0x40, 0x41, 0x42, 0x43,  // 70
    0xA8, 0xF0, 0xB4, 0x9F, 0xA3, 0xA1, 0xA4, 0xAA, 0xB3, 0xB6, 0xB5, 0xC6, 0xC4, 0xC5, 0x9C, 0x9D,  // 80
    0xB0, 0x44, 0x45, 0xDA, 0xDE, 0xDD, 0xF2, 0xF1, 0xFD, 0xD8, 0xEB, 0x46, 0x47, 0x48, 0x49, 0x4A,  // 90
    0xA0, 0xC3, 0xDB, 0xEF, 0xD2, 0xD1, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,  // A0
    0x55, 0x56, 0x57, 0x58, 0x59, 0x99, 0x98, 0x9A, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61,  // B0
    0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0xA2, 0x9B, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // C0
    0x70, 0x71, 0xAE, 0xB1, 0xAF, 0x72, 0xBE, 0xBF, 0xC1, 0x73, 0x74, 0x75, 0x76, 0x77, 0xC0, 0x78,  // D0
    0xD5, 0x79, 0xD4, 0xD6, 0xDC, 0xD7, 0x7A, 0x7B, 0x7C, 0xEA, 0xED, 0xEC, 0xFC, 0xFA, 0x7D, 0x7E,  // E0
    0x7F, 0x80, 0x81, 0x82, 0x16, 0x18, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,  // F0
};
// clang-format on

// ---- Deriving a weight table from a code page -------------------------------

// Base letters of U+00C0 to U+017F, one character per code point: an ASCII
// letter is the base of an accented form (its case is the form's case);
// "[\]^" and "{|}~" are the upper and lower forms of Æ, Ð, Œ, Þ, letters
// without a base that order after Z; "." is not a letter (× and ÷).
constexpr std::string_view kLatinBases =
    "AAAAAA[CEEEEIIII"   // U+00C0
    "\\NOOOOO.OUUUUY^s"  // U+00D0
    "aaaaaa{ceeeeiiii"   // U+00E0
    "|nooooo.ouuuuy~y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "IiIiJjKkkLlLlLlL"   // U+0130
    "lLlNnNnNnnNnOoOo"   // U+0140
    "Oo]}RrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170
constexpr char32_t kLatinFirst = 0xC0;

// Ranks of letters: 0 to 25 for A to Z, 26 to 29 for Æ Ð Œ Þ, and the
// letters of other scripts after them by code point.
constexpr int kOtherScriptRank = 1000;

struct TLetter {
  int rank;
  bool lower;
  bool accented;
  char32_t code_point;
};

std::optional<TLetter> LatinLetter(char32_t cp) {
  if (cp < kLatinFirst || cp >= kLatinFirst + kLatinBases.size()) {
    return std::nullopt;
  }
  const char base = kLatinBases[cp - kLatinFirst];
  if (base >= 'A' && base <= 'Z') return TLetter{base - 'A', false, true, cp};
  if (base >= 'a' && base <= 'z') return TLetter{base - 'a', true, true, cp};
  if (base >= '[' && base <= '^')
    return TLetter{26 + base - '[', false, false, cp};
  if (base >= '{' && base <= '~')
    return TLetter{26 + base - '{', true, false, cp};
  return std::nullopt;
}

bool IsOtherScriptLetter(char32_t cp) {
  return (cp >= 0x0370 && cp <= 0x03FF) ||  // Greek
         (cp >= 0x0400 && cp <= 0x052F) ||  // Cyrillic
         (cp >= 0x05D0 && cp <= 0x05EA) ||  // Hebrew
         (cp >= 0x0620 && cp <= 0x064A) ||  // Arabic
         (cp >= 0x0E01 && cp <= 0x0E4E) ||  // Thai
         (cp >= 0xFF66 && cp <= 0xFF9F);    // half-width katakana
}

std::optional<TLetter> Letter(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return TLetter{int(cp - 'A'), false, false, cp};
  if (cp >= 'a' && cp <= 'z') return TLetter{int(cp - 'a'), true, false, cp};
  if (auto latin = LatinLetter(cp)) return latin;
  if (IsOtherScriptLetter(cp)) {
    return TLetter{kOtherScriptRank + int(cp), false, false, cp};
  }
  return std::nullopt;
}

// The upper-case partner of a lower-case letter, or the letter itself when it
// has none (ß, ĸ, ŉ, ſ). Latin-1 pairs lie 0x20 apart; Latin Extended-A pairs
// are neighbours, the upper case first; ÿ pairs with Ÿ.
char32_t CaseKey(const TLetter& letter) {
  if (!letter.lower) return letter.code_point;
  const char32_t cp = letter.code_point;
  char32_t partner = cp - 1;
  if (cp <= 'z') {
    partner = cp - 0x20;
  } else if (cp >= 0xE0 && cp <= 0xFE) {
    partner = cp - 0x20;
  } else if (cp == 0xFF) {
    partner = 0x178;
  }
  const auto upper = Letter(partner);
  if (upper && !upper->lower && upper->rank == letter.rank) return partner;
  return cp;
}

bool IsDigit(char32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 0x0E50 && cp <= 0x0E59);
}

// The one character a UTF-8 text holds, or nothing when it holds none, more
// than one, or is not valid UTF-8.
std::optional<char32_t> SingleCodePoint(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  std::size_t length = 1;
  char32_t cp = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0x80) {
    return std::nullopt;
  }
  if (utf8.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// Sort key of one byte value; bytes with equal keys get equal weights.
enum TCharGroup { cgNul, cgSpace, cgSymbol, cgDigit, cgLetter };
using TCharKey = std::array<std::int64_t, 6>;

TCharKey KeyOf(unsigned char byte, std::optional<char32_t> cp,
               bool ignore_case) {
  if (byte == 0) return {cgNul, 0, 0, 0, 0, 0};
  if (!cp) return {cgSymbol, byte, 0, 0, 0, 0};
  if (*cp == ' ') return {cgSpace, byte, 0, 0, 0, 0};
  if (IsDigit(*cp)) return {cgDigit, byte, 0, 0, 0, 0};
  const auto letter = Letter(*cp);
  if (!letter) return {cgSymbol, byte, 0, 0, 0, 0};
  if (ignore_case) {
    return {cgLetter, letter->rank, letter->accented, CaseKey(*letter), 0, 0};
  }
  return {cgLetter,         letter->rank,       letter->lower,
          letter->accented, letter->code_point, byte};
}

}  // namespace

TWeightTable DeriveWeightTable(int code_page, bool ignore_case) {
  std::vector<std::pair<TCharKey, int>> keys;
  keys.reserve(256);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const auto cp =
        byte == 0 ? std::optional<char32_t>(0)
                  : SingleCodePoint(platform::CodePageToUtf8(text, code_page));
    keys.emplace_back(KeyOf(static_cast<unsigned char>(byte), cp, ignore_case),
                      byte);
  }
  std::sort(keys.begin(), keys.end());
  TWeightTable weights{};
  int weight = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i].first != keys[i - 1].first) ++weight;
    weights[keys[i].second] = static_cast<std::uint8_t>(weight);
  }
  return weights;
}

const TWeightTable& Db850Pt0Weights() { return kDb850Pt0; }

// ---- Registry ---------------------------------------------------------------

namespace {

constexpr int kSlotCount = 256;
constexpr std::size_t kMaxNameLength = 8;

// How a built-in registration gets its table.
enum TSource { srByteWise, srIdentity, srGiven, srDerived, srDerivedNoCase };

struct TBuiltIn {
  const char* name;
  int id;
  TSource source;
  int code_page;  // for derived tables: the code page derived from
};

// The 48 registrations. Tables shared by several collations (W1 1252, W2
// 437, W3 850, W4 865, W5 936) are the tables derived from one code page, so
// every collation of a code page that derives its own table gets the same.
constexpr TBuiltIn kBuiltIns[] = {
    {"DBWINES0", 0x59, srDerived, 1252},  // W1
    {"DBWINUS0", 0x57, srByteWise, 0},
    {"DBWINWE0", 0x58, srDerived, 1252},  // W1
    {"DB437DE0", 0x0F, srDerived, 437},
    {"DB437ES1", 0x18, srDerived, 437},
    {"DB437FI0", 0x0B, srDerived, 437},
    {"DB437FR0", 0x0D, srDerived, 437},  // W2
    {"db437gr0", 0x86, srDerived, 437},
    {"DB437IT0", 0x11, srDerived, 437},  // W2
    {"DB437NL0", 0x09, srDerived, 437},  // W2
    {"DB437SV0", 0x15, srDerived, 437},
    {"DB437UK0", 0x19, srDerived, 437},  // W2
    {"DB437US0", 0x1B, srIdentity, 0},
    {"DB850CF0", 0x1D, srDerived, 850},
    {"DB850DE0", 0x10, srDerived, 850},
    {"DB850ES0", 0x14, srDerived, 850},  // W3
    {"DB850FR0", 0x0E, srDerived, 850},  // W3
    {"DB850IT1", 0x12, srDerived, 850},  // W3
    {"DB850NL0", 0x0A, srDerived, 850},  // W3
    {"DB850PT0", 0x25, srGiven, 850},
    {"DB850SV1", 0x16, srDerived, 850},
    {"DB850UK0", 0x1A, srDerived, 850},  // W3
    {"DB850US0", 0x37, srIdentity, 0},
    {"DB852CZ0", 0x1F, srDerived, 852},
    {"db852hdc", 0x22, srDerived, 852},
    {"db852po0", 0x23, srDerived, 852},
    {"db852sl0", 0x87, srDerived, 852},
    {"DB857TR0", 0x88, srDerived, 857},
    {"DB860PT0", 0x24, srDerived, 860},
    {"DB863CF1", 0x1C, srDerived, 863},
    {"DB865DA0", 0x08, srDerived, 865},  // W4
    {"DB865NO0", 0x17, srDerived, 865},  // W4
    {"db866ru0", 0x26, srIdentity, 0},
    {"DB867CZ0", 0x20, srDerived, 867},
    {"db874th0", 0x50, srDerived, 874},
    {"DB932JP0", 0x13, srByteWise, 0},
    {"DB932JP1", 0x56, srDerivedNoCase, 932},
    {"DB936CN0", 0x4D, srDerived, 936},  // W5
    {"DB949KO0", 0x4E, srDerived, 936},  // W5
    {"DB950TW0", 0x4F, srDerived, 936},  // W5
    {"dbHebrew", 0x85, srIdentity, 0},
    {"FOXCZ895", 0x68, srDerivedNoCase, 895},
    {"FOXCZWIN", 0x9B, srDerivedNoCase, 1250},
    {"FOXDE437", 0x5E, srDerivedNoCase, 437},
    {"FOXDEWIN", 0x61, srDerivedNoCase, 1252},
    {"FOXNO437", 0x5F, srDerivedNoCase, 437},
    {"FOXNO850", 0x60, srDerivedNoCase, 850},
    {"FOXNOWIN", 0x62, srDerivedNoCase, 1252},
};
static_assert(std::size(kBuiltIns) == 48);

struct TSlot {
  std::string name;
  TCollation collation;
  // A built-in whose weight table is not made yet: deriving one from a code
  // page takes a while, and a process uses one or two of them.
  const TBuiltIn* pending = nullptr;
};

// The 256 slots and the weight tables they point to. Built once, on first
// use; a built-in derived table is made on the first look at its slot
// (neither this nor RegisterCollation is thread-safe).
class TRegistry {
 public:
  TRegistry() {
    identity_ = &Keep(IdentityTable());
    for (const TBuiltIn& b : kBuiltIns) {
      TSlot& slot = slots_[b.id];
      slot.name = b.name;
      slot.pending = &b;
    }
  }

  bool Register(int id, std::string_view name, const TCollation& collation) {
    if (id < 0 || id >= kSlotCount) return false;
    slots_[id].name = std::string(name.substr(0, kMaxNameLength));
    slots_[id].collation = collation;
    slots_[id].pending = nullptr;
    return true;
  }

  // std::deque keeps the address of every table it holds.
  const TWeightTable& Keep(const TWeightTable& table) {
    return tables_.emplace_back(table);
  }

  const TSlot& Slot(int id) {
    TSlot& slot = slots_[id];
    if (slot.pending != nullptr) {
      slot.collation = CollationOfBuiltIn(*slot.pending);
      slot.pending = nullptr;
    }
    return slot;
  }

  const std::string& Name(int id) const { return slots_[id].name; }

 private:
  static TWeightTable IdentityTable() {
    TWeightTable table{};
    for (int i = 0; i < kSlotCount; ++i)
      table[i] = static_cast<std::uint8_t>(i);
    return table;
  }

  TCollation CollationOfBuiltIn(const TBuiltIn& b) {
    switch (b.source) {
      case srByteWise:
        return TCollation::ByteWise();
      case srIdentity:
        return TCollation::Weights(*identity_);
      case srGiven:
        return TCollation::Weights(kDb850Pt0);
      case srDerived:
        return TCollation::Weights(Derived(b.code_page, false));
      case srDerivedNoCase:
        return TCollation::Weights(Derived(b.code_page, true));
    }
    return TCollation::ByteWise();
  }

  const TWeightTable& Derived(int code_page, bool ignore_case) {
    const auto key = std::make_pair(code_page, ignore_case);
    auto it = derived_.find(key);
    if (it == derived_.end()) {
      it = derived_
               .emplace(key, &Keep(DeriveWeightTable(code_page, ignore_case)))
               .first;
    }
    return *it->second;
  }

  std::array<TSlot, kSlotCount> slots_;
  std::deque<TWeightTable> tables_;
  std::map<std::pair<int, bool>, const TWeightTable*> derived_;
  const TWeightTable* identity_ = nullptr;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

bool RegisterCollation(int id, std::string_view name,
                       const TCollation& collation) {
  return Registry().Register(id, name, collation);
}

bool RegisterCollation(int id, std::string_view name,
                       const TWeightTable& weights) {
  if (id < 0 || id >= kSlotCount) return false;
  TRegistry& registry = Registry();
  return registry.Register(id, name,
                           TCollation::Weights(registry.Keep(weights)));
}

std::optional<TCollation> CollationOf(int id) {
  if (id < 0 || id >= kSlotCount) return std::nullopt;
  return Registry().Slot(id).collation;
}

std::string CollationName(int id) {
  if (id < 0 || id >= kSlotCount) return std::string();
  return Registry().Name(id);
}

}  // namespace pager
