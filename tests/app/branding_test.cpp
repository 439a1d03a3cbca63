// Branding of the punch page: PONTO.INI, colours, the logo and the window
// height; the INI reader and the JPEG decoder underneath.
#include <fstream>

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Principal.h"
#include "app/branding.h"
#include "app/ini_file.h"
#include "app/jpeg_image.h"
#include "tests/app/fakes.h"
#include "tests/support/support.h"

namespace {

QByteArray JpegBytes(int width, int height, const QColor& color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPG"));
  return bytes;
}

void WriteFile(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

TEST(HexToColorTest, ReadsRrGgBbIntoTheColourValue) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"ff0000", 0x0000FF}, {"00ff00", 0x00FF00}, {"0000ff", 0xFF0000},
      {"fffffff", 0xFFFFFF}, {"123456", 0x563412}, {"fff", 0x0FFF},
      {"", 0},              {"zz0000", 0},        {"12 456", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::HexToColor(c.text), c.value) << c.text;
  }
  EXPECT_EQ(app::ColorFromValue(255), QColor(255, 0, 0));
}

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

TEST(JpegTest, DecodesAndRefusesDamagedData) {
  QByteArray good = JpegBytes(161, 83, Qt::red);
  QImage image = app::DecodeJpeg(good);
  EXPECT_EQ(image.size(), QSize(161, 83));
  EXPECT_GT(qRed(image.pixel(80, 40)), 240);
  const QByteArray bad[] = {QByteArray(), QByteArray("GIF89a not a jpeg"),
                            good.left(good.size() / 2), good.left(20)};
  for (const QByteArray& bytes : bad) {
    EXPECT_THROW(app::DecodeJpeg(bytes), app::EJpegError) << bytes.size();
  }
}

class BrandingTest : public ::testing::Test {
 protected:
  std::unique_ptr<app::TfPrincipal> Open() {
    const std::string folder = dir.Path() + "/";
    return std::make_unique<app::TfPrincipal>(
        dialogs, clock, app::TfPrincipal::TFolders{folder, folder});
  }
  void WriteIni(const std::string& text) {
    WriteFile(dir.File("PONTO.INI"), QByteArray::fromStdString(text));
  }

  testing_support::TempDir dir;
  app_test::TFakeDialogs dialogs;
  app_test::TFixedClock clock;
};

TEST_F(BrandingTest, NoFileNoBranding) {
  auto w = Open();
  EXPECT_TRUE(w->lblLogo->isHidden());
  EXPECT_EQ(w->height(), 360);
  EXPECT_TRUE(dialogs.log.isEmpty());
}

TEST_F(BrandingTest, NoLogoFileReadsNameAndColoursButHidesThePanel) {
  WriteIni("[REGISTRO]\nNOMELOGO=" + dir.File("nada.jpg") +
           "\nEMPRESA=Padaria P\xE3o\n[CORES]\nFUNDO_EMPRESA=00ff00\n");
  auto w = Open();
  EXPECT_TRUE(w->lblLogo->isHidden());
  EXPECT_EQ(w->height(), 360);
  EXPECT_EQ(w->lblEmpresa->text(), QStringLiteral("Padaria Pão"));
  EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_TRUE(dialogs.log.isEmpty());
}

TEST_F(BrandingTest, LogoSetsPanelAndWindowHeightAndColours) {
  WriteFile(dir.File("logo.jpg"), JpegBytes(161, 83, Qt::red));
  WriteIni("[registro]\nnomelogo=" + dir.File("logo.jpg") +
           "\nempresa=ACME\n[cores]\nfundo_empresa=0000ff\n"
           "fonte_empresa=ff0000\nfundo_logo=00ff00\n");
  auto w = Open();
  EXPECT_FALSE(w->lblLogo->isHidden());
  EXPECT_EQ(w->lblLogo->height(), 103);
  EXPECT_EQ(w->height(), 463);
  EXPECT_EQ(w->imgLogo->size(), QSize(161, 83));
  EXPECT_EQ(w->imgLogo->y(), 2);
  EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::Window), QColor(0, 0, 255));
  EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::WindowText),
            QColor(255, 0, 0));
  EXPECT_EQ(w->lblLogo->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_TRUE(dialogs.log.isEmpty());
}

TEST_F(BrandingTest, DamagedJpegIsReportedAndKeepsTheDesignedHeight) {
  QByteArray jpeg = JpegBytes(161, 83, Qt::red);
  WriteFile(dir.File("logo.jpg"), jpeg.left(jpeg.size() / 2));
  WriteIni("[REGISTRO]\nNOMELOGO=" + dir.File("logo.jpg") + "\n");
  auto w = Open();
  ASSERT_EQ(dialogs.log.size(), 1);
  EXPECT_TRUE(dialogs.log[0].startsWith("error:JPEG error: "));
  EXPECT_EQ(w->height(), 488);
  EXPECT_FALSE(w->lblLogo->isHidden());
}

}  // namespace
