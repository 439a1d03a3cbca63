/*
 * Turns colour text into a packed colour value and loads logo pictures, choosing the decoder by
 * file extension. JPEG data goes to DecodeJpeg, and the other accepted types go through a Qt image
 * reader over an in-memory buffer.
 */
#include "app/branding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "app/jpeg_image.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace app {

std::uint32_t HexToColor(std::string_view text) {
  std::string_view rgb = text.substr(0, 6);
  std::string bgr;
  // The two-character pairs are taken in reverse order, so the last pair becomes the high digits.
  // "FF8000" becomes "0080FF", which is 0x0080FF with red 0xFF in the low byte. A short text "ABC"
  // gives "C" and then "AB", which is "CAB".
  for (std::size_t start : {4u, 2u, 0u}) {
    if (start < rgb.size()) bgr += rgb.substr(start, 2);
  }
  if (bgr.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : bgr) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

QColor ColorFromValue(std::uint32_t value) {
  // This unpacks the same byte order that HexToColor builds: red from the low byte, blue from the
  // high byte.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QImage LoadPicture(const std::string& path) {
  const std::string ext =
      platform::AnsiLowerCase(platform::ExtractFileExt(path));
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  const bool other = ext == ".bmp" || ext == ".png" || ext == ".gif" ||
                     ext == ".ico";
  // The extension is checked before the file is read, so an unsupported type fails without any
  // disk access.
  if (!jpeg && !other) {
    throw platform::Exception(
        platform::FormatText("Unknown picture file extension (%s)", {ext}));
  }
  const std::string bytes = platform::ReadWholeFile(path);
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (jpeg) return DecodeJpeg(data);
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  // A null image means the Qt reader could not decode the bytes, and its error text is carried in
  // the exception.
  if (image.isNull()) {
    throw platform::Exception("Invalid picture: " +
                              reader.errorString().toStdString());
  }
  return image;
}

}  // namespace app
