// The pictures and colours of the punch page's branding as Qt shows them.
#ifndef APP_WINDOW_PICTURE_H_
#define APP_WINDOW_PICTURE_H_

#include <QColor>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

// The colour of a value HexToColor (app/core/branding.h) gives: red in the
// low byte, green in the middle one, blue in the high one.
QColor ColorFromValue(std::uint32_t value);

// The largest picture file read, in bytes.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{32} << 20;

// Loads a picture; its type follows from the extension (".jpg" and ".jpeg"
// through the platform's libjpeg decoder, ".bmp", ".png", ".gif", ".ico"
// through Qt's readers). Bounded for hostile files: a file larger than
// kMaxPictureFileBytes is not read, and a picture whose header states more
// than platform::kMaxPicturePixels pixels is refused before it is decoded.
// Throws EFOpenError "Cannot open file "%s". %s" when the file cannot be
// read, platform::EJpegError for a damaged JPEG and platform::Exception for
// an unknown type, a picture too large or other damaged data.
QImage LoadPicture(const std::string& path);

}  // namespace app

#endif  // APP_WINDOW_PICTURE_H_
