#include "platform/jpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <string>

namespace platform {

namespace {

struct TErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char warning[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<TErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Keeps libjpeg quiet on standard error; remembers the first warning.
void OnOutputMessage(j_common_ptr info) {
  auto* manager = reinterpret_cast<TErrorManager*>(info->err);
  if (manager->warning[0] == '\0') {
    info->err->format_message(info, manager->warning);
  }
}

// Sizes the picture's pixels; false when memory runs out. Kept out of the
// decoding frame, which libjpeg may leave by a jump.
bool Allocate(TRgbImage& image, unsigned width, unsigned height) noexcept {
  try {
    image.pixels.resize(std::size_t{width} * height * 3);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return true;
}

// Decodes into `image`, which the caller owns. No object with a destructor
// lives in this frame across setjmp. Returns false with `manager.message`
// set when libjpeg failed.
bool Decode(std::string_view data, TRgbImage& image, TErrorManager& manager) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = OnErrorExit;
  manager.pub.output_message = OnOutputMessage;
  if (setjmp(manager.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (!Allocate(image, info.output_width, info.output_height)) {
    std::snprintf(manager.message, sizeof manager.message,
                  "Picture too large (%ux%u)", info.output_width,
                  info.output_height);
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() +
                   std::size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

TRgbImage DecodeJpeg(std::string_view data) {
  TErrorManager manager{};
  TRgbImage image;
  if (!Decode(data, image, manager)) {
    throw EJpegError(std::string("JPEG error: ") + manager.message);
  }
  if (manager.pub.num_warnings > 0) {
    throw EJpegError(std::string("JPEG error: ") + manager.warning);
  }
  return image;
}

}  // namespace platform
