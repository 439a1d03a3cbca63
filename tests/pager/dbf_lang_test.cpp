/*
 * Tests the language-driver table and the check made before an index is opened. Each driver id
 * carries a code page, a language id and a name part. DriverId, DriverName, DriverIdOfName and
 * DriverIdOfCodePage search that table or read a driver back from its name. DefaultLanguageDriver
 * follows the platform's workstation settings. CheckIndexLanguage compares the table's driver with
 * the index's, asks an optional handler when they differ, and returns the error, the chosen
 * solution and the collation to use.
 */
#include "pager/dbf_lang.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace pager {
namespace {

TEST(LangDriverTest, TableHoldsCodePageLanguageAndNamePart) {
  EXPECT_EQ(DriverCodePage(0x25), 850);
  EXPECT_EQ(DriverLanguageId(0x25), 0x0416u);
  EXPECT_EQ(DriverCodePage(0x57), 1252);
  EXPECT_EQ(DriverLanguageId(0x57), 0x0000u);
  // Id 0x7A keeps a language wider than 16 bits, which DriverIdTest shows can never match.
  EXPECT_EQ(DriverLanguageId(0x7A), 0x21004u);
  EXPECT_EQ(LangDriver(0x00).name_part, kNamePartNone);
  EXPECT_EQ(LangDriver(0x00).language_id, 0x10000u);
  EXPECT_EQ(LangDriver(0x8E).name_part, kNamePartSpecial);
  EXPECT_EQ(LangDriver(0x9B).name_part, 0u);  // empty part
  // "PT0" in ascending byte order.
  EXPECT_EQ(LangDriver(0x25).name_part, 0x00305450u);
  // Unlisted and out-of-range ids name nothing.
  for (int id : {0x05, 0x30, 0xFF, -1, 256}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(DriverCodePage(id), 0);
    EXPECT_EQ(DriverLanguageId(id), 0u);
    EXPECT_EQ(LangDriver(id).name_part, 0u);
  }
}

TEST(LangDriverTest, IdRangesSplitDBaseFromFoxPro) {
  struct Case {
    int id;
    bool foxpro;
  };
  // The cases sit on both sides of each boundary, 0/1, 4/5 and 93/94, plus the top id 255.
  constexpr Case kCases[] = {{0, false}, {1, true},     {4, true},
                             {5, false}, {0x25, false}, {93, false},
                             {94, true}, {0x8E, true},  {255, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsFoxProDriver(c.id), c.foxpro);
  }
}

TEST(LangDriverTest, DriverIdPicksTheLastMatchOfTheRightRange) {
  struct Case {
    int code_page;
    std::uint32_t language;
    bool fox;
    int id;
  };
  // Languages compare on their low 16 bits only. Among matches in the requested range, the last
  // one wins. With no match there, a match from the other range is taken, and a language match
  // with a different code page is the final fallback. Zero means nothing matched.
  constexpr Case kCases[] = {
      {1252, 0x0416, false, 0x25},  // no 1252 match: last dBase of 0x24, 0x25
      {1252, 0x0409, false, 0x37},
      {1252, 0x0407, false, 0x61},  // only a FoxPro id matches 1252
      {850, 0x0416, false, 0x25},
      {860, 0x0416, false, 0x24},
      {437, 0x0407, false, 0x0F},
      {437, 0x0407, true, 0x5E},
      {850, 0x0416, true, 0x25},        // no FoxPro match: the dBase one
      {932, 0x0411, false, 0x56},       // 0x13 and 0x56: the last wins
      {1252, 0x7FFF0416, false, 0x25},  // only the low 16 bits count
      {850, 0x0000, false, 0x57},       // only 1252 has language 0
      {936, 0x1004, false, 0},  // 0x7A holds 0x21004, which never matches
      {1252, 0x1234, false, 0},
      {0, 0x0000, false, 0x57},  // id 0 (0x10000) never matches
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.code_page << "/" << std::hex
                                    << c.language << "/" << c.fox);
    EXPECT_EQ(DriverId(c.code_page, c.language, c.fox), c.id);
  }
}

TEST(LangDriverTest, DriverNameBuildsDBaseAndFoxProNames) {
  struct Case {
    int code_page;
    std::uint32_t language;
    bool fox;
    const char* name;
  };
  // The name comes from the driver found, not from the arguments. 1252 with 0x0409 finds 0x37,
  // whose code page is 850, so the name reads "DB850US0".
  constexpr Case kCases[] = {
      {850, 0x0416, false, "DB850PT0"},  {1252, 0x0809, false, "DBWINWE0"},
      {1252, 0x0409, false, "DB850US0"},  // the driver found is 0x37 (850)
      {1252, 0x0407, true, "FOXDEWIN"},  {437, 0x0407, true, "FOXDE437"},
      {850, 0x0414, true, "FOXNO850"},   {868, 0x0402, false, "BGDB868"},
      {1255, 0x040D, false, "DBHEBREW"}, {852, 0x0405, false, "DB852CZ0"},
      {1252, 0x1234, false, ""},  // nothing matches: no name
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DriverName(c.code_page, c.language, c.fox), c.name);
  }
}

