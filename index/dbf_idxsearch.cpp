// Walking, searching, key ranges and positions of the current tag.
//
// The position of a tag is its current path: one page object per level,
// each with a current entry or one of two markers (before the first, after
// the last entry). Every level restricts its page to [low bound, high bound]:
// the saved bracket index when the page is the level's bracket page, else
// the whole page. A key range is enforced by the shape of the path: the
// entries between the two bracket paths lead only into the range, and the
// bracket pages are cut at the bracket indexes, so walking a range costs no
// key comparison.
//
// Positions: Position = 1 + sum over levels of (index x weight), with
// weight 1 at the leaf and maximum keys x the weight below for inner levels;
// 0 before the first entry, 2147483647 after the last. Exact for a tree of
// one leaf, an estimate (but one SetPosition maps back) for taller trees.
#include <algorithm>
#include <climits>
#include <cstring>

#include "index/dbf_idxfile.h"

namespace idx {

// ---- Page-level walking
// ------------------------------------------------------------

void TIndexPage::SetCurrent(int i) {
  if (i == entry_no_ && marker_ == pmEntry && i >= low_bound_ &&
      i <= high_bound_) {
    return;
  }
  if (i < low_bound_) {
    marker_ = pmBeforeFirst;
    entry_no_ = low_bound_ - 1;
    return;
  }
  if (i > high_bound_) {
    marker_ = pmAfterLast;
    entry_no_ = high_bound_ + 1;
    return;
  }
  entry_no_ = i;
  marker_ = pmEntry;
  if (inner_) {
    file_->CountPageLoad();
    lower_->LoadPage(ChildAt(i));
  }
}

// Subtrees may hold no entry within bounds (an empty range, an emptied leaf
// kept by a chain of single links): the walks skip them instead of
// stopping on a marker below a valid upper entry.
bool TIndexPage::GoFirst() {
  SetCurrent(low_bound_);
  while (marker_ == pmEntry) {
    if (!inner_ || lower_->GoFirst()) return true;
    SetCurrent(entry_no_ + 1);
  }
  return false;
}

bool TIndexPage::GoLast() {
  SetCurrent(high_bound_);
  while (marker_ == pmEntry) {
    if (!inner_ || lower_->GoLast()) return true;
    SetCurrent(entry_no_ - 1);
  }
  return false;
}

bool TIndexPage::StepForward() {
  for (;;) {
    SetCurrent(entry_no_ + 1);
    if (marker_ != pmEntry) break;
    if (!inner_ || lower_->GoFirst()) return true;
  }
  return upper_ != nullptr && upper_->StepForward();
}

bool TIndexPage::StepBack() {
  for (;;) {
    SetCurrent(entry_no_ - 1);
    if (marker_ != pmEntry) break;
    if (!inner_ || lower_->GoLast()) return true;
  }
  return upper_ != nullptr && upper_->StepBack();
}

void TIndexPage::SetMarkerDeep(TPageMarker marker) {
  marker_ = marker;
  entry_no_ = marker == pmBeforeFirst ? low_bound_ - 1 : high_bound_ + 1;
  if (Lower() != nullptr) Lower()->SetMarkerDeep(marker);
}

// Binary search between the low bound and the entry count (an inner page's
// rightmost link is never compared): the first entry greater than the key
// under work (dmAfterEqual), else the first greater or equal one. An inner
// page loads the child there; a leaf answers the comparison with the entry
// found, or 1 when none lies within bounds.
int TIndexPage::FindNearest(TDescendMode mode) {
  const unsigned char* key = file_->WorkKey();
  // A low bracket saved on a "before the first entry" marker is -1: no
  // entry lies there to compare with.
  int lo = std::max(low_bound_, 0);
  int hi = EntryCount();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = file_->KeyOrder(key, KeyAt(mid));
    if (c < 0 || (c == 0 && mode != dmAfterEqual)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  SetCurrent(hi);
  if (inner_) return 0;
  if (marker_ != pmEntry) return 1;
  return file_->KeyOrder(key, KeyAt(hi));
}

// ---- Descent
// -------------------------------------------------------------------------

void TIndexFile::ReloadRoot() {
  ReadTagHeader();
  Root()->LoadPage(static_cast<int32_t>(pager::GetLE32(CurrentHeader())));
}

// Used when an inner level's search runs past its bounds: the key lies
// after everything the path may reach.
void TIndexFile::StandAfterLast() {
  TIndexPage* leaf;
  if (Root()->GoLast()) {
    leaf = LeafPage();
    leaf->SetCurrent(leaf->EntryNo() + 1);
  } else {
    leaf = LeafPage();
    leaf->SetMarkerDeep(pmAfterLast);
  }
}

int TIndexFile::Descend(TDescendMode mode) {
  if (IsShared()) ReloadRoot();
  StartWalk();
  TDescendMode search = mode == dmRecord ? dmFirstEqual : mode;
  TIndexPage* page = Root();
  int c;
  for (;;) {
    c = page->FindNearest(search);
    if (!page->IsInnerLevel()) break;
    if (page->Marker() != pmEntry) {
      StandAfterLast();
      return 1;
    }
    page = page->Lower();
  }
  TIndexPage* leaf = page;
  // A leaf exhausted while the path continues: the searched position is the
  // first entry of the next leaf.
  while (c > 0 && leaf->Marker() == pmAfterLast && leaf->StepForward()) {
    leaf = LeafPage();
    c = KeyOrder(work_key_.data(), leaf->KeyOfCurrent());
  }
  if (mode != dmRecord) return c;
  while (c == 0 && leaf->RecordOfCurrent() != work_recno_) {
    if (!leaf->StepForward()) return 1;
    leaf = LeafPage();
    c = KeyOrder(work_key_.data(), leaf->KeyOfCurrent());
  }
  return c;
}

int TIndexFile::LocateEntry(int32_t recno, const unsigned char* key) {
  if (current_slot_ < 0) return 1;
  if (key != work_key_.data()) {
    std::memcpy(work_key_.data(), key, static_cast<size_t>(KeyLength()));
  }
  work_recno_ = recno;
  bool by_record = unique_mode_ == umNone && recno >= 0;
  return Descend(by_record ? dmRecord : dmFirstEqual);
}

// ---- Searching
// ---------------------------------------------------------------------

bool TIndexFile::SeekKey(const unsigned char* key, TSearchKind kind) {
  if (current_slot_ < 0) return false;
  TTreeGuard guard(this);
  int32_t saved = Position();
  int c = LocateEntry(-2, key);
  bool ok;
  switch (kind) {
    case skEqual:
      ok = c == 0;
      break;
    case skGreaterOrEqual:
      ok = c <= 0;
      break;
    default:
      if (c != 0) {
        ok = c < 0;
      } else {
        do {
          ok = Next();
        } while (ok && CompareWithCurrent(key) == 0);
      }
      break;
  }
  if (!ok) SetPosition(saved);
  return ok;
}

int TIndexFile::CompareWithCurrent(const unsigned char* key) {
  TIndexPage* leaf = LeafPage();
  if (leaf->Marker() == pmBeforeFirst) return 1;
  if (leaf->Marker() == pmAfterLast) return -1;
  return KeyOrder(key, leaf->KeyOfCurrent());
}

// ---- Walking
// ---------------------------------------------------------------------

int32_t TIndexFile::CurrentRecord() {
  if (current_slot_ < 0) return -1;
  TIndexPage* leaf = LeafPage();
  return leaf->Marker() == pmEntry ? leaf->RecordOfCurrent() : -1;
}

const unsigned char* TIndexFile::CurrentKey() {
  if (current_slot_ < 0) return nullptr;
  TIndexPage* leaf = LeafPage();
  return leaf->Marker() == pmEntry ? leaf->KeyOfCurrent() : nullptr;
}

bool TIndexFile::Next() {
  if (current_slot_ < 0) return false;
  if (walk_direction_ != 1) StartWalk(1);
  int32_t remembered = CurrentRecord();
  bool ok;
  do {
    ok = LeafPage()->StepForward();
  } while (ok && CurrentRecord() == remembered);
  return ok;
}

bool TIndexFile::Prior() {
  if (current_slot_ < 0) return false;
  if (walk_direction_ != -1) StartWalk(-1);
  int32_t remembered = CurrentRecord();
  bool ok;
  do {
    ok = LeafPage()->StepBack();
  } while (ok && CurrentRecord() == remembered);
  return ok;
}

void TIndexFile::First() {
  if (current_slot_ < 0) return;
  StartWalk();
  bool any = Root()->GoFirst();
  TIndexPage* leaf = LeafPage();
  if (any) {
    leaf->SetCurrent(leaf->EntryNo() - 1);
  } else {
    leaf->SetMarkerDeep(pmBeforeFirst);
  }
}

void TIndexFile::Last() {
  if (current_slot_ < 0) return;
  StartWalk();
  bool any = Root()->GoLast();
  TIndexPage* leaf = LeafPage();
  if (any) {
    leaf->SetCurrent(leaf->EntryNo() + 1);
  } else {
    leaf->SetMarkerDeep(pmAfterLast);
  }
}

// ---- Positions
// ----------------------------------------------------------------------

int32_t TIndexFile::Position() {
  if (current_slot_ < 0) return 0;
  TIndexPage* leaf = LeafPage();
  if (leaf->Marker() == pmBeforeFirst) return 0;
  if (leaf->Marker() == pmAfterLast) return INT32_MAX;
  int64_t position = 1;
  for (TIndexPage* p = Root(); p != nullptr; p = p->Lower()) {
    position += int64_t{p->EntryNo()} * p->Weight();
  }
  return static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX - 1));
}

