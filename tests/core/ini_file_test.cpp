#include "app/core/ini_file.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFileTest, SectionsAndKeysWithoutRegardToCase) {
  app::TIniFile ini = app::TIniFile::FromText(
      "; comment\r\n[Registro]\r\nnomelogo = logo da empresa.jpg \r\n"
      "EMPRESA=A=B\r\n[CORES]\nFUNDO_LOGO=00ff00\nFUNDO_LOGO=ff0000\n");
  EXPECT_EQ(ini.ReadString("REGISTRO", "NOMELOGO", "x"), "logo da empresa.jpg");
  EXPECT_EQ(ini.ReadString("registro", "Empresa", "x"), "A=B");
  EXPECT_EQ(ini.ReadString("cores", "fundo_logo", "x"), "00ff00");
  EXPECT_EQ(ini.ReadString("CORES", "FONTE_EMPRESA", "000000"), "000000");
  EXPECT_EQ(ini.ReadString("OUTRA", "NOMELOGO", "d"), "d");
}

// A file that is valid UTF-8 beyond ASCII is read as UTF-8 into code page
// 1252; anything else, invalid UTF-8 included, byte for byte.
TEST(IniFileTest, Utf8WhenValidElseCodePage1252) {
  struct Case {
    const char* name;
    std::string value;  // as written after "EMPRESA="
    std::string read;   // code page 1252
  };
  const Case cases[] = {
      {"UTF-8", "P\xC3\xA3o \xE2\x82\xAC", "P\xE3o \x80"},
      {"code page 1252", "P\xE3o", "P\xE3o"},
      {"a lead byte without its follower", "\xC3\x28", "\xC3\x28"},
      {"an overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut at the end", "ok \xE2\x82", "ok \xE2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::TIniFile ini =
        app::TIniFile::FromText("[REGISTRO]\nEMPRESA=" + c.value + "\n");
    EXPECT_EQ(ini.ReadString("REGISTRO", "EMPRESA", ""), c.read);
    EXPECT_TRUE(ini.Problems().empty());
  }
  const app::TIniFile marked =
      app::TIniFile::FromText("\xEF\xBB\xBF[REGISTRO]\nEMPRESA=A\n");
  EXPECT_EQ(marked.ReadString("REGISTRO", "EMPRESA", ""), "A");
}

// Lines too long are named (at most five, then a count) and ignored, the
// rest read; control bytes make the whole file ignored.
TEST(IniFileTest, HostileTextIsNamedAndIgnored) {
  std::string text = "[REGISTRO]\n";
  for (int i = 0; i < 8; ++i) text += std::string(5000, 'x') + "\n";
  text += "EMPRESA=ACME\n";
  const app::TIniFile long_lines = app::TIniFile::FromText(text);
  EXPECT_EQ(long_lines.ReadString("REGISTRO", "EMPRESA", ""), "ACME");
  ASSERT_EQ(long_lines.Problems().size(), 6u);
  EXPECT_EQ(long_lines.Problems()[0],
            "linha 2 (xxxxxxxxxxxxxxxx...): mais de 4096 caracteres; "
            "ignorada.");
  EXPECT_EQ(long_lines.Problems()[5],
            "e mais 3 linha(s) ignorada(s) pelo mesmo motivo.");
  // Exactly the longest line kept.
  const app::TIniFile longest =
      app::TIniFile::FromText("[R]\nK=" + std::string(4094, 'y') + "\n");
  EXPECT_EQ(longest.ReadString("R", "K", "").size(), 4094u);
  EXPECT_TRUE(longest.Problems().empty());

  for (std::string control : {std::string(1, '\0'), std::string("\x1B")}) {
    const app::TIniFile binary =
        app::TIniFile::FromText("[REGISTRO]\nEMPRESA=ACME\n" + control);
    EXPECT_EQ(binary.ReadString("REGISTRO", "EMPRESA", "-"), "-");
    ASSERT_EQ(binary.Problems().size(), 1u);
  }
  // Tab, form feed and the old end mark are text.
  const app::TIniFile old =
      app::TIniFile::FromText("[REGISTRO]\r\nEMPRESA=\tACME\f\r\n\x1A");
  EXPECT_EQ(old.ReadString("REGISTRO", "EMPRESA", ""), "ACME");
  EXPECT_TRUE(old.Problems().empty());
}

}  // namespace
