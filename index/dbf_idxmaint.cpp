// Key maintenance: inserting, removing and replacing the keys of a record in
// every tag, with page splits on the way down and root growth at the top.
//
// Invariants of a tree kept here:
//  1. all leaves are at one depth: the tree only grows at the top
//     (PlantNewRoot) and never shrinks;
//  2. every parent entry carries the highest key of its child (SetEntry
//     climbs whenever a page's last entry changes);
//  3. a full page is split before the descent goes below it, so an insert
//     never climbs back up to split a parent;
//  4. pages are only added at the end of the file, never reused.
#include <algorithm>
#include <cstring>
#include <exception>

#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "platform/sysutils.h"

namespace idx {
namespace {

// Marks one maintenance operation as a change in flight (crash recovery,
// dbf_idxfile.h). Leaving by an exception keeps the mark: the trees may be
// half-changed, and the next user rebuilds them.
class TChangeScope {
 public:
  explicit TChangeScope(TIndexFile* file)
      : file_(file), exceptions_(std::uncaught_exceptions()) {
    file_->BeginChange();
  }
  ~TChangeScope() {
    file_->EndChange(std::uncaught_exceptions() == exceptions_);
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;

 private:
  TIndexFile* file_;
  int exceptions_;
};

}  // namespace

// ---- Page operations
// -----------------------------------------------------------------

void TIndexPage::InsertEntry(int32_t rec, const unsigned char* key,
                             int32_t child) {
  LockPage();
  int n = EntryCount();
  int c = entry_no_;
  int free = geometry_->max_keys - n - (inner_ ? 1 : 0);
  if (free <= 0 || c < 0 || c > n) {
    WriteAndUnlockPage();
    file_->Corrupt(platform::FormatText(
        kStrBadEntryCount,
        {platform::IntToStr(page_no_), platform::IntToStr(n)}));
  }
  // Entries c .. n-1 move right; the rightmost link of an inner page, and a
  // leaf's zero terminator while there is room for it, move along.
  int moved = n - c + ((inner_ || free > 1) ? 1 : 0);
  MoveEntries(c, c + 1, moved);
  ++high_bound_;
  BumpEntryCount();
  SetEntryNo(c);
  SetEntry(rec, key, child);
  WriteAndUnlockPage();
}

void TIndexPage::SetEntry(int32_t rec, const unsigned char* key,
                          int32_t child) {
  if (upper_ != nullptr && entry_no_ == high_bound_) PassLastKeyUp(key);
  unsigned char* at = KeyOfCurrent();
  if (key != nullptr) {
    if (at != key)
      std::memmove(at, key, static_cast<size_t>(geometry_->key_length));
  } else {
    at[0] = 0;
  }
  SetCurrentLinks(rec, child);
  modified_ = true;
}

void TIndexPage::PassLastKeyUp(const unsigned char* key) {
  const bool held =
      key != nullptr && upper_->ChildPage() == page_no_ &&
      std::memcmp(upper_->KeyOfCurrent(), key,
                  static_cast<size_t>(geometry_->key_length)) == 0;
  if (held) return;
  upper_->LockPage();
  upper_->SetEntry(0, key, page_no_);
  upper_->WriteAndUnlockPage();
}

void TIndexPage::DeleteEntry() {
  LockPage();
  int n = EntryCount();
  int c = entry_no_;
  int h = high_bound_;
  int l = low_bound_;
  if (c < h) {
    MoveEntries(c + 1, c, h - c);
  } else if (upper_ != nullptr && h > l) {
    SetEntryNo(h - 1);
    PassLastKeyUp(KeyAt(h - 1));
  }
  SetEntryCount(n - 1);
  --high_bound_;
  if (high_bound_ + 1 <= geometry_->max_keys - (inner_ ? 1 : 0)) {
    SetLinksAt(high_bound_ + 1, 0, 0);
  }
  if (entry_no_ > high_bound_) entry_no_ = high_bound_;
  modified_ = true;
  bool empty = high_bound_ < 0;
  WriteAndUnlockPage();
  if (empty) {
    // An emptied page leaves its parent unless every ancestor has only
    // this one link: the tree never shrinks, so such a chain stays.
    bool ancestor_has_more = false;
    for (TIndexPage* p = upper_; p != nullptr; p = p->upper_) {
      ancestor_has_more = ancestor_has_more || p->high_bound_ > 0;
    }
    if (upper_ != nullptr && ancestor_has_more) upper_->DeleteEntry();
    return;
  }
  if (inner_) {
    marker_ = pmEntry;
    lower_->LoadPage(ChildAt(entry_no_));
    lower_->GoFirst();
  }
}

// Splits this full page in two around the insertion point (the current
// entry); afterwards this object holds the half that receives the entry and
// its upper level links to both halves.
void TIndexPage::Split() {
  if (upper_ == nullptr) file_->PlantNewRoot();
  TIndexPage* up = upper_;
  up->LockPage();
  LockPage();
  int n = EntryCount();
  int c = entry_no_;
  int left = n / 2;
  if (inner_ && n % 2 == 1) ++left;
  int right = n - left;
  if (right > left && c > left) {
    ++left;
    --right;
  } else if (right < left && c < left) {
    --left;
    ++right;
  }
  const int krl = geometry_->key_rec_len;
  std::unique_ptr<TIndexPage> fresh = NewPage();
  fresh->SetInner(inner_);
  fresh->SetPageNo(file_->NewPageNumber());
  std::memcpy(fresh->EntryAt(0), EntryAt(left),
              static_cast<size_t>(right + (inner_ ? 1 : 0)) * krl);
  fresh->SetEntryCount(right);
  fresh->SetModified();
  if (!inner_) SetLinksAt(left, 0, 0);
  SetEntryCount(inner_ ? n - right - 1 : n - right);
  modified_ = true;
  UpdateBounds();
  unsigned char left_high[kKeyBufferSize + 16];
  std::memcpy(left_high, KeyAt(left - 1),
              static_cast<size_t>(geometry_->key_length));
  int parent_at = up->entry_no_;
  int32_t fresh_page = fresh->PageNo();
  up->InsertEntry(0, left_high, page_no_);
  up->SetLinksAt(parent_at + 1, 0, fresh_page);
  up->modified_ = true;
  fresh.reset();  // writes the new page
  WriteAndUnlockPage();
  up->WriteAndUnlockPage();
  file_->EndRootChange();
  if (c >= left) {
    up->SetEntryNo(parent_at + 1);
    LoadPage(fresh_page);
    if (inner_) {
      SetCurrent(c - left);
    } else {
      SetEntryNo(c - left);
    }
  } else {
    up->SetEntryNo(parent_at);
    SetEntryNo(c);
  }
}

// ---- Root growth and page allocation
// ----------------------------------------------

void TIndexFile::PlantNewRoot() {
  TTagSlot& slot = slots_[current_slot_];
  TIndexPage* old_root = slot.root.get();
  std::unique_ptr<TIndexPage> fresh = old_root->NewPage();
  fresh->SetInner(true);
  fresh->SetPageNo(NewPageNumber());
  if (format_ != ifNdx && IsShared() && current_header_page_ > 0) {
    LockPageRegion(current_header_page_);
    held_tag_header_page_ = current_header_page_;
  }
  pager::PutLE32(CurrentHeader(), static_cast<uint32_t>(fresh->PageNo()));
  int key_length = old_root->Geometry().key_length;
  std::memcpy(fresh->KeyAt(0), old_root->KeyAt(old_root->LastIndex()),
              static_cast<size_t>(key_length));
  fresh->SetEntryCount(0);
  fresh->SetLinksAt(0, 0, old_root->PageNo());
  fresh->SetModified();
  fresh->AdoptLower(std::move(slot.root));
  slot.root = std::move(fresh);
  slot.root->UpdateBounds();
  slot.root->SetEntryNo(0);
  WriteTagHeader();
}

void TIndexFile::EndRootChange() {
  if (held_tag_header_page_ <= 0) return;
  UnlockPageRegion(held_tag_header_page_);
  held_tag_header_page_ = -1;
}

// ---- One tag
// ------------------------------------------------------------------------

bool TIndexFile::TagMaintained() const {
  return keys_maintained_ && current_slot_ >= 0 && KeyLength() > 0 &&
         KeyCompiler() != nullptr &&
         !KeyCompiler()->CurrentExpression().empty();
}

void TIndexFile::ClearAllBrackets() { Root()->ClearBrackets(); }

bool TIndexFile::InsertWorkKey() {
  ClearAllBrackets();
  if (IsShared()) ReloadRoot();
  StartWalk();
  TDescendMode mode = unique_mode_ == umNone ? dmAfterEqual : dmFirstEqual;
  TIndexPage* page = Root();
  int c;
  for (;;) {
    c = page->FindNearest(mode);
    int full = page->Geometry().max_keys - (page->IsInnerLevel() ? 1 : 0);
    if (page->EntryCount() >= full) page->Split();
    if (!page->IsInnerLevel()) break;
    page = page->Lower();
  }
  if (c == 0 && unique_mode_ == umUnique) return true;
  if (c == 0 && unique_mode_ == umDistinct) {
    distinct_pass_ = false;
    PrepareKeyViolation();
    return false;
  }
  page->InsertEntry(work_recno_, work_key_.data(), 0);
  return true;
}

bool TIndexFile::InsertCurrent(int32_t recno, const unsigned char* record,
                               bool check_deleted) {
  if (!TagMaintained()) return true;
  bool distinct = unique_mode_ == umDistinct;
  if (check_deleted && !distinct_pass_ && distinct && record[0] == '*') {
    return true;
  }
  if (distinct_pass_ && !distinct) return true;
  if (!InCondition(recno, record)) return true;
  std::memcpy(work_key_.data(), RecordKey(recno, record),
              static_cast<size_t>(KeyLength()));
  work_recno_ = recno;
  return InsertWorkKey();
}

void TIndexFile::RemoveWorkKey() {
  ClearAllBrackets();
  TDescendMode mode = unique_mode_ == umNone ? dmRecord : dmFirstEqual;
  int c = Descend(mode);
  TIndexPage* leaf = LeafPage();
  if (c != 0 || leaf->Marker() != pmEntry ||
      leaf->RecordOfCurrent() != work_recno_) {
    return;
  }
  leaf->DeleteEntry();
}

// The tag's condition is not asked: a key the record does not have in the
// tree is simply not found, and the condition may see an image that is not
// the one whose key went in (a deletion flag already set, say).
void TIndexFile::RemoveCurrent(int32_t recno, const unsigned char* record) {
  if (!TagMaintained()) return;
  if (distinct_pass_ && unique_mode_ != umDistinct) return;
  std::memcpy(work_key_.data(), RecordKey(recno, record),
              static_cast<size_t>(KeyLength()));
  work_recno_ = recno;
  RemoveWorkKey();
}

// A distinct tag holds no record marked deleted, and a tag with a condition
// only the records for which it is true: a change of the deletion flag or
// of the condition's value moves the record out of or back into the tag
// even when the key stays.
bool TIndexFile::ReplaceCurrent(int32_t recno, const unsigned char* old_record,
                                const unsigned char* new_record,
                                bool& changed) {
  if (!TagMaintained()) return true;
  const size_t length = static_cast<size_t>(KeyLength());
  unsigned char old_key[kKeyBufferSize + 16];
  unsigned char new_key[kKeyBufferSize + 16];
  std::memcpy(old_key, RecordKey(recno, old_record), length);
  std::memcpy(new_key, RecordKey(recno, new_record), length);
  bool distinct = unique_mode_ == umDistinct;
  bool old_in =
      (!distinct || old_record[0] != '*') && InCondition(recno, old_record);
  bool new_in =
      (!distinct || new_record[0] != '*') && InCondition(recno, new_record);
  if (KeyOrder(old_key, new_key) == 0 && old_in == new_in) return true;
  // Only a key that goes in may need pages (a deletion puts none in): the
  // first one reserves for the whole change.
  if (new_in && reserving_ && !ReserveSpace()) return false;
  changed = true;
  work_recno_ = recno;
  if (old_in) {
    std::memcpy(work_key_.data(), old_key, length);
    RemoveWorkKey();
  }
  if (!new_in) return true;
  std::memcpy(work_key_.data(), new_key, length);
  if (InsertWorkKey()) return true;
  if (old_in) {
    std::memcpy(work_key_.data(), old_key, length);
    InsertWorkKey();
  }
  return false;
}

void TIndexFile::PrepareKeyViolation() {
  if (!pending_violation_.empty()) return;
  std::string tag = format_ == ifNdx ? FileName() : current_name_;
  TIndexPage* leaf = LeafPage();
  int32_t holder = leaf->Marker() == pmEntry ? leaf->RecordOfCurrent() : -1;
  std::string key(reinterpret_cast<const char*>(work_key_.data()),
                  static_cast<size_t>(KeyLength()));
  while (!key.empty() && static_cast<unsigned char>(key.back()) <= 32) {
    key.pop_back();
  }
  pending_violation_ = platform::FormatText(
      kStrKeyViolation, {tag, platform::IntToStr(holder), key});
}

void TIndexFile::RaisePendingKeyViolation() {
  if (pending_violation_.empty()) return;
  std::string message;
  message.swap(pending_violation_);
  throw pager::EDbfError(message);
}

// ---- Every tag
// ------------------------------------------------------------------------

// Runs `op(slot)` on the current tag only, or on every tag in slot order
// with the current tag selected again afterwards. `op` answers false to
// stop; the answer is the slot that stopped, or -1.
template <class Op>
void TIndexFile::ForEachTag(Op op) {
  if (update_mode_ == umCurrent && current_slot_ >= 0) {
    op(current_slot_);
    return;
  }
  int previous = current_slot_;
  int count = format_ == ifNdx ? 1 : TagCount();
  for (int i = 0; i < count; ++i) {
    UseTagAt(i);
    if (format_ == ifNdx) current_slot_ = 0;
    if (!op(i)) break;
  }
  UseTagAt(previous);
  if (format_ == ifNdx) current_slot_ = 0;
}

// Runs `undo` on each tag of `done`, the last one first (a change made to
// several tags that one of them refused), with the current tag selected
// again afterwards.
template <class Op>
void TIndexFile::UndoOnTags(const std::vector<int>& done, Op undo) {
  int previous = current_slot_;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    UseTagAt(*it);
    if (format_ == ifNdx) current_slot_ = 0;
    undo();
  }
  UseTagAt(previous);
  if (format_ == ifNdx) current_slot_ = 0;
}

bool TIndexFile::InsertKeys(int32_t recno, const unsigned char* record) {
  if (!opened_) return true;
  TTreeGuard guard(this);
  if (!ReserveSpace()) return false;
  TChangeScope change(this);
  int failed = -1;
  std::vector<int> done;
  ForEachTag([&](int slot) {
    if (InsertCurrent(recno, record, true)) {
      done.push_back(slot);
      return true;
    }
    failed = slot;
    return false;
  });
  bool ok = failed < 0 && !WriteError();
  if (!ok) UndoOnTags(done, [&] { RemoveCurrent(recno, record); });
  ReapplyKeyRange(true);
  return ok;
}

void TIndexFile::RemoveKeys(int32_t recno, const unsigned char* record) {
  if (!opened_) return;
  TTreeGuard guard(this);
  TChangeScope change(this);
  ForEachTag([&](int) {
    RemoveCurrent(recno, record);
    return true;
  });
  ReapplyKeyRange(true);
}

bool TIndexFile::ReplaceKeys(int32_t recno, const unsigned char* old_record,
                             const unsigned char* new_record, bool reserve) {
  if (!opened_) return true;
  TTreeGuard guard(this);
  no_space_ = false;
  reserving_ = reserve;
  TChangeScope change(this);
  bool changed = false;
  int failed = -1;
  std::vector<int> done;
  ForEachTag([&](int slot) {
    if (ReplaceCurrent(recno, old_record, new_record, changed)) {
      done.push_back(slot);
      return true;
    }
    failed = slot;
    return false;
  });
  bool ok = failed < 0 && !WriteError();
  if (!ok) {
    UndoOnTags(done, [&] {
      bool ignored = false;
      ReplaceCurrent(recno, new_record, old_record, ignored);
    });
  }
  if (changed) ReapplyKeyRange(true);
  return ok;
}

void TIndexFile::DropDistinctKeys(int32_t recno, const unsigned char* record) {
  distinct_pass_ = true;
  try {
    RemoveKeys(recno, record);
  } catch (...) {
    distinct_pass_ = false;
    throw;
  }
  distinct_pass_ = false;
}

// ---- Building a tag at once
// -------------------------------------------------------------

void TIndexFile::FillTag(int32_t count, const TRecordSource& record_of) {
  if (!TagMaintained()) return;
  TTreeGuard guard(this);
  TChangeScope change(this);
  if (unique_mode_ != umNone) {
    // A key a distinct tag refuses leaves its record out.
    for (int32_t n = 1; n <= count; ++n) {
      if (const unsigned char* record = record_of(n)) {
        InsertCurrent(n, record, true);
      }
    }
    pending_violation_.clear();
    return;
  }
  const size_t length = static_cast<size_t>(KeyLength());
  std::vector<unsigned char> keys;
  std::vector<int32_t> records;
  keys.reserve(static_cast<size_t>(std::max(count, 0)) * length);
  records.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t n = 1; n <= count; ++n) {
    const unsigned char* record = record_of(n);
    if (record == nullptr || !InCondition(n, record)) continue;
    const unsigned char* key = RecordKey(n, record);
    keys.insert(keys.end(), key, key + length);
    records.push_back(n);
  }
  // Equal keys keep the order of their records, as one insertion after the
  // other would leave them. Records mostly come in key order already
  // (punches day by day): then there is nothing to sort.
  std::vector<uint32_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  auto key_of = [&](uint32_t i) { return keys.data() + i * length; };
  bool sorted = true;
  for (size_t i = 1; i < order.size() && sorted; ++i) {
    sorted = KeyOrder(key_of(order[i - 1]), key_of(order[i])) <= 0;
  }
  if (!sorted) {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return KeyOrder(key_of(a), key_of(b)) < 0;
    });
  }
  WriteSortedTree(keys, records, order);
}

