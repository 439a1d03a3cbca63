// Crash recovery of index files: the change mark and the rebuild of every
// tag from the table (the protocol is described in dbf_idxfile.h).
//
// Why a rebuild and not a repair in place: a writer killed half-way may
// have left a split with its new page written and its parent not, a new
// root named in the tag header but never written, or keys of a record it
// never wrote. Refilling the tags from the records mends all of these the
// same way, and pages are never reused, so the old trees stay intact for
// cursors of other processes until they resynchronise.
#include <algorithm>
#include <cstring>
#include <utility>

#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "platform/sysutils.h"

namespace idx {

void TIndexFile::WriteChangeMark(bool set) {
  // Setting writes the mark alone; clearing also counts the change, in the
  // same write.
  constexpr int kCount = kChangeCountOffset - kChangeMarkOffset;
  unsigned char bytes[kCount + 4] = {0, 0, 0, 0, 0, 0, 0, 0};
  int length = kCount;
  if (set) {
    std::memcpy(bytes, kChangeMark, sizeof kChangeMark);
  } else {
    pager::PutLE32(bytes + kCount, NextChangeCount());
    length = kCount + 4;
  }
  // The header buffer is written whole by other header changes: it must
  // say what the disk says.
  if (HeaderSize() >= kChangeMarkOffset + length) {
    std::memcpy(Header() + kChangeMarkOffset, bytes,
                static_cast<size_t>(length));
  }
  // Durable: exclusive, the change mark is pushed; shared, the pending mark
  // is, when it is not on the disk yet (the header comment says why).
  const bool pending = set && durable_ && IsShared() && !pending_on_disk_;
  const bool push = set && durable_ && (pending || !IsShared());
  if ((pending && !WritePendingMark(true)) ||
      WriteBytes(kChangeMarkOffset, bytes, length) != length ||
      (push && !SyncToDisk())) {
    // A change without its mark would not be mended after a crash: it
    // fails. A mark that cannot be cleared only costs a rebuild later,
    // and the change itself is stored: no error for it.
    if (set) SetWriteError();
    return;
  }
  mark_on_disk_ = set;
  if (!set) ChangeCounted(pager::GetLE32(bytes + kCount));
}

bool TIndexFile::WritePendingMark(bool set) {
  unsigned char bytes[sizeof kPendingMark] = {0, 0, 0, 0};
  if (set) std::memcpy(bytes, kPendingMark, sizeof bytes);
  if (HeaderSize() >= kPendingMarkOffset + static_cast<int>(sizeof bytes)) {
    std::memcpy(Header() + kPendingMarkOffset, bytes, sizeof bytes);
  }
  if (WriteBytes(kPendingMarkOffset, bytes, sizeof bytes) !=
      static_cast<int64_t>(sizeof bytes)) {
    return false;
  }
  pending_on_disk_ = set;
  return true;
}

bool TIndexFile::ChangeMarked() {
  unsigned char bytes[sizeof kChangeMark];
  return ReadBytes(kChangeMarkOffset, bytes, sizeof bytes, false) ==
             static_cast<int64_t>(sizeof bytes) &&
         std::memcmp(bytes, kChangeMark, sizeof bytes) == 0;
}

bool TIndexFile::PendingMarked() {
  unsigned char bytes[sizeof kPendingMark];
  return ReadBytes(kPendingMarkOffset, bytes, sizeof bytes, false) ==
             static_cast<int64_t>(sizeof bytes) &&
         std::memcmp(bytes, kPendingMark, sizeof bytes) == 0;
}

void TIndexFile::JoinWriters() {
  if (present_ || !IsShared() || !Markable(Mode())) return;
  // Held as a read lock until the file closes.
  TryLockRegion(kWriterPresenceOffset, 1, false);
  present_ = true;
}

bool TIndexFile::PendingLeftBehind(bool pending) {
  if (!pending || present_ || !Markable(Mode())) return false;
  if (!IsShared()) return true;
  // A write lock granted: nobody holds a presence lock. It goes at once;
  // the caller holds the tree lock, under which writers join.
  if (TryLockRegion(kWriterPresenceOffset, 1, true) != platform::lrGranted) {
    return false;
  }
  UnlockRegion(kWriterPresenceOffset, 1);
  return true;
}

TSettleResult TIndexFile::Settle(bool wait) {
  if (!opened_ || !Markable(Mode())) return WriteError() ? srFailed : srSettled;
  TTreeGuard guard(this, wait);
  if (guard.Busy()) return srBusy;
  Flush();
  // A mark a power cut left stays until the tags are rebuilt. The mark
  // covers every handle's writes: clearing it pushes them all, not only
  // this one's.
  const bool clear = pending_on_disk_ && !pending_stale_ && change_depth_ == 0;
  bool ok = !WriteError() && table_->PushToDisk(clear) && SyncToDisk(clear);
  if (ok && clear) {
    ok = WritePendingMark(false);
    // Not a change of the trees: pages other handles keep stay good.
    counted_writes_ = WritesMade();
  }
  return ok ? srSettled : srFailed;
}

std::uint32_t TIndexFile::NextChangeCount() {
  if (!count_known_) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    ReadBytes(kChangeCountOffset, bytes, sizeof bytes, false);
    change_count_ = pager::GetLE32(bytes);
  }
  return change_count_ + 1;
}

