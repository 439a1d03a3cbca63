// Support lists of the expression compiler: an owning list, a borrowing
// list and a sorted list with lower-bound search. Compile-time structures:
// nothing here runs while an expression is evaluated.
#ifndef EXPR_DBF_PRSSUPP_H_
#define EXPR_DBF_PRSSUPP_H_

#include <cassert>
#include <memory>
#include <utility>
#include <vector>

namespace expr {

// A list that owns its items: deleting an item, clearing the list or
// destroying it frees them. Indexes are 0-based.
template <typename T>
class TOCollection {
 public:
  TOCollection() = default;
  TOCollection(const TOCollection&) = delete;
  TOCollection& operator=(const TOCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  T* At(int index) const { return items_[index].get(); }
  // Takes `item` over; answers it, borrowed.
  T* Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
  }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

// The same list that never frees its items: they are borrowed.
template <typename T>
class TNoOwnerCollection {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* At(int index) const { return items_[index]; }
  void Add(T* item) { items_.push_back(item); }
  void Insert(int index, T* item) {
    items_.insert(items_.begin() + index, item);
  }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<T*> items_;
};

// A list kept sorted by a key of each item under Compare. Items are held by
// pointer; who frees them is the subclass's rule (TExpressList counts
// references). Items with equal keys stay next to each other, the newest
// first.
template <typename T, typename Key>
class TSortedCollection {
 public:
  TSortedCollection() = default;
  TSortedCollection(const TSortedCollection&) = delete;
  TSortedCollection& operator=(const TSortedCollection&) = delete;
  virtual ~TSortedCollection() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  T* At(int index) const { return items_[index]; }

  // Lower bound: `index` receives the first position whose key is not
  // smaller than `key`; answers whether that key equals `key`.
  bool Search(Key key, int& index) const {
    int low = 0;
    int high = Count();
    while (low < high) {
      int mid = low + (high - low) / 2;
      if (Compare(KeyOf(items_[mid]), key) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    index = low;
    return low < Count() && Compare(KeyOf(items_[low]), key) == 0;
  }

  // Inserts `item` in front of the items with an equal key; answers its
  // position.
  int Insert(T* item) {
    int index;
    Search(KeyOf(item), index);
    AtInsert(index, item);
    return index;
  }

  // Position of this very item, or -1.
  int IndexOf(const T* item) const {
    int index;
    if (!Search(KeyOf(item), index)) return -1;
    for (; index < Count(); ++index) {
      if (items_[index] == item) return index;
      if (Compare(KeyOf(items_[index]), KeyOf(item)) != 0) break;
    }
    return -1;
  }

  // Takes the item at `index` out of the list without freeing it.
  void AtRemove(int index) { items_.erase(items_.begin() + index); }
  // Puts `item` at `index`. Requires: the order by key is kept.
  void AtInsert(int index, T* item) {
    assert(index >= 0 && index <= Count());
    items_.insert(items_.begin() + index, item);
  }

  virtual Key KeyOf(const T* item) const = 0;
  // <0, 0 or >0 as `a` sorts before, with or after `b`.
  virtual int Compare(Key a, Key b) const = 0;

 private:
  std::vector<T*> items_;
};

}  // namespace expr

#endif  // EXPR_DBF_PRSSUPP_H_
