// The export's cache of people's names by card number: look-ups that miss,
// numbers that share a slot or a whole hash, probes that wrap past the end
// of the slots, entries for numbers nobody has, and growth that moves every
// entry to a new slot.
#include "app/core/name_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using app::TNameCache;

// A hash whose high half (the slot's tag) is `tag` and whose low bits
// choose slot `slot` of the first 1024.
constexpr std::size_t HashAt(std::uint32_t tag, std::size_t slot) {
  return (static_cast<std::size_t>(tag) << 32) | slot;
}

std::optional<std::string> TextOf(const TNameCache& cache,
                                  const std::string& numero) {
  auto entry = cache.Find(numero, TNameCache::HashOf(numero));
  if (!entry) return std::nullopt;
  EXPECT_EQ(entry->numero, numero);
  return std::string(entry->text);
}

TEST(NameCacheTest, FindsWhatWasAddedAndNothingElse) {
  TNameCache cache;
  EXPECT_EQ(TextOf(cache, "000123"), std::nullopt);  // no slots yet
  // An empty text (a number nobody has) is a hit all the same, and numbers
  // compare byte for byte: blanks and leading zeros make other numbers.
  for (const char* numero : {"000123", "123", "123 ", "", "999"}) {
    const std::string text =
        *numero == '9' ? std::string() : std::string("[") + numero + "];";
    TNameCache::TEntry added =
        cache.Add(numero, TNameCache::HashOf(numero), text);
    EXPECT_EQ(added.numero, numero);
    EXPECT_EQ(added.text, text);
  }
  EXPECT_EQ(cache.Size(), 5u);
  EXPECT_EQ(TextOf(cache, "000123"), "[000123];");
  EXPECT_EQ(TextOf(cache, "123"), "[123];");
  EXPECT_EQ(TextOf(cache, "123 "), "[123 ];");
  EXPECT_EQ(TextOf(cache, ""), "[];");
  EXPECT_EQ(TextOf(cache, "999"), "");
  for (const char* absent : {"0123", " 123", "12", "9999", "00"}) {
    EXPECT_EQ(TextOf(cache, absent), std::nullopt) << absent;
  }
}

TEST(NameCacheTest, NumbersSharingASlotOrAWholeHashKeepTheirOwnText) {
  TNameCache cache;
  struct Entry {
    const char* numero;
    std::size_t hash;
  };
  const Entry entries[] = {
      {"A", HashAt(0xAAAA, 5)},  // slot 5
      {"B", HashAt(0xBBBB, 5)},  // same slot, another tag: slot 6
      {"C", HashAt(0xAAAA, 5)},  // the very hash of A: slot 7
      {"D", HashAt(0xDDDD, 6)},  // its slot taken by B: slot 8
      // Probes from the last slot wrap to the first ones.
      {"E", HashAt(1, 1023)},  // slot 1023
      {"F", HashAt(2, 1023)},  // slot 0
      {"G", HashAt(3, 1023)},  // slot 1
      {"H", HashAt(4, 0)},     // slot 0 taken by F: slot 2
  };
  for (const Entry& e : entries) {
    cache.Add(e.numero, e.hash, std::string("text ") + e.numero);
  }
  ASSERT_EQ(cache.Capacity(), 1024u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.numero);
    auto found = cache.Find(e.numero, e.hash);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->numero, e.numero);
    EXPECT_EQ(found->text, std::string("text ") + e.numero);
  }
  // Misses end at the first free slot, past entries with the same tag and
  // slot but another number.
  EXPECT_FALSE(cache.Find("X", HashAt(0xAAAA, 5)).has_value());
  EXPECT_FALSE(cache.Find("X", HashAt(0xBBBB, 1023)).has_value());
  EXPECT_FALSE(cache.Find("X", HashAt(4, 0)).has_value());
  EXPECT_FALSE(cache.Find("X", HashAt(0xAAAA, 9)).has_value());
}

TEST(NameCacheTest, GrowingKeepsEveryEntryFindable) {
  // Each growth moves every entry to the slot of its hash in the larger
  // array, and the text block may move: entries looked up afterwards still
  // read their own number and text.
  TNameCache cache;
  constexpr int kNumbers = 5000;
  std::vector<std::string> numbers;
  for (int i = 0; i < kNumbers; ++i) {
    numbers.push_back(std::to_string(i * 7919 % 100003));
    const std::string& n = numbers.back();
    ASSERT_EQ(TextOf(cache, n), std::nullopt) << n;
    cache.Add(n, TNameCache::HashOf(n), n + ";NOME " + n + ";");
    ASSERT_LE(2 * cache.Size(), cache.Capacity());
    if (i % 700 == 0) {  // now and then, every earlier one
      for (int j = 0; j <= i; ++j) {
        ASSERT_EQ(TextOf(cache, numbers[j]),
                  numbers[j] + ";NOME " + numbers[j] + ";");
      }
    }
  }
  EXPECT_EQ(cache.Capacity(), 16384u);
  for (const std::string& n : numbers) {
    EXPECT_EQ(TextOf(cache, n), n + ";NOME " + n + ";");
  }
  EXPECT_EQ(TextOf(cache, "100003"), std::nullopt);
}

}  // namespace
