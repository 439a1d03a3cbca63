// Hostile settings and pictures for the window tests: a JPEG whose header
// announces a huge picture, a real PNG of 30,000 x 30,000 pixels, a BMP
// bomb, made in the test without holding such a picture in memory.
#ifndef TESTS_APP_HOSTILE_FILES_H_
#define TESTS_APP_HOSTILE_FILES_H_

#include <QByteArray>
#include <QColor>

namespace app_test {

// A JPEG picture of one colour, baseline or progressive.
QByteArray JpegOf(int width, int height, const QColor& color,
                  bool progressive = false);

// `jpeg` with the size in its frame header replaced: a small file that
// announces a picture of `width` x `height` (its data is what it was).
QByteArray WithJpegSize(QByteArray jpeg, int width, int height);

// A valid greyscale PNG of `width` x `height` black pixels, one bit each,
// compressed as it is written (a 30,000 x 30,000 picture is about 110 KB).
QByteArray BlackPng(int width, int height);

// A valid progressive greyscale JPEG of `width` x `height` pixels written
// in 704 scans (every coefficient alone, refined bit by bit), each of
// which a decoder walks the whole picture for.
QByteArray ManyScanJpeg(int width, int height);

// A valid 8-bit run-length BMP of `width` x `height` pixels whose data is
// only its end mark (every pixel the first colour): a few dozen bytes.
QByteArray RunLengthBmp(int width, int height);

}  // namespace app_test

#endif  // TESTS_APP_HOSTILE_FILES_H_
