// Branding of the punch page: colours written as RRGGBB text and the logo
// picture.
#ifndef APP_BRANDING_H_
#define APP_BRANDING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <QColor>
#include <QImage>

namespace app {

// A colour value with red in the low byte, green in the middle byte and
// blue in the high byte, from the first six characters of an "RRGGBB" text
// (characters 5-6, 3-4 and 1-2 read as one hexadecimal number; missing ones
// are left out). Anything that is not hexadecimal gives 0, black.
std::uint32_t HexToColor(std::string_view text);
QColor ColorFromValue(std::uint32_t value);

// Loads a picture; its type follows from the extension (".jpg" and ".jpeg"
// through libjpeg, ".bmp", ".png", ".gif", ".ico" through Qt's readers).
// Throws EFOpenError "Cannot open file "%s". %s" when the file cannot be
// read, and platform::Exception for an unknown type or damaged data.
QImage LoadPicture(const std::string& path);

}  // namespace app

#endif  // APP_BRANDING_H_