void TIndexFile::ChangeCounted(std::uint32_t count) {
  counted_writes_ = WritesMade();
  if (!tree_locked_) {
    // Exclusive, or no lock to vouch for what others write: nothing kept.
    page_cache_.Invalidate();
    return;
  }
  change_count_ = count;
  count_known_ = true;
  // Under the lock nobody else wrote, and every page this handle wrote is
  // kept as written (or dropped): what is kept belongs to the new count.
  if (cache_in_use_) {
    page_cache_.Recount(count);
  } else {
    page_cache_.Reset(count, FilePageSize());
    cache_in_use_ = true;
  }
}

// Marks are kept only where a crash can leave something behind: files on
// disk that this handle may write.
bool TIndexFile::Markable(pager::TPagedFileMode mode) {
  return mode != pager::pfReadOnly && mode != pager::pfMemoryCreate &&
         mode != pager::pfMemoryOpen && mode != pager::pfNone;
}

void TIndexFile::TreeLockTaken(bool locked) {
  tree_locked_ = locked && opened_ && Markable(Mode());
  cache_in_use_ = false;
  count_known_ = false;
  counted_writes_ = WritesMade();
  if (!tree_locked_) return;
  constexpr int kCount = kChangeCountOffset - kChangeMarkOffset;
  constexpr int kPending = kPendingMarkOffset - kChangeMarkOffset;
  unsigned char area[kPending + sizeof kPendingMark];
  if (ReadBytes(kChangeMarkOffset, area, sizeof area, false) !=
      static_cast<int64_t>(sizeof area)) {
    tree_locked_ = false;
    others_wrote_ = true;
    return;
  }
  change_count_ = pager::GetLE32(area + kCount);
  count_known_ = true;
  // Unless the count is the one this handle left, someone else wrote.
  others_wrote_ = others_wrote_ || !page_cache_.Holds(change_count_);
  pending_on_disk_ =
      std::memcmp(area + kPending, kPendingMark, sizeof kPendingMark) == 0;
  if (PendingLeftBehind(pending_on_disk_)) pending_stale_ = true;
  if (std::memcmp(area, kChangeMark, sizeof kChangeMark) != 0 &&
      !pending_stale_) {
    if (!page_cache_.Holds(change_count_)) {
      page_cache_.Reset(change_count_, FilePageSize());
    }
    cache_in_use_ = true;
    JoinWriters();
    return;
  }
  page_cache_.Invalidate();
  RecoverIfMarked();
  if (!pending_stale_) JoinWriters();
}

void TIndexFile::TreeLockReleasing() {
  if (tree_locked_ && WritesMade() != counted_writes_) {
    // Written outside a change (or a change that failed): other holders
    // must not go on using pages they kept.
    unsigned char bytes[4];
    pager::PutLE32(bytes, NextChangeCount());
    if (HeaderSize() >= kChangeCountOffset + 4) {
      std::memcpy(Header() + kChangeCountOffset, bytes, sizeof bytes);
    }
    if (WriteBytes(kChangeCountOffset, bytes, sizeof bytes) ==
        static_cast<int64_t>(sizeof bytes)) {
      ChangeCounted(pager::GetLE32(bytes));
    }
  }
  tree_locked_ = false;
  cache_in_use_ = false;
  count_known_ = false;
}

