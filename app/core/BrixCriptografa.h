// TBrixCriptografa: a text held in two forms, plain and enciphered, kept
// consistent under a 16-bit key. The window keeps the access password in the
// people table in the enciphered form (see app/core/access_control.h).
//
// The cipher is a byte-wise exclusive-or with a key stream taken from a
// 16-bit state that is fed back with the plain bytes:
//
//   s = Key
//   for each byte:  out = in ^ (s >> 8)
//                   p   = the plain byte (in when enciphering, out when
//                         deciphering)
//                   s   = (s + p) * kMultiplier + kIncrement   (mod 65536)
//
// Both directions feed the plain byte back, so deciphering with the same key
// returns the input exactly; the output is as long as the input and may hold
// any byte value, zero and blanks included. A changed plain byte changes its
// own cipher byte and, through the state, the ones after it; the bytes
// before it stay as they were.
//
// The key is a setting of the installation (app/core/cipher_key.h reads it
// from PONTO.INI). Texts enciphered under one key, or under other constants,
// cannot be read under another: changing the key of an installation makes the
// stored access password unreadable, and the password has to be registered
// again (see the README).
//
// Header-only: the window and the administrator's logic both use it.
#ifndef APP_CORE_BRIXCRIPTOGRAFA_H_
#define APP_CORE_BRIXCRIPTOGRAFA_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

class TBrixCriptografa {
 public:
  // The two constants of the state update; changing either makes every
  // stored text unreadable.
  static constexpr std::uint16_t kMultiplier = 0x6A45;
  static constexpr std::uint16_t kIncrement = 0x3B19;
  // The key an installation uses when its settings name none.
  static constexpr std::uint16_t kDefaultKey = 0x4E2B;

  explicit TBrixCriptografa(std::uint16_t key = kDefaultKey) : key_(key) {}

  // Reading a property returns what is stored; it computes nothing.
  std::uint16_t Key() const { return key_; }
  const std::string& StrNormal() const { return str_normal_; }
  const std::string& StrEncrypt() const { return str_encrypt_; }

  // Stores the key and enciphers the current plain text with it.
  void SetKey(std::uint16_t key) {
    key_ = key;
    str_encrypt_ = Encipher(str_normal_, key_);
  }
  // Stores the plain text and enciphers it into StrEncrypt.
  void SetStrNormal(std::string_view text) {
    str_normal_ = std::string(text);
    str_encrypt_ = Encipher(str_normal_, key_);
  }
  // Stores the enciphered text and deciphers it into StrNormal.
  void SetStrEncrypt(std::string_view text) {
    str_encrypt_ = std::string(text);
    str_normal_ = Decipher(str_encrypt_, key_);
  }

  static std::string Encipher(std::string_view plain, std::uint16_t key) {
    return Transform(plain, key, true);
  }
  static std::string Decipher(std::string_view cipher, std::uint16_t key) {
    return Transform(cipher, key, false);
  }

 private:
  static std::string Transform(std::string_view input, std::uint16_t key,
                               bool enciphering) {
    std::string output(input.size(), '\0');
    std::uint16_t state = key;
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto in = static_cast<unsigned char>(input[i]);
      const auto out = static_cast<unsigned char>(in ^ (state >> 8));
      output[i] = static_cast<char>(out);
      const unsigned plain = enciphering ? in : out;
      state = static_cast<std::uint16_t>((state + plain) * kMultiplier +
                                         kIncrement);
    }
    return output;
  }

  std::uint16_t key_;
  std::string str_normal_;
  std::string str_encrypt_;
};

}  // namespace app

#endif  // APP_CORE_BRIXCRIPTOGRAFA_H_
