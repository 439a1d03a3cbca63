#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace platform {
namespace {

TEST(CodePageTest, ConvertsBetweenAnsiOemAndUtf8) {
  std::string ansi = Utf8ToCodePage("AÇÃO é", 1252);
  EXPECT_EQ(ansi, "A\xC7\xC3O \xE9");
  std::string oem = ConvertCodePage(ansi, 1252, 850);
  EXPECT_EQ(oem, "A\x80\xC7O \x82");
  EXPECT_EQ(ConvertCodePage(oem, 850, 1252), ansi);
  EXPECT_EQ(CodePageToUtf8(oem, 850), "AÇÃO é");
  // A character the target lacks becomes "?".
  EXPECT_EQ(Utf8ToCodePage("€", 850), "?");
}

TEST(CodePageTest, InPlaceConversionGivesTheSameText) {
  // Plain ASCII is left alone only where the pages agree on it: the OEM
  // pages move 0x1A and 0x7F, for one.
  std::mt19937 random(1216);
  const int kPages[] = {437, 850, 852, 866, 1250, 1252, 10000};
  for (int from : kPages) {
    for (int to : kPages) {
      for (int round = 0; round < 40; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text) {
          c = static_cast<char>(round % 2 == 0 ? 0x20 + random() % 0x5F
                                               : random() % 256);
        }
        if (round == 1) text = "abc\x1A\x7F";
        std::string in_place = text;
        ConvertCodePageInPlace(in_place, from, to);
        EXPECT_EQ(in_place, ConvertCodePage(text, from, to))
            << from << " to " << to << " round " << round;
      }
    }
  }
}

TEST(CodePageTest, PrintableAsciiIsFoundAtEveryLengthAndPlace) {
  // Texts are tested a word at a time: one byte outside " " to "~", at any
  // place of a text of any length, must be seen.
  for (std::size_t length = 0; length <= 26; ++length) {
    const std::string plain(length, 'a');
    EXPECT_TRUE(IsPrintableAscii(plain)) << length;
    EXPECT_TRUE(IsPrintableAscii(std::string(length, '~')));
    EXPECT_TRUE(IsPrintableAscii(std::string(length, ' ')));
    for (std::size_t at = 0; at < length; ++at) {
      for (char bad : {'\0', '\x1F', '\x7F', '\x80', '\xE7', '\xFF'}) {
        std::string text = plain;
        text[at] = bad;
        EXPECT_FALSE(IsPrintableAscii(text))
            << length << " at " << at << " byte " << int(bad & 0xFF);
      }
    }
  }
}

TEST(CodePageTest, InstalledListsHoldTheWorkstationPages) {
  const std::vector<int>& pages = InstalledCodePages();
  for (int cp : {437, 850, 852, 866, 1250, 1251, 1252, 10000}) {
    EXPECT_NE(std::find(pages.begin(), pages.end(), cp), pages.end()) << cp;
  }
  EXPECT_FALSE(IsCodePageInstalled(12345));
  const std::vector<int>& locales = InstalledLocales();
  EXPECT_NE(std::find(locales.begin(), locales.end(), 0x0416), locales.end());
}

TEST(CodePageTest, AnsiCaseMapping) {
  EXPECT_EQ(AnsiUpperCase(Utf8ToCodePage("joão ñ ÿ š ß", 1252)),
            Utf8ToCodePage("JOÃO Ñ Ÿ Š ß", 1252));
  EXPECT_EQ(AnsiLowerCase("MASTER"), "master");
}

TEST(CodePageTest, LocaleComparison) {
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_NE(AnsiCompareStr("abc", "ABC"), 0);
  EXPECT_LT(AnsiCompareStr("a", "B"), 0);  // locale order, not bytes
  EXPECT_LT(AnsiCompareText(Utf8ToCodePage("ação", 1252), "acaz"), 0);
}

}  // namespace
}  // namespace platform