// Leaves are filled evenly (all of them nearly full, none left nearly
// empty at the end), then each level above links up to the maximum of
// children per page, until one page remains: the root. The first leaf is
// the empty root StartEmptyTree wrote.
void TIndexFile::WriteSortedTree(const std::vector<unsigned char>& keys,
                                 const std::vector<int32_t>& records,
                                 const std::vector<uint32_t>& order) {
  TIndexPage* root = Root();
  const TTagGeometry& geometry = root->Geometry();
  const size_t length = static_cast<size_t>(geometry.key_length);
  const size_t page_bytes = static_cast<size_t>(FilePageSize());
  std::unique_ptr<TIndexPage> page = root->NewPage();
  int32_t first_page = root->PageNo();
  // One level: its pages and the highest key of each.
  std::vector<int32_t> pages;
  std::vector<unsigned char> highs;
  // Splits `total` entries into the fewest pages of at most `most`, evenly.
  auto pages_for = [](size_t total, size_t most) {
    return std::max<size_t>(1, (total + most - 1) / most);
  };
  // False once a write failed: the build stops there, the tag keeps the
  // empty root, and the write error (and the change mark) tell the rest.
  auto write_page = [&](bool first) {
    int32_t number = first ? first_page : NewPageNumber();
    WritePageBytes(number, page->Buffer());
    pages.push_back(number);
    return !WriteError();
  };

  const size_t total = order.size();
  page->SetInner(false);
  const size_t leaves =
      pages_for(total, static_cast<size_t>(geometry.max_keys));
  for (size_t l = 0; l < leaves; ++l) {
    const size_t from = l * total / leaves;
    const size_t to = (l + 1) * total / leaves;
    std::fill(page->Buffer(), page->Buffer() + page_bytes, 0);
    for (size_t i = from; i < to; ++i) {
      const int at = static_cast<int>(i - from);
      page->SetLinksAt(at, records[order[i]], 0);
      std::memcpy(page->KeyAt(at), keys.data() + order[i] * length, length);
    }
    page->SetEntryCount(static_cast<int>(to - from));
    if (to > from) {
      const unsigned char* high = keys.data() + order[to - 1] * length;
      highs.insert(highs.end(), high, high + length);
    } else {
      highs.insert(highs.end(), length, 0);
    }
    if (!write_page(l == 0)) return;
  }

  // An inner page holds one key fewer than a leaf, and one link more.
  const size_t children_most = static_cast<size_t>(geometry.max_keys);
  page->SetInner(true);
  while (pages.size() > 1) {
    std::vector<int32_t> below = std::move(pages);
    std::vector<unsigned char> below_highs = std::move(highs);
    pages.clear();
    highs.clear();
    const size_t uppers = pages_for(below.size(), children_most);
    for (size_t u = 0; u < uppers; ++u) {
      const size_t from = u * below.size() / uppers;
      const size_t to = (u + 1) * below.size() / uppers;
      std::fill(page->Buffer(), page->Buffer() + page_bytes, 0);
      for (size_t i = from; i < to; ++i) {
        const int at = static_cast<int>(i - from);
        page->SetLinksAt(at, 0, below[i]);
        std::memcpy(page->KeyAt(at), below_highs.data() + i * length, length);
      }
      page->SetEntryCount(static_cast<int>(to - from) - 1);
      const unsigned char* high = below_highs.data() + (to - 1) * length;
      highs.insert(highs.end(), high, high + length);
      if (!write_page(false)) return;
    }
  }

  pager::PutLE32(CurrentHeader(), static_cast<uint32_t>(pages.front()));
  WriteTagHeader();
  root->LoadPage(pages.front());
}

}  // namespace idx
