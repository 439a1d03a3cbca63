/*
 * Each TIndexPage object is one level of a tag's current B-tree path. It holds its page's bytes in
 * its own buffer, owns the object of the level below and points to the one above. Loading a page
 * writes the previously held page if it was modified, reads and checks the new one, and creates
 * the lower level when the page is inner. Range brackets are saved per level and turned into low
 * and high bounds for whichever page is loaded. The TMdxPage and TNdxPage subclasses supply the
 * two on-disk entry layouts, and TIndexTag reads and writes fields of a tag table entry in place.
 */
#include "index/dbf_idxpage.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "index/dbf_idxfile.h"
#include "index/dbf_idxstr.h"
#include "pager/dbf_common.h"
#include "platform/sysutils.h"

namespace idx {
namespace {

using pager::GetLE32;
using pager::PutLE32;

// Deepest tree a file may have. A sound tree of 2^31 records with at least
// two entries per page stays far below; a deeper one loops between pages.
constexpr int kMaxDepth = 32;

// Spare bytes behind a page buffer, so the entry after a full page's last
// one stays addressable while entries move.
constexpr int kBufferSlack = 128;

}  // namespace

// The buffer is zero-filled and the slack bytes sit past the page end, so one entry beyond the
// last stays addressable.
TIndexPage::TIndexPage(TIndexFile* file, const TTagGeometry* geometry)
    : buffer_(file->FilePageSize() + kBufferSlack, 0),
      geometry_(geometry),
      file_(file) {}

TIndexPage::~TIndexPage() {
  // Free the levels below first: they write their own pages.
  lower_.reset();
  WritePage();
}

void TIndexPage::WritePage() {
  // Unmodified pages are skipped, and so are levels without a real page number: -1 after Clear, or
  // 0.
  if (!modified_ || page_no_ <= 0) return;
  file_->WritePageBytes(page_no_, buffer_.data());
  modified_ = false;
}

void TIndexPage::Clear() {
  // Unlinking the lower levels and writing the held page must come before the buffer is zeroed, or
  // unwritten changes would be lost.
  lower_.reset();
  inner_ = false;
  WritePage();
  std::fill(buffer_.begin(), buffer_.end(), 0);
  page_no_ = -1;
  entry_no_ = -1;
  marker_ = pmBeforeFirst;
  modified_ = false;
  ClearBrackets();
}

void TIndexPage::LoadPage(int32_t page) {
  // WritePage uses page_no_, so the old page must be written before page_no_ is replaced.
  WritePage();
  page_no_ = page;
  file_->ReadPage(page, buffer_.data());
  modified_ = false;
  CheckLoaded();
  inner_ = IsInner();
  if (inner_) EnsureLowerLevel();
  UpdateBounds();
  entry_no_ = INT_MIN / 2;  // nothing current: the next SetCurrent acts
  marker_ = pmBeforeFirst;
  // Only a leaf is positioned here; inner levels stay before-first until a walk moves them.
  if (!IsInnerLevel()) SetCurrent(low_bound_);
}

// Entry counts come from disk: refuse any the page cannot hold, so that no
// entry address leaves the buffer.
void TIndexPage::CheckLoaded() {
  int n = EntryCount();
  int max = geometry_->max_keys;
  bool inner = IsInner();
  // An inner page needs n + 1 links, so it may hold one key fewer. For example, with max 10 a leaf
  // may hold 10 keys but an inner page only 9.
  if (n < 0 || n > max || (inner && n >= max)) {
    file_->Corrupt(platform::FormatText(
        kStrBadEntryCount,
        {platform::IntToStr(page_no_), platform::IntToStr(n)}));
  }
}

void TIndexPage::EnsureLowerLevel() {
  if (lower_ != nullptr) return;
  // The root has depth 0, so a level that would sit at depth 32 is refused.
  if (Depth() + 1 >= kMaxDepth) {
    file_->Corrupt(
        platform::FormatText(kStrTreeTooDeep, {platform::IntToStr(kMaxDepth)}));
  }
  lower_ = NewPage();
  lower_->upper_ = this;
}

void TIndexPage::AdoptLower(std::unique_ptr<TIndexPage> lower) {
  lower_ = std::move(lower);
  // Passing null turns this level into a leaf.
  inner_ = lower_ != nullptr;
  if (lower_ != nullptr) lower_->upper_ = this;
}

TIndexPage* TIndexPage::Leaf() {
  TIndexPage* page = this;
  while (page->Lower() != nullptr) page = page->Lower();
  return page;
}

int64_t TIndexPage::Weight() const {
  if (Lower() == nullptr) return 1;
  // Weight multiplies max_keys once per level below. For example, with max_keys 50 and three
  // levels, the root weighs 2500. It is capped at INT32_MAX, and std::max keeps it at least 1.
  int64_t weight = Lower()->Weight() * std::max(1, geometry_->max_keys);
  return std::min<int64_t>(weight, INT32_MAX);
}

int TIndexPage::Depth() const {
  int depth = 0;
  for (const TIndexPage* p = upper_; p != nullptr; p = p->upper_) ++depth;
  return depth;
}

void TIndexPage::LockPage() {
  // Nested locks only raise the count; the file region is locked on the first one.
  if (lock_count_++ == 0) file_->LockPageRegion(page_no_);
}

void TIndexPage::WriteAndUnlockPage() {
  // An unlock without a matching lock is ignored.
  if (lock_count_ <= 0) return;
  if (--lock_count_ > 0) return;
  if (file_->SharedWrites()) WritePage();
  file_->UnlockPageRegion(page_no_);
}

void TIndexPage::MoveEntries(int from, int to, int count) {
  if (count <= 0) return;
  // memmove is used because shifting entries within one page moves overlapping ranges.
  std::memmove(EntryAt(to), EntryAt(from),
               static_cast<size_t>(count) * geometry_->key_rec_len);
}

// ---- Bounds
// ----------------------------------------------------------------------

void TIndexPage::UpdateBounds() {
  // A bracket counts only while its own page is loaded, and page 0 means no bracket. For example,
  // a low bracket at page 7, index 3, gives a low bound of 3 on page 7 and 0 on any other page.
  low_bound_ = (low_page_ != 0 && page_no_ == low_page_) ? low_index_ : 0;
  high_bound_ =
      (high_page_ != 0 && page_no_ == high_page_) ? high_index_ : LastIndex();
  // This clamps a saved index that now exceeds the entries on the page.
  high_bound_ = std::min(high_bound_, LastIndex());
}

void TIndexPage::ClearBrackets() {
  low_page_ = high_page_ = 0;
  low_index_ = high_index_ = 0;
  UpdateBounds();
  // This walks lower_ rather than Lower(), so kept deeper objects that the current path does not
  // reach are cleared too.
  if (lower_ != nullptr) lower_->ClearBrackets();
}

void TIndexPage::SaveLowBracket() {
  // Each level on the path records its own current entry and page.
  low_index_ = entry_no_;
  low_page_ = page_no_;
  UpdateBounds();
  if (Lower() != nullptr) Lower()->SaveLowBracket();
}

void TIndexPage::SaveHighBracket() {
  high_index_ = entry_no_;
  high_page_ = page_no_;
  UpdateBounds();
  if (Lower() != nullptr) Lower()->SaveHighBracket();
}

void TIndexPage::BackupBrackets() {
  low_page_backup_ = low_page_;
  low_index_backup_ = low_index_;
  high_page_backup_ = high_page_;
  high_index_backup_ = high_index_;
  if (lower_ != nullptr) lower_->BackupBrackets();
}

void TIndexPage::RestoreBrackets() {
  low_page_ = low_page_backup_;
  low_index_ = low_index_backup_;
  high_page_ = high_page_backup_;
  high_index_ = high_index_backup_;
  UpdateBounds();
  if (lower_ != nullptr) lower_->RestoreBrackets();
}

// ---- Production index pages
// ------------------------------------------------------------

TMdxPage::TMdxPage(TIndexFile* file, const TTagGeometry* geometry)
    : TIndexPage(file, geometry) {}

unsigned char* TMdxPage::EntryAt(int i) {
  // Entries start after the count word and the unused word.
  return buffer_.data() + 8 + static_cast<size_t>(i) * geometry_->key_rec_len;
}

// Only the low 16 bits are read, so the count is never negative and at most 65535.
int TMdxPage::EntryCount() const { return buffer_[0] | (buffer_[1] << 8); }

int32_t TMdxPage::ChildAt(int i) const {
  // The index may equal max_keys (the link after a full set of keys), which lands in the slack
  // bytes.
  if (i < 0 || i > geometry_->max_keys) return 0;
  return static_cast<int32_t>(GetLE32(
      buffer_.data() + 8 + static_cast<size_t>(i) * geometry_->key_rec_len));
}

bool TMdxPage::IsInner() const {
  int n = EntryCount();
  // A page holding the maximum number of keys is always treated as a leaf.
  return n < geometry_->max_keys && ChildAt(n) != 0;
}

void TMdxPage::SetEntryCount(int n) {
  // The count is written as 32 bits, clearing bytes 2 and 3; a negative count is stored as 0.
  PutLE32(buffer_.data(), static_cast<uint32_t>(std::max(n, 0)));
}

void TMdxPage::SetLinksAt(int i, int32_t rec, int32_t page) {
  // Each entry has a single number: the child on an inner level, the record on a leaf.
  PutLE32(EntryAt(i), static_cast<uint32_t>(IsInnerLevel() ? page : rec));
}

std::unique_ptr<TIndexPage> TMdxPage::NewPage() const {
  return std::make_unique<TMdxPage>(File(), geometry_);
}

// ---- Single index pages
// -------------------------------------------------------------------

TNdxPage::TNdxPage(TIndexFile* file, const TTagGeometry* geometry)
    : TIndexPage(file, geometry) {}

unsigned char* TNdxPage::EntryAt(int i) {
  return buffer_.data() + 4 + static_cast<size_t>(i) * geometry_->key_rec_len;
}

int TNdxPage::EntryCount() const {
  uint32_t n = GetLE32(buffer_.data());
  // A huge count comes back as -1, so CheckLoaded rejects it.
  return n > INT_MAX / 2 ? -1 : static_cast<int>(n);
}

int32_t TNdxPage::ChildAt(int i) const {
  if (i < 0 || i > geometry_->max_keys) return 0;
  return static_cast<int32_t>(GetLE32(
      buffer_.data() + 4 + static_cast<size_t>(i) * geometry_->key_rec_len));
}

int32_t TNdxPage::RecordAt(int i) const {
  if (i < 0 || i > geometry_->max_keys) return 0;
  // The record number follows the 4-byte child link.
  return static_cast<int32_t>(GetLE32(
      buffer_.data() + 8 + static_cast<size_t>(i) * geometry_->key_rec_len));
}

bool TNdxPage::IsInner() const { return ChildAt(0) != 0; }

void TNdxPage::SetEntryCount(int n) {
  PutLE32(buffer_.data(), static_cast<uint32_t>(std::max(n, 0)));
}

void TNdxPage::SetLinksAt(int i, int32_t rec, int32_t page) {
  PutLE32(EntryAt(i), static_cast<uint32_t>(page));
  PutLE32(EntryAt(i) + 4, static_cast<uint32_t>(rec));
}

std::unique_ptr<TIndexPage> TNdxPage::NewPage() const {
  return std::make_unique<TNdxPage>(File(), geometry_);
}

// ---- Tag table entries
// ---------------------------------------------------------------------

int32_t TIndexTag::HeaderPage() const {
  return static_cast<int32_t>(GetLE32(entry_));
}

void TIndexTag::SetHeaderPage(int32_t page) {
  PutLE32(entry_, static_cast<uint32_t>(page));
}

std::string TIndexTag::Name() const {
  const char* name = reinterpret_cast<const char*>(entry_ + NameOffset());
  // The name ends at the first NUL or at the end of the field.
  return std::string(name, strnlen(name, NameSize()));
}

void TIndexTag::SetName(const std::string& name) {
  std::memset(entry_ + NameOffset(), 0, NameSize());
  // At most NameSize - 1 bytes are copied, so a longer name is cut short and a terminating NUL
  // always remains.
  std::memcpy(entry_ + NameOffset(), name.data(),
              std::min<size_t>(name.size(), NameSize() - 1));
}

}  // namespace idx
