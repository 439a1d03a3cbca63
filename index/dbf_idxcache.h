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

#include <algorithm>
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

// Pages of an index file held exclusively that were changed and not yet
// written (see "Exclusive write-back" in dbf_idxfile.h). Each page is kept
// once, as last changed; WriteOut hands them to the file in page order,
// consecutive pages in one piece.
class THeldPages {
 public:
  // Held at most before they are written out early: 8 MiB of 1 KiB pages
  // (a tag built over a million records holds about 12,000 pages).
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  // Bytes handed to one write at most.
  static constexpr std::size_t kMaxRun = std::size_t{256} << 10;

  bool Empty() const { return slot_of_.empty(); }
  bool Full() const { return bytes_.size() >= kMaxBytes; }
  const unsigned char* Find(std::int32_t page) const {
    if (slot_of_.empty()) return nullptr;
    auto at = slot_of_.find(page);
    return at == slot_of_.end() ? nullptr : bytes_.data() + at->second;
  }
  void Put(std::int32_t page, const unsigned char* bytes, int page_size) {
    page_size_ = static_cast<std::size_t>(page_size);
    auto [at, added] = slot_of_.try_emplace(page, bytes_.size());
    if (added) bytes_.resize(bytes_.size() + page_size_);
    std::memcpy(bytes_.data() + at->second, bytes, page_size_);
  }
  void Clear() {
    slot_of_.clear();
    bytes_.clear();
  }
  // Calls `write(first_page, bytes, count)` for each run of pages whose
  // numbers follow each other by `step` (blocks a page), in page order;
  // `write` answers whether the bytes were written. Clears the pages when
  // every run was written, keeps them all otherwise; answers which.
  template <class Write>
  bool WriteOut(std::int32_t step, Write write) {
    std::vector<std::int32_t> pages;
    pages.reserve(slot_of_.size());
    for (const auto& entry : slot_of_) pages.push_back(entry.first);
    std::sort(pages.begin(), pages.end());
    std::vector<unsigned char> run;
    bool ok = true;
    std::int32_t first = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (run.empty()) first = pages[i];
      const unsigned char* bytes = bytes_.data() + slot_of_[pages[i]];
      run.insert(run.end(), bytes, bytes + page_size_);
      const bool last = i + 1 == pages.size() ||
                        pages[i + 1] != pages[i] + step ||
                        run.size() + page_size_ > kMaxRun;
      if (!last) continue;
      ok =
          write(first, run.data(), static_cast<std::int64_t>(run.size())) && ok;
      run.clear();
    }
    if (ok) Clear();
    return ok;
  }

 private:
  std::unordered_map<std::int32_t, std::size_t> slot_of_;
  std::vector<unsigned char> bytes_;
  std::size_t page_size_ = 0;
};

}  // namespace idx

#endif  // INDEX_DBF_IDXCACHE_H_
