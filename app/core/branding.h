// Branding of the punch page that needs no window: the colours PONTO.INI
// writes as RRGGBB text.
#ifndef APP_CORE_BRANDING_H_
#define APP_CORE_BRANDING_H_

#include <cstdint>
#include <string_view>

namespace app {

// A colour value with red in the low byte, green in the middle byte and
// blue in the high byte, from the first six characters of an "RRGGBB" text
// (characters 5-6, 3-4 and 1-2 read as one hexadecimal number; missing ones
// are left out). Anything that is not hexadecimal gives 0, black.
std::uint32_t HexToColor(std::string_view text);

}  // namespace app

#endif  // APP_CORE_BRANDING_H_