int32_t TIndexFile::PositionCount() {
  if (current_slot_ < 0) return 0;
  // Entries from the root's low bound to its high one: a range's own count
  // where the tree is a single leaf, an upper estimate otherwise.
  int64_t count = Root()->Weight() *
                  (int64_t{Root()->HighBound()} - Root()->LowBound() + 1);
  if (count < 0) count = 0;
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX - 1));
}

void TIndexFile::SetPosition(int32_t position) {
  if (current_slot_ < 0) return;
  if (position <= 0) {
    First();
    return;
  }
  if (position == INT32_MAX) {
    Last();
    return;
  }
  StartWalk();
  int64_t rest = int64_t{position} - 1;
  for (TIndexPage* p = Root(); p != nullptr; p = p->Lower()) {
    int64_t weight = p->Weight();
    int64_t q = rest / weight;
    rest %= weight;
    if (q > p->HighBound()) {
      if (p->Upper() != nullptr && p->Upper()->StepForward()) {
        p->SetCurrent(p->LowBound());
        rest = 0;
      } else {
        Last();
        return;
      }
    } else {
      p->SetCurrent(static_cast<int>(q));
    }
  }
}

void TIndexFile::GoToRecord(int32_t recno) {
  if (current_slot_ < 0 || CurrentRecord() == recno) return;
  if (recno < 1 || recno > table_->RecordCount()) return;
  std::vector<unsigned char> record(static_cast<size_t>(table_->RecordSize()));
  if (table_->ReadRecord(recno, record.data()) < table_->RecordSize()) return;
  TTreeGuard guard(this);
  std::memcpy(scratch_key_.data(), RecordKey(recno, record.data()),
              static_cast<size_t>(KeyLength()));
  LocateEntry(recno, scratch_key_.data());
}

