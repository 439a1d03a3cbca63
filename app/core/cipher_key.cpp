/*
 * Turns the CHAVE setting into the 16-bit cipher key: a blank value gives the default key, and
 * anything that does not parse as a whole number from 0 to 65535 throws an error that names the
 * value.
 */
#include "app/core/cipher_key.h"

#include <string>

#include "app/core/BrixCriptografa.h"
#include "platform/sysutils.h"

namespace app {

std::uint16_t CipherKeyFromSetting(std::string_view value) {
  std::string_view text = platform::Trim(value);
  if (text.empty()) return TBrixCriptografa::kDefaultKey;
  std::int64_t key = -1;
  if (!platform::TryStrToInt64(text, key) || key < 0 || key > 0xFFFF) {
    throw platform::EConvertError(platform::FormatText(
        "Invalid cipher key '%s' in PONTO.INI [%s] %s: expected a whole "
        "number from 0 to 65535",
        {text, kCipherKeySection, kCipherKeyName}));
  }
  return static_cast<std::uint16_t>(key);
}

}  // namespace app
