/*
 * Tests the collation registry and text comparison. Each language-driver id maps to a name and to
 * a collation that compares either byte by byte or through a 256-entry weight table, and several
 * ids point at one shared table. RegisterCollation copies what it is given and replaces earlier
 * entries. CompareText decides by the weights of the first differing byte and then by length.
 * Tables built by DeriveWeightTable from a code page must order letters case by case, or ignore
 * case for the FOX-named ids. The helpers Compare, ExpectAscending and In wrap CollationOf,
 * CompareText and code-page conversion, so each test can list texts in their expected order.
 */
#include "pager/Dbf_Collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pager/dbf_lang.h"
#include "platform/codepage.h"

namespace pager {
namespace {

// Pairs an expected collation name with its driver id, so one loop can check both CollationName
// and the collation's kind.
struct Registration {
  const char* name;
  int id;
};

// Every registration, in the order dBase lists them.
constexpr Registration kRegistrations[] = {
    {"DBWINES0", 0x59}, {"DBWINUS0", 0x57}, {"DBWINWE0", 0x58},
    {"DB437DE0", 0x0F}, {"DB437ES1", 0x18}, {"DB437FI0", 0x0B},
    {"DB437FR0", 0x0D}, {"db437gr0", 0x86}, {"DB437IT0", 0x11},
    {"DB437NL0", 0x09}, {"DB437SV0", 0x15}, {"DB437UK0", 0x19},
    {"DB437US0", 0x1B}, {"DB850CF0", 0x1D}, {"DB850DE0", 0x10},
    {"DB850ES0", 0x14}, {"DB850FR0", 0x0E}, {"DB850IT1", 0x12},
    {"DB850NL0", 0x0A}, {"DB850PT0", 0x25}, {"DB850SV1", 0x16},
    {"DB850UK0", 0x1A}, {"DB850US0", 0x37}, {"DB852CZ0", 0x1F},
    {"db852hdc", 0x22}, {"db852po0", 0x23}, {"db852sl0", 0x87},
    {"DB857TR0", 0x88}, {"DB860PT0", 0x24}, {"DB863CF1", 0x1C},
    {"DB865DA0", 0x08}, {"DB865NO0", 0x17}, {"db866ru0", 0x26},
    {"DB867CZ0", 0x20}, {"db874th0", 0x50}, {"DB932JP0", 0x13},
    {"DB932JP1", 0x56}, {"DB936CN0", 0x4D}, {"DB949KO0", 0x4E},
    {"DB950TW0", 0x4F}, {"dbHebrew", 0x85}, {"FOXCZ895", 0x68},
    {"FOXCZWIN", 0x9B}, {"FOXDE437", 0x5E}, {"FOXDEWIN", 0x61},
    {"FOXNO437", 0x5F}, {"FOXNO850", 0x60}, {"FOXNOWIN", 0x62},
};

// Dereferences CollationOf's result without a check, so it suits only ids 0 to 255; CollationOf
// gives no value for -1 and 256. It returns the table's address, so tests can tell a shared table
// from an equal copy.
const TWeightTable* WeightsOf(int id) { return CollationOf(id)->weights; }

// Counts how often each weight occurs. A permutation gives every byte its own weight, so all 256
// counts must be exactly 1. If two bytes share weight 5, count 5 is 2 and some other count stays
// 0, and the check fails.
bool IsPermutation(const TWeightTable& table) {
  std::vector<int> seen(256, 0);
  for (std::uint8_t w : table) ++seen[w];
  return std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; });
}

// Compares single texts under the collation of `id`.
int Compare(int id, std::string_view a, std::string_view b) {
  // Passes the lengths explicitly, so texts holding a NUL byte are compared in full.
  return CompareText(*CollationOf(id), a.data(), int(a.size()), b.data(),
                     int(b.size()));
}

