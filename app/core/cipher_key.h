// Where an installation keeps the key of its access password.
//
// The key lives in the installation's settings file PONTO.INI (the one that
// also holds the branding), section [SEGURANCA], key CHAVE: a number from 0
// to 65535, written in decimal or in hexadecimal with "$" or "0x"
// ("CHAVE=20011", "CHAVE=$4E2B"). No file, no section or an empty value means
// TBrixCriptografa::kDefaultKey.
//
// The access password is stored enciphered under this key. An installation
// that changes it can no longer read its stored password: log in is refused
// until the password is registered again under the new key (or the old key is
// put back). Copies of the program that share one set of tables must use the
// same key.
#ifndef APP_CORE_CIPHER_KEY_H_
#define APP_CORE_CIPHER_KEY_H_

#include <cstdint>
#include <string_view>

namespace app {

inline constexpr const char* kCipherKeySection = "SEGURANCA";
inline constexpr const char* kCipherKeyName = "CHAVE";

// The key a setting value names; the default key for an empty (or blank)
// value. Throws the platform's EConvertError, naming the value, when it is
// not a whole number from 0 to 65535: a mistyped key would otherwise lock
// the administrator out without a word.
std::uint16_t CipherKeyFromSetting(std::string_view value);

}  // namespace app

#endif  // APP_CORE_CIPHER_KEY_H_