// ---- Ranges
// ---------------------------------------------------------------------

void TIndexFile::SetKeyRange(const unsigned char* low,
                             const unsigned char* high) {
  if (current_slot_ < 0) return;
  std::memcpy(range_low_.data(), low, static_cast<size_t>(KeyLength()));
  std::memcpy(range_high_.data(), high, static_cast<size_t>(KeyLength()));
  range_active_ = true;
  ReapplyKeyRange(true);
}

void TIndexFile::DropKeyRange() {
  range_active_ = false;
  if (current_slot_ >= 0) Root()->ClearBrackets();
}

void TIndexFile::ReapplyKeyRange(bool keep_position) {
  if (!range_active_ || current_slot_ < 0) return;
  TTreeGuard guard(this);
  int32_t saved = keep_position ? Position() : 0;
  Root()->ClearBrackets();
  // Copies: SeekKey works on the key under work.
  unsigned char low[kKeyBufferSize + 16];
  unsigned char high[kKeyBufferSize + 16];
  std::memcpy(low, range_low_.data(), sizeof low);
  std::memcpy(high, range_high_.data(), sizeof high);
  if (!SeekKey(low, skGreaterOrEqual)) Last();
  Root()->SaveLowBracket();
  if (SeekKey(high, skGreater)) {
    if (!Prior()) First();
  } else {
    Last();
    Prior();
  }
  Root()->SaveHighBracket();
  if (keep_position) SetPosition(saved);
}

void TIndexFile::Resync(bool keep_position) {
  if (!IsShared() || current_slot_ < 0) return;
  TTreeGuard guard(this);
  TIndexPage* leaf = LeafPage();
  TPageMarker marker = leaf->Marker();
  int32_t recno = 0;
  if (keep_position && marker == pmEntry) {
    std::memcpy(scratch_key_.data(), leaf->KeyOfCurrent(),
                static_cast<size_t>(KeyLength()));
    recno = leaf->RecordOfCurrent();
  }
  ReloadRoot();
  ReapplyKeyRange(false);
  if (!keep_position) return;
  if (marker == pmBeforeFirst) {
    First();
  } else if (marker == pmAfterLast) {
    Last();
  } else {
    unsigned char key[kKeyBufferSize + 16];
    std::memcpy(key, scratch_key_.data(), sizeof key);
    int c = LocateEntry(recno, key);
    if (c != 0 || CurrentRecord() != recno) GoToRecord(recno);
  }
}

}  // namespace idx
