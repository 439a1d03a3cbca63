/*
 * Reads a logo picture into a QImage, within limits on bytes and pixels. LoadPicture picks the
 * decoder by extension. JPEG goes through the platform decoder, and ImageOf copies its RGB rows
 * into a QImage. BMP, PNG, GIF and ICO go through Qt's image reader. Every refusal is thrown as a
 * platform exception whose text gives the reason.
 */
#include "app/window/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/jpeg.h"
#include "platform/sysutils.h"

namespace app {

namespace {

QImage ImageOf(const platform::TRgbImage& rgb) {
  QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
  // QImage is null when it cannot allocate that size. Only the JPEG path reaches here, hence the
  // JPEG wording.
  if (image.isNull()) {
    throw platform::EJpegError(platform::FormatText(
        "JPEG error: Picture too large (%dx%d)",
        {platform::IntToStr(rgb.width), platform::IntToStr(rgb.height)}));
  }
  const std::size_t row_bytes = static_cast<std::size_t>(rgb.width) * 3;
  for (int y = 0; y < rgb.height; ++y) {
    // Rows are copied one by one because QImage pads each scanline to four bytes. A width of 5
    // gives 15 bytes of pixels per row, but the scanline takes 16.
    std::memcpy(image.scanLine(y), rgb.Row(y), row_bytes);
  }
  return image;
}

}  // namespace

QColor ColorFromValue(std::uint32_t value) {
  // The lowest byte is red, so 0x0000FF gives red and 0xFF0000 gives blue.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QImage LoadPicture(const std::string& path) {
  // The extension is lower-cased so that ".JPG" or ".Png" match too.
  const std::string ext =
      platform::AnsiLowerCase(platform::ExtractFileExt(path));
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  const bool other =
      ext == ".bmp" || ext == ".png" || ext == ".gif" || ext == ".ico";
  if (!jpeg && !other) {
    throw platform::Exception(
        platform::FormatText("Unknown picture file extension (%s)", {ext}));
  }
  bool cut = false;
  const std::string bytes =
      platform::ReadFileHead(path, kMaxPictureFileBytes, &cut);
  // At most kMaxPictureFileBytes are read; `cut` reports that the file held more. The message
  // states the limit in whole MiB (shifted right by 20).
  if (cut) {
    throw platform::Exception(
        platform::FormatText("Picture file too large (more than %s MiB)",
                             {platform::IntToStr(kMaxPictureFileBytes >> 20)}));
  }
  if (jpeg) return ImageOf(platform::DecodeJpeg(bytes));
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  // The size the header states decides before any pixel is read; Qt's own
  // allocation limit backs it up for a reader that states none (eight bytes
  // a pixel: pictures of 16 bits a channel are read as such).
  const QSize size = reader.size();
  // The product is taken in 64 bits, so two large stated sides cannot overflow int before the
  // comparison.
  if (size.isValid() && std::int64_t{size.width()} * size.height() >
                            platform::kMaxPicturePixels) {
    throw platform::Exception(platform::FormatText(
        "Picture too large (%sx%s pixels; at most %s)",
        {platform::IntToStr(size.width()), platform::IntToStr(size.height()),
         std::to_string(platform::kMaxPicturePixels)}));
  }
  // The limit is given in MiB: the pixel limit times eight bytes, shifted right by 20.
  reader.setAllocationLimit(
      static_cast<int>((platform::kMaxPicturePixels * 8) >> 20));
  QImage image = reader.read();
  if (image.isNull()) {
    // Qt's reason comes translated: in the code page of our messages.
    throw platform::Exception(
        "Invalid picture: " +
        platform::Utf8ToCodePage(reader.errorString().toStdString(),
                                 platform::AnsiCodePage()));
  }
  return image;
}

}  // namespace app
