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

}  // namespace
