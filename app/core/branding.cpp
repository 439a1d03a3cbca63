#include "app/core/branding.h"

#include <string>

namespace app {

std::uint32_t HexToColor(std::string_view text) {
  std::string_view rgb = text.substr(0, 6);
  std::string bgr;
  for (std::size_t start : {4u, 2u, 0u}) {
    if (start < rgb.size()) bgr += rgb.substr(start, 2);
  }
  if (bgr.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : bgr) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool IsLinkAddress(std::string_view address) {
  if (address.empty()) return false;
  if (address.find('@') != std::string_view::npos) return true;
  std::string lower(address);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    return lower.size() > lower.find("//") + 2;
  }
  // No scheme: a host name first, which the desktop opens as http.
  const unsigned char first = static_cast<unsigned char>(lower.front());
  const bool host_start =
      (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
  return host_start && lower.find(':') == std::string::npos &&
         lower.find('\\') == std::string::npos;
}

}  // namespace app