void TIndexFile::BeginChange() {
  if (change_depth_++ == 0) change_clean_ = true;
  if (!Markable(Mode()) || mark_on_disk_) return;
  WriteChangeMark(true);
}

void TIndexFile::EndChange(bool clean) {
  if (!clean) change_clean_ = false;
  if (change_depth_ == 0 || --change_depth_ > 0) return;
  space_reserved_ = false;
  if (WriteError()) change_clean_ = false;
  if (!change_clean_) change_left_ = true;
  // Shared: every page is on disk once its last lock went; Flush writes
  // what remains and clears the mark. Exclusive: pages wait for the next
  // Flush, and so does the mark.
  if (IsShared() && change_clean_) Flush();
}

// Called with the mark found on disk under a new hold of the tree lock.
void TIndexFile::RecoverIfMarked() {
  if (recovering_ || change_depth_ > 0 || !opened_ || !keys_maintained_ ||
      !Markable(Mode())) {
    return;
  }
  // A writer died: records it was writing are made whole before the tags
  // are built from them.
  table_->ReplayJournals();
  try {
    RebuildTags();
  } catch (const pager::EDbfWriteError&) {
    // No room for the new trees (a full disk): the mark stays, the next
    // holder of the tree lock tries again, and meanwhile the trees are read
    // as they lie on disk. The operation that met the mark goes on.
    ClearWriteError();
    change_left_ = true;
    page_cache_.Invalidate();
    LoadTags(true);
  }
}

// The tags loaded at open must still be what the header names: a file
// overwritten under the program is reported, not rebuilt into.
void TIndexFile::CheckTagsForRebuild() {
  ReadHeader();
  int count = format_ == ifNdx ? 1 : TagCount();
  int in_header = pager::GetLE16(Header() + mdx_header::kTagCount);
  if (format_ != ifNdx && in_header > MaxTagsInHeader()) count = -1;
  for (int slot = 0; slot < count; ++slot) {
    const TTagSlot& s = slots_[slot];
    int32_t page =
        format_ == ifNdx ? 0 : TagEntry(*scratch_tag_, slot).HeaderPage();
    if (s.root == nullptr || s.compiler == nullptr || page < 0 ||
        PageOffset(page) >= StreamSize()) {
      count = -1;
    }
  }
  if (count < 0) {
    Corrupt(
        platform::FormatText(kStrBadTagCount, {platform::IntToStr(in_header)}));
  }
}

void TIndexFile::RebuildTags() {
  CheckTagsForRebuild();
  recovering_ = true;
  // The mark may be met in the middle of a pass that touches distinct tags
  // only (DropDistinctKeys): the rebuild still fills every tag whole.
  const bool distinct_pass = std::exchange(distinct_pass_, false);
  TTreeGuard guard(this);
  BeginChange();
  int previous = current_slot_;
  try {
    std::vector<unsigned char> record(std::max(table_->RecordSize(), 1));
    int32_t records = table_->RecordCount();
    int count = format_ == ifNdx ? 1 : TagCount();
    for (int slot = 0; slot < count; ++slot) {
      // A tag that cannot compute its keys keeps the tree it has.
      if (!slots_[slot].key_error.empty()) continue;
      UseTagAt(slot);
      if (format_ == ifNdx) current_slot_ = 0;
      StartEmptyTree();
      FillTag(records, [&](int32_t n) -> const unsigned char* {
        if (table_->ReadRecord(n, record.data()) < table_->RecordSize()) {
          return nullptr;
        }
        // A slot a dead appender counted but never wrote holds no record.
        if (pager::IsUnwrittenRecord(record.data(), table_->RecordSize())) {
          return nullptr;
        }
        return record.data();
      });
    }
  } catch (...) {
    UseTagAt(previous);
    if (format_ == ifNdx) current_slot_ = 0;
    EndChange(false);
    recovering_ = false;
    distinct_pass_ = distinct_pass;
    throw;
  }
  UseTagAt(previous);
  if (format_ == ifNdx) current_slot_ = 0;
  if (range_active_) ReapplyKeyRange(false);
  change_left_ = false;
  pending_stale_ = false;
  EndChange(true);
  if (change_depth_ == 0) Flush();
  recovering_ = false;
  distinct_pass_ = distinct_pass;
  ++recoveries_;
}

}  // namespace idx