// Each text orders strictly before the next under the collation of `id`.
void ExpectAscending(int id, const std::vector<std::string>& texts) {
  // Starts at 1, so an empty or one-element list checks nothing. Both directions are checked, so a
  // comparison that always answered kTextSmaller would still fail.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "\"" << texts[i - 1] << "\" < \"" << texts[i] << "\"");
    EXPECT_EQ(Compare(id, texts[i - 1], texts[i]), kTextSmaller);
    EXPECT_EQ(Compare(id, texts[i], texts[i - 1]), kTextGreater);
  }
}

// Text of `utf8` in `code_page`.
std::string In(int code_page, std::string_view utf8) {
  // Converts UTF-8 source text to the bytes of the code page the collation expects, so the tests
  // can spell letters readably.
  return platform::Utf8ToCodePage(utf8, code_page);
}

TEST(CollationRegistryTest, HoldsTheFortyEightRegistrations) {
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CollationName(r.id), r.name);
    // Of the registered ids, only these two are byte-wise; every other one must carry a weight
    // table.
    const bool byte_wise = r.id == 0x57 || r.id == 0x13;
    EXPECT_EQ(CollationOf(r.id)->kind, byte_wise ? ckByteWise : ckWeights);
  }
  int named = 0;
  // Scans every id in 0 to 255. Reaching 48, the size of kRegistrations, shows that no id outside
  // the list has a name.
  for (int id = 0; id < 256; ++id) named += CollationName(id).empty() ? 0 : 1;
  EXPECT_EQ(named, 48);
}

// An unregistered id inside 0 to 255 still gets a byte-wise collation with an empty name; ids
// outside that range get no value at all.
TEST(CollationRegistryTest, UnregisteredIdsCompareByteWise) {
  EXPECT_EQ(CollationOf(0x30)->kind, ckByteWise);
  EXPECT_EQ(CollationOf(0)->kind, ckByteWise);
  EXPECT_EQ(CollationName(0x30), "");
  EXPECT_FALSE(CollationOf(-1).has_value());
  EXPECT_FALSE(CollationOf(256).has_value());
  // Byte-wise, 'B' (0x42) orders before 'a' (0x61).
  EXPECT_EQ(Compare(0x30, "B", "a"), kTextSmaller);
}

TEST(CollationRegistryTest, SharedTablesAreShared) {
  // Every id in a group must resolve to the same table object as the group's first id. The
  // comments label the groups only.
  const std::vector<std::vector<int>> kGroups = {
      {0x59, 0x58},                    // W1
      {0x0D, 0x11, 0x09, 0x19},        // W2
      {0x14, 0x0E, 0x12, 0x0A, 0x1A},  // W3
      {0x08, 0x17},                    // W4
      {0x4D, 0x4E, 0x4F},              // W5
  };
  for (const auto& group : kGroups) {
    for (int id : group) {
      SCOPED_TRACE(id);
      EXPECT_EQ(WeightsOf(id), WeightsOf(group.front()));
    }
  }
  // Ids from different groups hold distinct tables.
  EXPECT_NE(WeightsOf(0x58), WeightsOf(0x0D));
  EXPECT_EQ(WeightsOf(0x25), &Db850Pt0Weights());
}

TEST(CollationRegistryTest, DBaseTablesArePermutations) {
  for (const Registration& r : kRegistrations) {
    const TCollation collation = *CollationOf(r.id);
    const bool foxpro = std::string_view(r.name).starts_with("FOX");
    // Skips byte-wise collations, the FOX-named ones and 0x56. Those tables give upper and lower
    // case the same weight, so they cannot be permutations; FoxProTablesIgnoreCase checks this for
    // 0x56.
    if (collation.kind != ckWeights || foxpro || r.id == 0x56) continue;
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(IsPermutation(*collation.weights));
  }
}

TEST(CollationRegistryTest, IdentityTablesOrderByteWise) {
  // These ids have weight tables whose weight equals the byte, so they sort like byte-wise ones
  // even though their kind is ckWeights.
  for (int id : {0x1B, 0x37, 0x26, 0x85}) {
    SCOPED_TRACE(id);
    const TWeightTable& w = *WeightsOf(id);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(w[b], b);
  }
}

