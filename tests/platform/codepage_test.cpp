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

// Every byte a code page defines reads as the character Windows and
// Python's codecs give it, and writes back to the same byte.
TEST(CodePageTest, BytesReadAsWindowsAndPythonReadThem) {
  struct Case {
    int code_page;
    unsigned char byte;
    const char* utf8;
  };
  const Case kCases[] = {
      // The PC pages keep the ASCII controls where ASCII has them.
      {437, 0x1A, "\x1A"},
      {437, 0x1C, "\x1C"},
      {437, 0x7F, "\x7F"},
      {850, 0x1A, "\x1A"},
      {850, 0x7F, "\x7F"},
      {852, 0x1C, "\x1C"},
      {857, 0x7F, "\x7F"},
      {866, 0x1A, "\x1A"},
      {737, 0x1C, "\x1C"},
      {874, 0x7F, "\x7F"},
      {437, 0xE6, "µ"},  // the micro sign, not Greek mu
      {852, 0xAA, "¬"},
      // Thai is Windows' page: euro sign and quotes below 0xA0.
      {874, 0x80, "€"},
      {874, 0x93, "“"},
      {874, 0xA1, "ก"},
      {874, 0xA0, "\u00A0"},
      // Mazovia and Kamenický have their own letters.
      {620, 0x86, "ą"},
      {620, 0x9E, "ś"},
      {620, 0xA7, "ż"},
      {620, 0x82, "é"},
      {895, 0x80, "Č"},
      {895, 0x87, "č"},
      {895, 0xA9, "ř"},
      {895, 0xAD, "§"},
      {895, 0xB0, "░"},
      {1252, 0x80, "€"},
      {1251, 0xC0, "А"},
      {1250, 0x8A, "Š"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " byte " << int{c.byte});
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(CodePageToUtf8(byte, c.code_page), c.utf8);
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.code_page), byte);
    EXPECT_TRUE(IsByteDefined(c.code_page, c.byte));
  }
  EXPECT_EQ(ConvertCodePage("\xE6", 437, 1252), "\xB5");
  EXPECT_EQ(ConvertCodePage("\x86\x8D", 620, 1250), "\xB9\xE6");  // ąć
}

// A byte the code page leaves undefined reads as a visible replacement and
// is counted; it never passes for another character.
TEST(CodePageTest, UndefinedBytesReadAsAReplacement) {
  struct Case {
    int code_page;
    unsigned char byte;
  };
  const Case kCases[] = {{1252, 0x81}, {1252, 0x9D}, {874, 0xDB},
                         {874, 0x81},  {1251, 0x98}, {1250, 0x83}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " byte " << int{c.byte});
    std::string text = std::string("a") + static_cast<char>(c.byte);
    EXPECT_FALSE(IsByteDefined(c.code_page, c.byte));
    EXPECT_EQ(CodePageToUtf8(text, c.code_page), "a\uFFFD");
    EXPECT_EQ(CountUndefinedBytes(text, c.code_page), 1);
    EXPECT_EQ(ConvertCodePage(text, c.code_page, 850), "a?");
  }
  EXPECT_EQ(CountUndefinedBytes("plain", 1252), 0);
}

TEST(CodePageTest, InPlaceConversionGivesTheSameText) {
  // Plain ASCII and the controls convert the same way in place.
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

// Text of ASCII bytes converts without ICU (which a short command then
// never loads) in every code page but 864, 867, 868 and 932: that shortcut
// must give what the code page's own table gives. A byte above 0x7F makes
// the conversion go through the table.
TEST(CodePageTest, AsciiBytesAreThemselvesWhereTheShortcutTakesThem) {
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
  for (int cp : platform::InstalledCodePages()) {
    if (cp == 864 || cp == 867 || cp == 868 || cp == 932) continue;
    SCOPED_TRACE(cp);
    EXPECT_EQ(platform::CodePageToUtf8(ascii + "\xC0", cp).substr(0, 0x80),
              ascii);
    EXPECT_EQ(platform::Utf8ToCodePage(ascii + "\u00C0", cp).substr(0, 0x80),
              ascii);
    EXPECT_EQ(platform::CodePageToUtf8(ascii, cp), ascii);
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