TEST(LangDriverTest, DriverIdOfNameReadsNames) {
  struct Case {
    std::string_view name;
    int id;
  };
  // Trailing NUL padding is ignored, and name parts compare with case. "DB1255REW" reads code page
  // 125, which no driver has, so it gives 0.
  constexpr Case kCases[] = {
      {"DBWINUS0", 0x57},
      {"FOXDE437", 0x5E},
      {"DB850PT0", 0x25},
      {"FOXNOWIN", 0x62},
      {"DB437US0", 0x1B},
      {"DB1255REW", 0},  // code page "125": no driver
      {"DBHEBREW", 0x7D},
      {std::string_view("DBWINWE0\0\0\0\0", 12), 0x58},  // NUL-padded header
      {"BGDB868", 0x8E},
      {"DB850pt0", 0},  // name parts compare with case
      {"DB999XX0", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DriverIdOfName(c.name), c.id);
  }
}

TEST(LangDriverTest, DriverIdOfNameRejectsUnreadableCodePages) {
  // Names whose code-page digits cannot be read throw EConvertError instead of returning 0. This
  // includes "dbHebrew", though it is the collation name registered for 0x85.
  for (std::string_view name : {"dbHebrew", "DB", "", "DBxyzUS0", "FOXDEabc"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(DriverIdOfName(name), platform::EConvertError);
  }
}

TEST(LangDriverTest, DBaseNamesReadBackToTheirDriver) {
  // Covers ids 5 to 93, the ones IsFoxProDriver rejects. The result is compared with DriverId, not
  // with the id itself, because ids sharing a code page and language resolve to the last one.
  for (int id = 5; id < 94; ++id) {
    if (DriverCodePage(id) == 0) continue;
    const int code_page = DriverCodePage(id);
    const std::uint32_t language = DriverLanguageId(id);
    const std::string name = DriverName(code_page, language, false);
    SCOPED_TRACE(name);
    EXPECT_EQ(DriverIdOfName(name), DriverId(code_page, language, false));
  }
}

// Naming a code page finds a driver of that very code page, for every code
// page some driver has; none for a code page no driver has.
TEST(LangDriverTest, EveryCodePageOfADriverFindsOne) {
  for (int id = 1; id < 256; ++id) {
    const int code_page = DriverCodePage(id);
    if (code_page == 0) continue;
    for (bool fox : {false, true}) {
      SCOPED_TRACE(testing::Message() << code_page << (fox ? " fox" : ""));
      // The language 0x0416 need not match: the id found must still have the requested code page.
      const int found = DriverIdOfCodePage(code_page, 0x0416, fox);
      EXPECT_EQ(DriverCodePage(found), code_page);
    }
  }
  EXPECT_EQ(DriverIdOfCodePage(850, 0x0416, false), 0x25);
  // No 437 driver has language 0x0416, so the US English driver is taken.
  EXPECT_EQ(DriverIdOfCodePage(437, 0x0416, false), 0x1B);  // US English
  EXPECT_EQ(DriverIdOfCodePage(1251, 0x0416, false), 0xC9);
  EXPECT_EQ(DriverIdOfCodePage(12345, 0x0416, false), 0);
}

TEST(LangDriverTest, DefaultDriverFollowsTheWorkstation) {
  const platform::TWorkstation saved = platform::Workstation();
  // Under the test's default workstation the driver is 0x25. The other results equal DriverId's
  // for code page 1252 with languages 0x0409 and 0x0407.
  EXPECT_EQ(DefaultLanguageDriver(), 0x25);
  platform::SetWorkstation({1252, 437, 0x0409});
  EXPECT_EQ(DefaultLanguageDriver(), 0x37);
  platform::SetWorkstation({1252, 850, 0x0407});
  EXPECT_EQ(DefaultLanguageDriver(), 0x61);
  // Restores the workstation; EXPECT failures do not stop the test, so later tests still see the
  // default.
  platform::SetWorkstation(saved);
}

TEST(LangDriverTest, LocaleListHoldsTheWorkstationLocale) {
  EXPECT_TRUE(LCIDList().Contains(0x0416));
  // Language 0 is never in the list.
  EXPECT_FALSE(LCIDList().Contains(0));
  const TLCIDList list({0x0809, 0x0416});
  EXPECT_TRUE(list.Contains(0x0416));
  EXPECT_FALSE(list.Contains(0x0407));
}

// ---- Language check
// ------------------------------------------------------------

const TLCIDList& SomeLocales() {
  // A fixed locale list used as the supported locales of every check below.
  static const TLCIDList list({0x0409, 0x0416});
  return list;
}

TEST(LanguageCheckTest, MatchingDriversNeedNoHandler) {
  struct Case {
    int table;
    std::uint8_t index;
    int collation_of;
  };
  // When the table has no driver, it takes the index's driver and its collation; when neither has
  // one, comparison is byte-wise.
  constexpr Case kCases[] = {
      {0x00, 0x00, -1},    // byte-wise
      {0x00, 0x25, 0x25},  // a table without driver takes the index's
      {0x25, 0x00, 0x25}, {0x25, 0x25, 0x25}, {0x57, 0x57, 0x57},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.table << "/" << int(c.index));
    bool asked = false;
    const TLanguageCheck check = CheckIndexLanguage(
        c.table, c.index,
        [&](TLocaleError&, TLocaleSolution&) { asked = true; }, SomeLocales());
    EXPECT_FALSE(asked);
    EXPECT_EQ(check.error, leNone);
    EXPECT_FALSE(check.NotOpened());
    EXPECT_FALSE(check.NoEdit());
    if (c.collation_of < 0) {
      EXPECT_TRUE(check.collation.IsByteWise());
    } else {
      EXPECT_EQ(check.collation.weights, CollationOf(c.collation_of)->weights);
    }
  }
}

