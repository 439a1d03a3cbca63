// Decoding JPEG pictures with libjpeg. Damaged data is an error, never a
// crash: libjpeg's fatal errors come back through an error manager that
// jumps out of the decoder, and its warnings (a truncated file, corrupt
// entropy data) count as errors too, since the decoder would otherwise hand
// back a picture padded with invented rows. Decoding is bounded: see
// kMaxPicturePixels and the limits beside it.
#ifndef PLATFORM_JPEG_H_
#define PLATFORM_JPEG_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace platform {

// A picture that cannot be decoded: "JPEG error: " and libjpeg's reason.
class EJpegError : public Exception {
 public:
  using Exception::Exception;
};

// A decoded picture: `height` rows of `width` pixels, top row first, each
// pixel three bytes (red, green, blue), rows packed without padding.
struct TRgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;

  const unsigned char* Row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * 3;
  }
};

// The largest picture decoded: at most this many pixels (8 Mi, 24 MiB as
// RGB), checked against the size the header states before anything is
// allocated, so that a small file announcing a huge picture (a "bomb")
// costs nothing.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 23;
// Bounds of libjpeg's own work: the memory it may take (a progressive
// picture keeps all its coefficients) and the scans of a progressive
// picture it reads (each scan walks the whole picture again; real files
// have about ten, the format allows over 700 a component).
inline constexpr long kMaxJpegWorkBytes = 96L << 20;
inline constexpr int kMaxJpegScans = 100;

// Decodes a JPEG file's bytes (greyscale, colour, progressive) into RGB.
// Throws EJpegError on damaged data (at its first warning), for a picture
// of more than `max_pixels` pixels ("Picture too large (WxH pixels; at most
// N)"), past the bounds of libjpeg's work above, and when the picture
// cannot be held.
TRgbImage DecodeJpeg(std::string_view data,
                     std::int64_t max_pixels = kMaxPicturePixels);

}  // namespace platform

#endif  // PLATFORM_JPEG_H_
