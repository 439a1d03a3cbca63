// The names of the people met in one export walk, by card number.
//
// What the semicolon lines of a person begin with (number and name, each
// quoted as a field) is kept for each card number looked up. Punches of
// many people come mixed, so nearly every punch asks, and the walk's own
// bytes push the table out of the processor's caches between two punches of
// one person: the table is one array of small slots probed in turn (open
// addressing, linear probing), each with the high half of its number's hash
// as a tag, and each number sits in one block of text just before its
// text, so that a look-up touches two places of memory, the first of which
// can be asked for ahead (Prefetch).
//
// The slot array has a power-of-two size of at least 1024 and is never more
// than half full: a probe always meets a free slot, so a miss ends. Nothing
// is ever removed. Numbers and texts are byte strings compared exactly (a
// number with trailing blanks is another number).
//
// Not thread-safe.
#ifndef APP_CORE_NAME_CACHE_H_
#define APP_CORE_NAME_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TNameCache {
 public:
  // A card number and the text kept for it; both stay valid until the
  // next Add.
  struct TEntry {
    std::string_view numero;
    std::string_view text;
  };

  // The hash a number is looked up and added with.
  static std::size_t HashOf(std::string_view numero) {
    return std::hash<std::string_view>()(numero);
  }

  // Starts fetching the slot where the look-up of `hash` begins.
  void Prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }

  // The entry of `numero`, or nullopt. Requires: `hash` is the hash `numero`
  // was added with (HashOf(numero) for every caller but tests).
  std::optional<TEntry> Find(std::string_view numero, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t tag = TagOf(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const TSlot& slot = slots_[i];
      if (slot.key_length < 0) return std::nullopt;
      if (slot.tag == tag && KeyOf(slot) == numero) return EntryOf(slot);
    }
  }

  // Keeps `text` for `numero` and returns the new entry. Requires: `numero`
  // is not in the cache yet (Find gave nullopt). Entries returned before
  // are no longer valid.
  TEntry Add(std::string_view numero, std::size_t hash, std::string_view text);

  std::size_t Size() const { return used_; }
  // The number of slots (0 before the first Add).
  std::size_t Capacity() const { return slots_.size(); }

 private:
  struct TSlot {
    std::uint32_t tag = 0;         // the high half of the number's hash
    std::int32_t key_length = -1;  // -1: a free slot
    std::uint32_t key_at = 0;      // the text follows the number
    std::uint32_t text_length = 0;
  };

  static std::uint32_t TagOf(std::size_t hash) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
  }
  std::string_view KeyOf(const TSlot& slot) const {
    return std::string_view(text_).substr(slot.key_at, slot.key_length);
  }
  TEntry EntryOf(const TSlot& slot) const {
    return {KeyOf(slot), std::string_view(text_).substr(
                             slot.key_at + slot.key_length, slot.text_length)};
  }
  void Place(const TSlot& slot, std::size_t hash);
  void Grow();

  std::vector<TSlot> slots_;  // a power of two, at most half used
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::string text_;
};

}  // namespace app

#endif  // APP_CORE_NAME_CACHE_H_
