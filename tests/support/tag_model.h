// An ordered model of index tags, for the tests that make random changes to
// index files and check after each batch that every tree holds what its
// model holds, in the same order.
#ifndef TESTS_SUPPORT_TAG_MODEL_H_
#define TESTS_SUPPORT_TAG_MODEL_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "index/dbf_idxfile.h"

namespace testing_support {

// Changes made part by part (tags of one index file, index files of one
// table), as the index makes them: when one part refuses, the parts before
// it are put back and the change is refused. Each part has Insert, Remove
// and Replace as TTagModel's.
template <class Part>
bool InsertInOrder(std::vector<Part>& parts, const std::string& record,
                   int32_t recno) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].Insert(record, recno)) continue;
    for (size_t j = i; j-- > 0;) parts[j].Remove(record, recno);
    return false;
  }
  return true;
}

template <class Part>
bool ReplaceInOrder(std::vector<Part>& parts, const std::string& old_record,
                    const std::string& new_record, int32_t recno) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].Replace(old_record, new_record, recno)) continue;
    for (size_t j = i; j-- > 0;)
      parts[j].Replace(new_record, old_record, recno);
    return false;
  }
  return true;
}

// The model of one tag over record images (deletion flag first). Keys are
// texts whose byte order is the tag's order: upper-case letters, digits and
// trailing spaces, which the collation orders as bytes, and numbers written
// by Sortable.
struct TTagModel {
  using TKeyOf = std::function<std::string(const std::string& record)>;
  using TCondition = std::function<bool(const std::string& record)>;

  std::string name;  // "" for the one tag of a single index file
  TKeyOf key_of;
  bool descending = false;
  idx::TUniqueMode unique = idx::umNone;
  TCondition condition;  // none: every record

  struct Order {
    bool descending;
    bool operator()(const std::string& a, const std::string& b) const {
      return descending ? b < a : a < b;
    }
  };
  std::multimap<std::string, int32_t, Order> entries{Order{descending}};

  // A number as text of one width whose byte order is numeric order
  // (|v| < 10^9).
  static std::string Sortable(long long v) {
    std::string s = std::to_string(v + 1000000000LL);
    return std::string(12 - s.size(), '0') + s;
  }
  // The key of the text at [offset, offset + length) of a record, and of
  // the number written there.
  static TKeyOf TextAt(size_t offset, size_t length) {
    return [=](const std::string& r) { return r.substr(offset, length); };
  }
  static TKeyOf NumberAt(size_t offset, size_t length) {
    return [=](const std::string& r) {
      return Sortable(std::stoll(r.substr(offset, length)));
    };
  }

  std::string KeyOf(const std::string& record) const { return key_of(record); }
  // Whether the tag holds `record` by its rules: a distinct tag holds no
  // deleted record, a tag with a condition only the records it accepts.
  bool Holds(const std::string& record) const {
    if (unique == idx::umDistinct && record[0] == '*') return false;
    return !condition || condition(record);
  }
  // False when the tag refuses the key (distinct); a unique tag keeps the
  // first record of a key and ignores the others.
  bool Insert(const std::string& record, int32_t recno) {
    if (!Holds(record)) return true;
    std::string key = KeyOf(record);
    if (unique != idx::umNone && entries.count(key) > 0) {
      return unique == idx::umUnique;
    }
    entries.emplace(key, recno);
    return true;
  }
  void Remove(const std::string& record, int32_t recno) {
    auto [first, last] = entries.equal_range(KeyOf(record));
    if (unique != idx::umNone) {
      if (first != last && first->second == recno) entries.erase(first);
      return;
    }
    for (auto it = first; it != last; ++it) {
      if (it->second == recno) {
        entries.erase(it);
        return;
      }
    }
  }
  // False, with the tag as it was, when the tag refuses the new key.
  bool Replace(const std::string& old_record, const std::string& new_record,
               int32_t recno) {
    const bool old_in = Holds(old_record), new_in = Holds(new_record);
    if (KeyOf(old_record) == KeyOf(new_record) && old_in == new_in) {
      return true;
    }
    if (old_in) Remove(old_record, recno);
    if (Insert(new_record, recno)) return true;
    if (old_in) Insert(old_record, recno);
    return false;
  }

  // The record numbers in the tag's order.
  std::vector<int32_t> Records() const {
    std::vector<int32_t> out;
    for (const auto& [key, recno] : entries) out.push_back(recno);
    return out;
  }

  // Each kind of search for `key` and the record it stops on, -1 for
  // none: the first entry with that key, the first not before it, the
  // first after it.
  struct TSearch {
    idx::TSearchKind kind;
    int32_t record;
  };
  std::array<TSearch, 3> Searches(const std::string& key) const {
    auto lower = entries.lower_bound(key);
    auto upper = entries.upper_bound(key);
    auto end = entries.end();
    return {{{idx::skEqual,
              lower != end && lower->first == key ? lower->second : -1},
             {idx::skGreaterOrEqual, lower != end ? lower->second : -1},
             {idx::skGreater, upper != end ? upper->second : -1}}};
  }
};

// One index file's tags, in the order the index visits them.
struct TFileModel {
  idx::TIndexFile* file = nullptr;  // borrowed
  std::vector<TTagModel> tags;

  bool Insert(const std::string& record, int32_t recno) {
    return InsertInOrder(tags, record, recno);
  }
  void Remove(const std::string& record, int32_t recno) {
    for (TTagModel& tag : tags) tag.Remove(record, recno);
  }
  bool Replace(const std::string& old_record, const std::string& new_record,
               int32_t recno) {
    return ReplaceInOrder(tags, old_record, new_record, recno);
  }
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TAG_MODEL_H_
