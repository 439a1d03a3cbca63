// Decoding JPEG pictures with libjpeg. Damaged data is an error, never a
// crash: libjpeg's fatal errors come back through an error manager that
// jumps out of the decoder, and its warnings (a truncated file, corrupt
// entropy data) count as errors too, since the decoder would otherwise hand
// back a picture padded with invented rows.
#ifndef PLATFORM_JPEG_H_
#define PLATFORM_JPEG_H_

#include <cstddef>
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

// Decodes a JPEG file's bytes (greyscale, colour, progressive) into RGB.
// Throws EJpegError, also when the picture is too large to hold ("Picture
// too large (WxH)").
TRgbImage DecodeJpeg(std::string_view data);

}  // namespace platform

#endif  // PLATFORM_JPEG_H_
