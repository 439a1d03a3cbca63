#include "app/window/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstring>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/jpeg.h"
#include "platform/sysutils.h"

namespace app {

namespace {

QImage ImageOf(const platform::TRgbImage& rgb) {
  QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
  if (image.isNull()) {
    throw platform::EJpegError(platform::FormatText(
        "JPEG error: Picture too large (%dx%d)",
        {platform::IntToStr(rgb.width), platform::IntToStr(rgb.height)}));
  }
  const std::size_t row_bytes = static_cast<std::size_t>(rgb.width) * 3;
  for (int y = 0; y < rgb.height; ++y) {
    std::memcpy(image.scanLine(y), rgb.Row(y), row_bytes);
  }
  return image;
}

}  // namespace

QColor ColorFromValue(std::uint32_t value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QImage LoadPicture(const std::string& path) {
  const std::string ext =
      platform::AnsiLowerCase(platform::ExtractFileExt(path));
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  const bool other =
      ext == ".bmp" || ext == ".png" || ext == ".gif" || ext == ".ico";
  if (!jpeg && !other) {
    throw platform::Exception(
        platform::FormatText("Unknown picture file extension (%s)", {ext}));
  }
  const std::string bytes = platform::ReadWholeFile(path);
  if (jpeg) return ImageOf(platform::DecodeJpeg(bytes));
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) {
    throw platform::Exception("Invalid picture: " +
                              reader.errorString().toStdString());
  }
  return image;
}

}  // namespace app