TEST(LanguageCheckTest, MismatchWithoutHandlerLeavesTheIndexClosed) {
  // With no handler, a mismatch keeps the proposed lsNotOpen.
  const TLanguageCheck check =
      CheckIndexLanguage(0x25, 0x57, nullptr, SomeLocales());
  EXPECT_EQ(check.error, leTableIndexMismatch);
  EXPECT_EQ(check.solution, lsNotOpen);
  EXPECT_TRUE(check.NotOpened());
}

TEST(LanguageCheckTest, HandlerAnswerDecides) {
  struct Case {
    TLocaleSolution answer;
    TLocaleSolution solution;
    bool index_collation;  // else byte-wise
  };
  // Only lsNoEdit keeps the index's collation, which for 0x25 is Db850Pt0. lsNotOpen and lsBinary
  // fall back to byte-wise, and an out-of-range answer of 7 becomes lsBinary.
  const Case kCases[] = {
      {lsNotOpen, lsNotOpen, false},
      {lsNoEdit, lsNoEdit, true},
      {lsBinary, lsBinary, false},
      {static_cast<TLocaleSolution>(7), lsBinary, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.answer));
    TLocaleError seen_error = leNone;
    TLocaleSolution seen_solution = lsBinary;
    // The drivers 0x1B and 0x25 differ, so the handler is asked.
    const TLanguageCheck check = CheckIndexLanguage(
        0x1B, 0x25,
        [&](TLocaleError& error, TLocaleSolution& solution) {
          seen_error = error;
          seen_solution = solution;
          solution = c.answer;
        },
        SomeLocales());
    EXPECT_EQ(seen_error, leTableIndexMismatch);
    EXPECT_EQ(seen_solution, lsNotOpen);  // the proposed answer
    EXPECT_EQ(check.error, leTableIndexMismatch);
    EXPECT_EQ(check.solution, c.solution);
    EXPECT_EQ(check.NotOpened(), c.solution == lsNotOpen);
    EXPECT_EQ(check.NoEdit(), c.solution == lsNoEdit);
    if (c.index_collation) {
      EXPECT_EQ(check.collation.weights, &Db850Pt0Weights());
    } else {
      EXPECT_TRUE(check.collation.IsByteWise());
    }
  }
}

TEST(LanguageCheckTest, UnsupportedLocaleOfTheIndexIsNotAvailable) {
  TLocaleError seen = leNone;
  // The drivers also differ here, yet the error reported is leNotAvailable. The handler leaves the
  // solution unchanged, so the index stays closed.
  const TLanguageCheck check = CheckIndexLanguage(
      0x25, 0x10,  // 0x10 is German (0x0407), not in the list
      [&](TLocaleError& error, TLocaleSolution&) { seen = error; },
      SomeLocales());
  EXPECT_EQ(seen, leNotAvailable);
  EXPECT_EQ(check.error, leNotAvailable);
  EXPECT_TRUE(check.NotOpened());
}

TEST(LanguageCheckTest, DBase7TablesUseTheirDriverName) {
  // This overload reads the table's driver from its name through DriverIdOfName, so an unreadable
  // name throws instead of returning an error.
  EXPECT_EQ(CheckIndexLanguage("DB850PT0", 0x25, nullptr, SomeLocales()).error,
            leNone);
  EXPECT_EQ(CheckIndexLanguage("DBWINUS0", 0x25, nullptr, SomeLocales()).error,
            leTableIndexMismatch);
  EXPECT_THROW(CheckIndexLanguage("dbHebrew", 0x85, nullptr, SomeLocales()),
               platform::EConvertError);
}

}  // namespace
}  // namespace pager
