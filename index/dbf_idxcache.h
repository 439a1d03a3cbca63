// Pages of a shared index file kept between two holds of the tree lock.
//
// Every writer of a shared index file counts its changes in the file header
// (the change count next to the change mark, dbf_idxfile.h). Pages read
// while the count stood at one value stay true for as long as it stays
// there, so a reader that finds the count unchanged under the next tree
// lock uses them again instead of reading them from the file. A different
// count drops them all.
#ifndef INDEX_DBF_IDXCACHE_H_
#define INDEX_DBF_IDXCACHE_H_

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace idx {

class TPageCache {
 public:
  // Pages kept at most: 4 MiB of 1 KiB pages, enough for every inner page
  // and the leaves of a few hundred thousand short keys.
  static constexpr std::size_t kMaxPages = 4096;

  // Forgets every page; the pages put from now on belong to `count`.
  void Reset(std::uint32_t count, int page_size) {
    slot_of_.clear();
    bytes_.clear();
    count_ = count;
    page_size_ = static_cast<std::size_t>(page_size);
    valid_ = true;
  }
  // Forgets every page and the count they belong to.
  void Invalidate() {
    slot_of_.clear();
    bytes_.clear();
    valid_ = false;
  }
  bool Holds(std::uint32_t count) const { return valid_ && count_ == count; }
  // What is kept stays true under `count`: the holder of the tree lock
  // counted its own change, whose pages it kept as it wrote them.
  void Recount(std::uint32_t count) { count_ = count; }

  const unsigned char* Find(std::int32_t page) const {
    auto at = slot_of_.find(page);
    return at == slot_of_.end() ? nullptr : bytes_.data() + at->second;
  }
  void Put(std::int32_t page, const unsigned char* bytes) {
    if (!valid_ || page_size_ == 0) return;
    if (bytes_.size() >= kMaxPages * page_size_) {
      slot_of_.clear();
      bytes_.clear();
    }
    auto [at, added] = slot_of_.try_emplace(page, bytes_.size());
    if (added) bytes_.resize(bytes_.size() + page_size_);
    std::memcpy(bytes_.data() + at->second, bytes, page_size_);
  }
  // A page the file now holds otherwise than kept, or may.
  void Drop(std::int32_t page) { slot_of_.erase(page); }

 private:
  std::unordered_map<std::int32_t, std::size_t> slot_of_;
  std::vector<unsigned char> bytes_;
  std::size_t page_size_ = 0;
  std::uint32_t count_ = 0;
  bool valid_ = false;
};

}  // namespace idx

#endif  // INDEX_DBF_IDXCACHE_H_