TEST(CollationRegistryTest, RegistrationRefusesIdsOutOfRangeAndCutsNames) {
  // Ids outside 0 to 255 are refused, whether a collation or a bare weight table is given.
  EXPECT_FALSE(RegisterCollation(256, "TOOBIG", TCollation::ByteWise()));
  EXPECT_FALSE(RegisterCollation(-1, "NEGATIVE", Db850Pt0Weights()));

  TWeightTable reversed{};
  for (int b = 0; b < 256; ++b) reversed[b] = std::uint8_t(255 - b);
  // The nine-character name "REVERSED1" is stored cut to "REVERSED".
  ASSERT_TRUE(RegisterCollation(0x30, "REVERSED1", reversed));
  reversed.fill(0);  // the registry keeps its own copy
  EXPECT_EQ(CollationName(0x30), "REVERSED");
  // Under the reversed table, 'a' (0x61) weighs 0xFF-0x61 = 0x9E and 'B' (0x42) weighs 0xBD, so
  // "a" comes first; this holds only because the registry ignored the fill of the source table.
  EXPECT_EQ(Compare(0x30, "a", "B"), kTextSmaller);
  // Registering 0x30 again replaces the entry. This leaves it byte-wise with an empty name, as
  // UnregisteredIdsCompareByteWise expects.
  ASSERT_TRUE(RegisterCollation(0x30, "", TCollation::ByteWise()));
  EXPECT_EQ(Compare(0x30, "a", "B"), kTextGreater);
}

// ---- CompareText
// ---------------------------------------------------------------

TEST(CompareTextTest, FirstDifferenceThenLengthDecide) {
  struct Case {
    std::string_view a, b;
    int result;
  };
  // A proper prefix orders before the longer text, and the empty text orders before any other. The
  // last case shows that bytes compare as unsigned, so 0x80 is greater than 0x7F rather than
  // negative.
  constexpr Case kCases[] = {
      {"", "", kTextEqual},           {"ABC", "ABC", kTextEqual},
      {"AB", "ABC", kTextSmaller},    {"ABC", "AB", kTextGreater},
      {"", "A", kTextSmaller},        {"ABD", "ABC", kTextGreater},
      {"\x80", "\x7F", kTextGreater},  // bytes compare unsigned
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" / \"" << c.b << "\"");
    // Uses byte-wise id 0x57, so only the comparison rule is tested, with no weights involved.
    EXPECT_EQ(Compare(0x57, c.a, c.b), c.result);
  }
}

TEST(CompareTextTest, ByteWiseOrdersUpperCaseFirst) {
  // Both byte-wise registrations put upper-case ASCII before lower case.
  EXPECT_EQ(Compare(0x57, "B", "a"), kTextSmaller);
  EXPECT_EQ(Compare(0x13, "B", "a"), kTextSmaller);
}

TEST(CompareTextTest, Db850Pt0OrdersLettersCaseByCase) {
  // A < Á < a < á < B < b < C < Ç < c < ç, in code page 850.
  ExpectAscending(
      0x25, {"A", "\xB5", "a", "\xA0", "B", "b", "C", "\x80", "c", "\x87"});
  // NUL, space and 0x01 weigh 0x00, 0x01 and 0x02 (see the next test), so space sorts between
  // them, and every symbol orders before the digits.
  ExpectAscending(0x25,
                  {std::string(1, '\0'), " ", "\x01", "!", "0", "9", "A"});
  // Padded keys: a trailing space orders before any printable character.
  ExpectAscending(0x25, {"12  ", "123 ", "13  "});
  EXPECT_EQ(Compare(0x25, "Ab", "Ab"), kTextEqual);
}

