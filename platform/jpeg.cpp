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
};

[[noreturn]] void OnErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<TErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// A warning (damaged data the decoder would paper over) ends decoding at
// once, like an error: going on would only invent pixels. Trace messages
// (level above 0) are ignored, which also keeps standard error quiet.
void OnEmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* manager = reinterpret_cast<TErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Called by libjpeg between passes and scans: ends a progressive picture
// with more scans than a real one has.
void OnProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= kMaxJpegScans) return;
  auto* manager = reinterpret_cast<TErrorManager*>(info->err);
  std::snprintf(manager->message, sizeof manager->message,
                "Too many scans (more than %d)", kMaxJpegScans);
  std::longjmp(manager->jump, 1);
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
bool Decode(std::string_view data, std::int64_t max_pixels, TRgbImage& image,
            TErrorManager& manager) {
  jpeg_decompress_struct info{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = OnErrorExit;
  manager.pub.emit_message = OnEmitMessage;
  progress.progress_monitor = OnProgress;
  if (setjmp(manager.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = kMaxJpegWorkBytes;
  info.progress = &progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // The header's size decides before anything the size of the picture.
  if (std::int64_t{info.image_width} * info.image_height > max_pixels) {
    std::snprintf(manager.message, sizeof manager.message,
                  "Picture too large (%ux%u pixels; at most %lld)",
                  info.image_width, info.image_height,
                  static_cast<long long>(max_pixels));
    jpeg_destroy_decompress(&info);
    return false;
  }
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

TRgbImage DecodeJpeg(std::string_view data, std::int64_t max_pixels) {
  TErrorManager manager{};
  TRgbImage image;
  if (!Decode(data, max_pixels, image, manager)) {
    throw EJpegError(std::string("JPEG error: ") + manager.message);
  }
  return image;
}

}  // namespace platform
