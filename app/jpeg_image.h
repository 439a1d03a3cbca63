// Decoding JPEG pictures with libjpeg into a QImage. Damaged data is an
// error, never a crash: libjpeg's fatal errors come back through an error
// manager that jumps out of the decoder, and its warnings (a truncated file,
// corrupt entropy data) count as errors too, since the decoder would
// otherwise hand back an image padded with invented rows.
#ifndef APP_JPEG_IMAGE_H_
#define APP_JPEG_IMAGE_H_

#include <QByteArray>
#include <QImage>

#include "platform/sysutils.h"

namespace app {

// A picture that cannot be decoded; the message names libjpeg's reason.
class EJpegError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Decodes a JPEG file's bytes (greyscale, colour, progressive) into an RGB
// image. Throws EJpegError.
QImage DecodeJpeg(const QByteArray& data);

}  // namespace app

#endif  // APP_JPEG_IMAGE_H_
