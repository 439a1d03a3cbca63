/*
 * Reads the punch page's branding from an INI file and turns RRGGBB colour texts into values with
 * red in the low byte. It also builds the message that lists the problems found and judges whether
 * a link address may be opened. ReadBranding starts its problem list with the file's own problems,
 * then appends each rejected colour, which falls back to its default.
 */
#include "app/core/branding.h"

#include <string>
#include <vector>

namespace app {

std::uint32_t HexToColor(std::string_view text) {
  std::string_view rgb = text.substr(0, 6);
  std::string bgr;
  // Pairs are taken from positions 4, 2 and 0, so "1A2B3C" becomes "3C2B1A" and reads as 0x3C2B1A;
  // a short text such as "fff" gives "f" then "ff", which reads as 0xFFF.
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

bool IsColorText(std::string_view text) {
  const std::string_view rgb = text.substr(0, 6);
  if (rgb.empty()) return false;
  for (char c : rgb) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

namespace {

// A value as a message quotes it: a long one shortened.
std::string Quoted(std::string_view value) {
  constexpr std::size_t kShown = 32;
  // A value of 40 characters shows its first 32 followed by "...".
  if (value.size() <= kShown) return "\"" + std::string(value) + "\"";
  return "\"" + std::string(value.substr(0, kShown)) + "...\"";
}

std::uint32_t ReadColor(const TIniFile& ini, const char* key,
                        const char* default_text,
                        std::vector<std::string>& problems) {
  const std::string text = ini.ReadString("CORES", key, default_text);
  if (IsColorText(text)) return HexToColor(text);
  // cp1252: "não é uma cor"
  problems.push_back(std::string("[CORES] ") + key + "=" + Quoted(text) +
                     " n\xE3o \xE9 uma cor RRGGBB; vale o padr\xE3o " +
                     std::string(default_text).substr(0, 6) + ".");
  return HexToColor(default_text);
}

}  // namespace

TBranding ReadBranding(const TIniFile& ini) {
  TBranding branding;
  branding.problems = ini.Problems();
  branding.logo = ini.ReadString("REGISTRO", "NOMELOGO", "Logo.jpg");
  if (branding.logo.size() > 255) branding.logo.resize(255);
  // Only a key written in the file with a non-empty value counts; the default name alone does not
  // set it.
  branding.logo_named =
      ini.Contains("REGISTRO", "NOMELOGO") && !branding.logo.empty();
  branding.empresa = ini.ReadString("REGISTRO", "EMPRESA", "");
  branding.fundo_empresa =
      ReadColor(ini, "FUNDO_EMPRESA", "fffffff", branding.problems);
  branding.fonte_empresa =
      ReadColor(ini, "FONTE_EMPRESA", "000000", branding.problems);
  branding.fundo_logo =
      ReadColor(ini, "FUNDO_LOGO", "ffffff", branding.problems);
  return branding;
}

std::string SettingsProblemsText(const std::string& path,
                                 const std::vector<std::string>& problems) {
  // cp1252: "Configurações"
  std::string text =
      "Configura\xE7\xF5"
      "es em " +
      path + ": o que n\xE3o serve ficou com o padr\xE3o.";
  for (const std::string& problem : problems) text += "\n- " + problem;
  return text;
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
  // Without a scheme, the text must start with a letter or digit and hold no colon or backslash,
  // which refuses "file:x", "C:\x" and "/usr/bin/x".
  const bool host_start =
      (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
  return host_start && lower.find(':') == std::string::npos &&
         lower.find('\\') == std::string::npos;
}

}  // namespace app
