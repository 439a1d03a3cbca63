/*
 * Adds entries to the open-addressing table and rebuilds it as it grows. Each number and its text
 * are appended together to one shared string, and the slot keeps only their offset and lengths.
 */
#include "app/core/name_cache.h"

#include <algorithm>
#include <utility>

namespace app {

TNameCache::TEntry TNameCache::Add(std::string_view numero, std::size_t hash,
                                   std::string_view text) {
  // Grows before the table would pass half full: the first Add allocates 1024 slots, the 512th
  // entry still fits, and the 513th doubles the table to 2048.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const TSlot slot{TagOf(hash), static_cast<std::int32_t>(numero.size()),
                   static_cast<std::uint32_t>(text_.size()),
                   static_cast<std::uint32_t>(text.size())};
  text_.append(numero);
  text_.append(text);
  Place(slot, hash);
  ++used_;
  return EntryOf(slot);
}

void TNameCache::Place(const TSlot& slot, std::size_t hash) {
  std::size_t i = hash & mask_;
  while (slots_[i].key_length >= 0) i = (i + 1) & mask_;
  slots_[i] = slot;
}

void TNameCache::Grow() {
  std::vector<TSlot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(1024, 2 * old.size()), TSlot{});
  mask_ = slots_.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.key_length >= 0) Place(slot, HashOf(KeyOf(slot)));
  }
}

}  // namespace app
