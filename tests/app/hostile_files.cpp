/*
 * Builds image files in memory for tests: a JPEG written by Qt, the same JPEG with the size in its
 * frame header rewritten, a 1-bit black PNG put together chunk by chunk with zlib, a grey JPEG
 * from libjpeg with a long scan script, and an RLE BMP whose header declares any size over a
 * two-byte pixel stream. The callers choose the declared sizes; only BlackPng and the JPEG
 * encoders write pixel data for them. Small helpers write big- and little-endian integers and PNG
 * chunks with their CRC.
 */
#include "tests/app/hostile_files.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace app_test {

namespace {

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void PutBig32(QByteArray& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(static_cast<char>((value >> shift) & 0xFF));
  }
}

// Lowest byte first, `bytes` bytes long: 40 with 4 bytes is written as 28 00 00 00.
void PutLittle(QByteArray& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// One PNG chunk: length, type, data, CRC of type and data.
void PutChunk(QByteArray& png, const char* type, const QByteArray& data) {
  // The length counts the data only, while the CRC covers type and data.
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  QByteArray body = QByteArray(type, 4) + data;
  png += body;
  PutBig32(png, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                          static_cast<uInt>(body.size()))));
}

}  // namespace

QByteArray JpegOf(int width, int height, const QColor& color,
                  bool progressive) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  // A failed write is recorded as a test failure, and whatever bytes were written are still
  // returned.
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

QByteArray WithJpegSize(QByteArray jpeg, int width, int height) {
  // Segments after the start mark: FF, marker, length (2, big-endian, with
  // itself). The frame header, FF C0 (baseline) or FF C2 (progressive),
  // holds precision (1), height (2), width (2).
  auto byte = [&jpeg](qsizetype at) {
    return static_cast<unsigned char>(jpeg[at]);
  };
  // Starts past the two-byte start mark and stops when a segment does not begin with FF or fewer
  // than ten bytes remain; the length counts its own two bytes, so a segment at 2 with length 16
  // puts the next at 20.
  for (qsizetype at = 2; at + 9 < jpeg.size() && byte(at) == 0xFF;
       at += 2 + (byte(at + 2) << 8 | byte(at + 3))) {
    if (byte(at + 1) == 0xC0 || byte(at + 1) == 0xC2) {
      // At at+4 sits the precision; height and width follow big-endian, so height 300 is written
      // as 01 2C.
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xFF);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

QByteArray BlackPng(int width, int height) {
  QByteArray png("\x89PNG\r\n\x1A\n", 8);
  QByteArray header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  // Bit depth 1, colour type 0 (grey), then compression, filter and interlace all 0.
  header.append("\x01\x00\x00\x00\x00", 5);  // 1 bit grey, no interlace
  PutChunk(png, "IHDR", header);

  // Each row: filter byte 0, then width bits of 0, deflated as they go.
  std::vector<unsigned char> row(1 + (static_cast<std::size_t>(width) + 7) / 8);
  // Whenever deflate fills the whole 64 KiB buffer the inner loop runs again, so longer output is
  // appended in pieces.
  std::vector<unsigned char> out(1 << 16);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  QByteArray idat;
  // The extra pass at y == height feeds no input and finishes the stream.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.append(reinterpret_cast<const char*>(out.data()),
                  static_cast<qsizetype>(out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", QByteArray());
  return png;
}

QByteArray ManyScanJpeg(int width, int height) {
  // Successive approximation down from bit 10 (the most an encoder of 8-bit
  // samples allows): the DC coefficient in 11 scans, then each of the 63
  // others in 11.
  std::vector<jpeg_scan_info> scans;
  auto add = [&scans](int ss, int se, int ah, int al) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.component_index[0] = 0;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    scans.push_back(scan);
  };
  for (int k = 0; k < 64; ++k) {
    add(k, k, 0, 10);
    // Each of the 64 coefficients gets a first scan down to bit 10 and ten refining scans, 11 in
    // all, so the script has 704 scans.
    for (int bit = 9; bit >= 0; --bit) add(k, k, bit + 1, bit);
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  // jpeg_set_defaults clears any scan script, so the script is set after it; a script with
  // spectral selection and successive approximation makes the file progressive.
  jpeg_set_defaults(&info);
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  // Values x * 7 kept to a byte make the row vary so the scans carry data; every row is the same.
  for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(x * 7);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray jpeg(reinterpret_cast<const char*>(buffer),
                  static_cast<qsizetype>(size));
  // jpeg_mem_dest allocated the buffer with malloc, so it is freed once its bytes are copied.
  std::free(buffer);
  return jpeg;
}

QByteArray RunLengthBmp(int width, int height) {
  // 14 bytes of file header, 40 of info header and two palette entries of four bytes: 62.
  constexpr int kHeaderBytes = 14 + 40 + 2 * 4;  // two colours
  const QByteArray data("\x00\x01", 2);          // end of the picture
  QByteArray bmp("BM");
  // The file size is 62 + 2 = 64 and the pixel data starts at 62.
  PutLittle(bmp, kHeaderBytes + data.size(), 4);
  PutLittle(bmp, 0, 4);
  PutLittle(bmp, kHeaderBytes, 4);
  PutLittle(bmp, 40, 4);  // BITMAPINFOHEADER
  PutLittle(bmp, static_cast<std::uint32_t>(width), 4);
  PutLittle(bmp, static_cast<std::uint32_t>(height), 4);
  PutLittle(bmp, 1, 2);  // planes
  PutLittle(bmp, 8, 2);  // bits a pixel
  PutLittle(bmp, 1, 4);  // BI_RLE8
  // The image size field holds the two bytes of compressed data, whatever width and height
  // declare.
  PutLittle(bmp, static_cast<std::uint32_t>(data.size()), 4);
  PutLittle(bmp, 2835, 4);
  PutLittle(bmp, 2835, 4);
  PutLittle(bmp, 2, 4);  // colours used
  PutLittle(bmp, 0, 4);
  PutLittle(bmp, 0x00000000, 4);  // black
  PutLittle(bmp, 0x00FFFFFF, 4);  // white
  return bmp + data;
}

}  // namespace app_test
