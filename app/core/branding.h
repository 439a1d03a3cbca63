// Branding of the punch page that needs no window: the colours PONTO.INI
// writes as RRGGBB text, and the two link addresses it may name.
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

// The two links of the punch page, in PONTO.INI:
//   [LINKS]
//   LOJA=https://...   the shop of bar-code readers (red, under its caption)
//   SITE=https://...   the maker of the program (blue)
// A link whose key is missing or empty is not shown.
inline constexpr const char* kLinksSection = "LINKS";
inline constexpr const char* kShopLinkKey = "LOJA";
inline constexpr const char* kSiteLinkKey = "SITE";

// Whether a link may show `address`: a web address (http:// or https://, or
// one without a scheme, such as "www.example.com.br") or a mail address
// (with "@", opened as mailto:). A file, a program or another scheme
// ("file:", "/usr/bin/x", "smb://") is refused, so that a click never runs
// or opens anything but a page or a new mail.
bool IsLinkAddress(std::string_view address);

}  // namespace app

#endif  // APP_CORE_BRANDING_H_
