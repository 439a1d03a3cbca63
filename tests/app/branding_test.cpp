// Branding of the punch page: PONTO.INI, colours, the logo and the window
// height; the platform's JPEG decoder underneath.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <string_view>

#include "app/window/Principal.h"
#include "app/window/picture.h"
#include "platform/jpeg.h"
#include "tests/app/fakes.h"
#include "tests/support/support.h"

namespace {

// Tests the punch window's branding, read from PONTO.INI, and the JPEG decoder under its logo.
// JPEG bytes are made in memory by Qt from a single-colour image and written, with the INI text,
// into a temporary folder. Each fixture test builds a fresh TfPrincipal over that folder, with
// fake dialogs whose log records anything the window reports. The checks cover the logo panel's
// visibility, the window's height and the palette colours the INI sets.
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

// ColorFromValue takes red from the low byte: 0x563412 gives red 0x12, green 0x34 and blue 0x56.
TEST(PictureTest, ColourValueHasRedInTheLowByte) {
  EXPECT_EQ(app::ColorFromValue(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(app::ColorFromValue(0x563412), QColor(0x12, 0x34, 0x56));
}

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), bytes.size());
}

TEST(JpegTest, DecodesAndRefusesDamagedData) {
  QByteArray good = JpegBytes(161, 83, Qt::red);
  platform::TRgbImage image = platform::DecodeJpeg(View(good));
  EXPECT_EQ(image.width, 161);
  EXPECT_EQ(image.height, 83);
  // Decoded rows are packed at three bytes a pixel: 161 × 83 × 3 = 40089 bytes.
  ASSERT_EQ(image.pixels.size(), 161u * 83 * 3);
  // Row 40, column 80 is near the centre; JPEG loss shifts channels a little, so only bounds are
  // checked, not exact values.
  const unsigned char* centre = image.Row(40) + 80 * 3;
  EXPECT_GT(centre[0], 240);
  EXPECT_LT(centre[1], 15);
  EXPECT_LT(centre[2], 15);
  // An empty buffer, a wrong signature, half a file and its first 20 bytes must each throw
  // EJpegError; the size printed with a failure tells which case it was.
  const QByteArray bad[] = {QByteArray(), QByteArray("GIF89a not a jpeg"),
                            good.left(good.size() / 2), good.left(20)};
  for (const QByteArray& bytes : bad) {
    EXPECT_THROW(platform::DecodeJpeg(View(bytes)), platform::EJpegError)
        << bytes.size();
  }
}

// Written as "logo.JPG", the file still loads as its 40×30 blue image.
TEST(JpegTest, ALogoFileBecomesTheImageItHolds) {
  testing_support::TempDir dir;
  WriteFile(dir.File("logo.JPG"), JpegBytes(40, 30, Qt::blue));
  QImage image = app::LoadPicture(dir.File("logo.JPG"));
  EXPECT_EQ(image.size(), QSize(40, 30));
  EXPECT_GT(qBlue(image.pixel(20, 15)), 240);
  EXPECT_LT(qRed(image.pixel(20, 15)), 15);
}

class BrandingTest : public ::testing::Test {
 protected:
  std::unique_ptr<app::TfPrincipal> Open() {
    // Both folders are the temporary one with a trailing slash, so the window reads the PONTO.INI
    // written there.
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

// The default logo name (Logo.jpg), not there: the usual case of no logo,
// said by nothing. (A name written in the file and missing is said:
// hostile_settings_test.cpp.)
TEST_F(BrandingTest, NoLogoFileReadsNameAndColoursButHidesThePanel) {
  // "\xE3" is the Latin-1 byte for ã, so the expected label shows the INI text is read as Latin-1.
  WriteIni(
      "[REGISTRO]\nEMPRESA=Padaria P\xE3o\n[CORES]\nFUNDO_EMPRESA=00ff00\n");
  auto w = Open();
  EXPECT_TRUE(w->lblLogo->isHidden());
  EXPECT_EQ(w->height(), 360);
  EXPECT_EQ(w->lblEmpresa->text(), QStringLiteral("Padaria Pão"));
  EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::Window),
            QColor(0, 255, 0));
  EXPECT_TRUE(dialogs.log.isEmpty());
}

TEST_F(BrandingTest, LogoSetsPanelAndWindowHeightAndColours) {
  WriteFile(dir.File("logo.jpg"), JpegBytes(161, 83, Qt::red));
  // The section and key names here are lower case and still take effect, so the INI lookup ignores
  // case.
  WriteIni("[registro]\nnomelogo=" + dir.File("logo.jpg") +
           "\nempresa=ACME\n[cores]\nfundo_empresa=0000ff\n"
           "fonte_empresa=ff0000\nfundo_logo=00ff00\n");
  auto w = Open();
  EXPECT_FALSE(w->lblLogo->isHidden());
  // The panel is the 83-pixel image plus 20, and the window is 360 plus that panel: 360 + 103 =
  // 463.
  EXPECT_EQ(w->lblLogo->height(), 103);
  EXPECT_EQ(w->height(), 463);
  EXPECT_EQ(w->imgLogo->size(), QSize(161, 83));
  EXPECT_EQ(w->imgLogo->y(), 2);
  EXPECT_EQ(w->lblEmpresa->palette().color(QPalette::Window),
            QColor(0, 0, 255));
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
  // A damaged logo is reported, and the panel stays shown at the designed height of 488 rather
  // than one computed from an image.
  EXPECT_EQ(w->height(), 488);
  EXPECT_FALSE(w->lblLogo->isHidden());
}

}  // namespace
