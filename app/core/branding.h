// Branding of the punch page that needs no window: the colours PONTO.INI
// writes as RRGGBB text, and the two link addresses it may name.
#ifndef APP_CORE_BRANDING_H_
#define APP_CORE_BRANDING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ini_file.h"

namespace app {

// A colour value with red in the low byte, green in the middle byte and
// blue in the high byte, from the first six characters of an "RRGGBB" text
// (characters 5-6, 3-4 and 1-2 read as one hexadecimal number; missing ones
// are left out). Anything that is not hexadecimal gives 0, black.
std::uint32_t HexToColor(std::string_view text);

// Whether HexToColor reads `text` as a colour: it is not empty and its
// first six characters (all of them when it is shorter) are hexadecimal
// digits.
bool IsColorText(std::string_view text);

// The branding of the punch page as PONTO.INI gives it:
//   [REGISTRO] NOMELOGO (default "Logo.jpg", at most 255 characters used),
//              EMPRESA (default empty)
//   [CORES]    FUNDO_EMPRESA (default "fffffff", white), FONTE_EMPRESA
//              ("000000"), FUNDO_LOGO ("ffffff")
// A colour that is not a colour (IsColorText) keeps its default and is
// named in `problems`, after the problems of reading the file itself.
struct TBranding {
  std::string logo;
  bool logo_named = false;  // NOMELOGO written in the file, not empty
  std::string empresa;      // code page 1252
  std::uint32_t fundo_empresa = 0xFFFFFF;  // colour values (HexToColor)
  std::uint32_t fonte_empresa = 0x000000;
  std::uint32_t fundo_logo = 0xFFFFFF;
  std::vector<std::string> problems;  // code page 1252
};
TBranding ReadBranding(const TIniFile& ini);

// The one message the window shows for the `problems` met in the settings
// file `path`: the file named on the first line, a problem on each of the
// next. Code page 1252.
std::string SettingsProblemsText(const std::string& path,
                                 const std::vector<std::string>& problems);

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
