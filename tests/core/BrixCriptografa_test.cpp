#include "app/core/BrixCriptografa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/core/cipher_key.h"
#include "platform/sysutils.h"

namespace app {
namespace {

constexpr std::uint16_t kKeys[] = {
    0, 1, 0x00FF, 0x8000, 0xFFFF, TBrixCriptografa::kDefaultKey};

// Byte strings of every length from 0 to 40 with random bytes (zero, blanks
// and bytes above 127 included), plus the all-zero and all-0xFF strings.
std::vector<std::string> SampleTexts() {
  std::mt19937 random(20240315);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> texts;
  for (int length = 0; length <= 40; ++length) {
    for (int n = 0; n < 25; ++n) {
      std::string text(length, '\0');
      for (char& c : text) c = static_cast<char>(byte(random));
      texts.push_back(text);
    }
  }
  texts.push_back(std::string(16, '\0'));
  texts.push_back(std::string(16, '\xFF'));
  return texts;
}

TEST(BrixCriptografaTest, PropertiesRoundTripForEveryTextAndKey) {
  const std::vector<std::string> texts = SampleTexts();
  for (std::uint16_t key : kKeys) {
    SCOPED_TRACE(key);
    TBrixCriptografa cripto(key);
    for (const std::string& text : texts) {
      cripto.SetStrNormal(text);
      const std::string enciphered = cripto.StrEncrypt();
      ASSERT_EQ(enciphered.size(), text.size());
      TBrixCriptografa reader(key);
      reader.SetStrEncrypt(enciphered);
      ASSERT_EQ(reader.StrNormal(), text);
      ASSERT_EQ(reader.StrEncrypt(), enciphered);  // stored as written
    }
  }
}

TEST(BrixCriptografaTest, ChangedPlainByteLeavesEarlierBytesAlone) {
  const std::string plain = "segredo-123";
  for (std::uint16_t key : kKeys) {
    const std::string base = TBrixCriptografa::Encipher(plain, key);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "key " << key << " byte " << i);
      std::string changed = plain;
      changed[i] = static_cast<char>(changed[i] ^ 0x5A);
      const std::string other = TBrixCriptografa::Encipher(changed, key);
      EXPECT_EQ(other.substr(0, i), base.substr(0, i));
      EXPECT_NE(other[i], base[i]);
      // Through the state, the bytes after it change too.
      if (i + 1 < plain.size()) {
        EXPECT_NE(other.substr(i + 1), base.substr(i + 1));
      }
    }
  }
}

TEST(BrixCriptografaTest, WritingTheKeyReEnciphersThePlainText) {
  TBrixCriptografa cripto(1);
  cripto.SetStrNormal("abc");
  const std::string under_one = cripto.StrEncrypt();
  cripto.SetKey(2);
  EXPECT_EQ(cripto.StrNormal(), "abc");
  EXPECT_NE(cripto.StrEncrypt(), under_one);
  EXPECT_EQ(cripto.StrEncrypt(), TBrixCriptografa::Encipher("abc", 2));
  // What was stored under one key does not read under another.
  EXPECT_NE(TBrixCriptografa::Decipher(under_one, 2), "abc");
}

TEST(BrixCriptografaTest, EmptyTextsAndTheFixedConstants) {
  TBrixCriptografa cripto;
  EXPECT_EQ(cripto.Key(), TBrixCriptografa::kDefaultKey);
  cripto.SetStrNormal("");
  EXPECT_EQ(cripto.StrEncrypt(), "");
  cripto.SetStrEncrypt("");
  EXPECT_EQ(cripto.StrNormal(), "");
  // Stored passwords depend on the key and on M and A: this vector pins
  // them, so that a change cannot go unnoticed.
  //   s = 0x4E2B: 'A' ^ 0x4E = 0x0F; s = (0x4E2B + 0x41) * 0x6A45 + 0x3B19
  EXPECT_EQ(TBrixCriptografa::Encipher("A", 0x4E2B), "\x0F");
  const std::uint16_t s1 =
      static_cast<std::uint16_t>((0x4E2B + 0x41) * 0x6A45 + 0x3B19);
  const std::string two = TBrixCriptografa::Encipher("AB", 0x4E2B);
  EXPECT_EQ(static_cast<unsigned char>(two[1]), 0x42 ^ (s1 >> 8));
}

TEST(CipherKeyTest, SettingValues) {
  struct Case {
    const char* value;
    int key;  // -1: refused
  } cases[] = {
      {"", TBrixCriptografa::kDefaultKey},
      {"   ", TBrixCriptografa::kDefaultKey},
      {"20011", 20011},
      {" 7 ", 7},
      {"$4E2B", 0x4E2B},
      {"0xffff", 0xFFFF},
      {"0", 0},
      {"65536", -1},
      {"-1", -1},
      {"abc", -1},
      {"12 34", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.key < 0) {
      EXPECT_THROW(CipherKeyFromSetting(c.value), platform::EConvertError);
    } else {
      EXPECT_EQ(CipherKeyFromSetting(c.value), c.key);
    }
  }
}

}  // namespace
}  // namespace app