TEST(CompareTextTest, Db850Pt0WeightsAreDBaseOwn) {
  const TWeightTable& w = Db850Pt0Weights();
  EXPECT_TRUE(IsPermutation(w));
  struct Case {
    unsigned char byte, weight;
  };
  // Pins individual weights. For example, 'A' 0x97 < 'a' 0x9E < 'B' 0xA5 gives the case-by-case
  // order above, and 0x80 weighs 0xA8, between 'C' 0xA7 and 'c' 0xA9. 'Z' and 'z' take the two
  // heaviest weights.
  constexpr Case kCases[] = {
      {0x00, 0x00}, {0x20, 0x01}, {0x01, 0x02}, {0x30, 0x8D}, {0x39, 0x96},
      {'A', 0x97},  {'a', 0x9E},  {'B', 0xA5},  {'b', 0xA6},  {'C', 0xA7},
      {'c', 0xA9},  {0xF4, 0x16}, {0xF5, 0x18}, {'z', 0xFF},  {'Z', 0xFE},
      {0xFF, 0x8C}, {0x80, 0xA8}, {0xA4, 0xD2}, {0xE1, 0x79}, {0x15, 0x17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(w[c.byte], c.weight);
  }
}

// ---- Derived tables
// ------------------------------------------------------------

TEST(DerivedCollationTest, DBaseTablesOrderLettersLikeDb850Pt0) {
  struct Case {
    int id;
    int code_page;
    std::vector<std::string_view> utf8;
  };
  // Each list is in expected ascending order as UTF-8, and each entry is converted to the id's
  // code page before comparing.
  const Case kCases[] = {
      {0x58,
       1252,
       {" ", "\x01", "!", "\xC2\xA0", "0", "9", "A", "À", "Á", "a", "á", "B",
        "b", "Z", "z", "Æ", "æ"}},
      {0x0E,
       850,
       {" ", "#", "0", "A", "Ã", "a", "ã", "Ç", "c", "ç", "O", "Ø", "o", "ø",
        "s", "ß", "T"}},
      {0x1F, 852, {"L", "Ł", "l", "ł", "M", "Z", "Ž", "z", "ž"}},
      {0x0D, 437, {"~", "1", "E", "É", "e", "é", "ë", "F"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> texts;
    for (std::string_view u : c.utf8) texts.push_back(In(c.code_page, u));
    ExpectAscending(c.id, texts);
  }
}

TEST(DerivedCollationTest, FoxProTablesIgnoreCase) {
  struct Case {
    int id;
    int code_page;
    std::string_view upper, lower;
  };
  // Each pair of upper- and lower-case letters, in the id's code page, must compare equal.
  const Case kCases[] = {
      {0x61, 1252, "A", "a"}, {0x61, 1252, "Á", "á"}, {0x62, 1252, "Ÿ", "ÿ"},
      {0x5E, 437, "Ç", "ç"},  {0x60, 850, "Ø", "ø"},  {0x9B, 1250, "Ř", "ř"},
      {0x9B, 1250, "Ł", "ł"}, {0x56, 932, "Q", "q"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.upper);
    EXPECT_EQ(Compare(c.id, In(c.code_page, c.upper), In(c.code_page, c.lower)),
              kTextEqual);
  }
  // Case is ignored but letters stay in order. "B" and "b\xE1" agree on their first weight, so the
  // shorter "B" orders first.
  ExpectAscending(0x61, {"a", "B", "b\xE1", "C", "z", "\xC6"});
  // Upper and lower case share weights in 0x56, so its table repeats some weights and leaves
  // others unused.
  EXPECT_FALSE(IsPermutation(*WeightsOf(0x56)));
}

TEST(DerivedCollationTest, UnconvertibleBytesOrderAsSymbols) {
  // A code page without conversions keeps ASCII letters sensible and puts
  // every high byte among the symbols, before the digits.
  const TWeightTable table = DeriveWeightTable(12345, false);
  EXPECT_TRUE(IsPermutation(table));
  EXPECT_LT(table[0x80], table['0']);
  EXPECT_LT(table['A'], table['a']);
  EXPECT_LT(table['a'], table['B']);
}

}  // namespace
}  // namespace pager
