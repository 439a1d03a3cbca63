// B-tree pages of the index files, and the accessors of tag table entries.
//
// Page layout, production index (.mdx; 1024 bytes, page numbers count
// 512-byte blocks):
// | Offset | Size | Meaning                                                 |
// |--------|------|---------------------------------------------------------|
// | 0      | 4    | number of keys n (written as 32 bits, read as 16)       |
// | 4      | 4    | unused, zero in pages written here                      |
// | 8      | krl  | entries: 4-byte number, then the key; krl = key record  |
// |        |      | length (key length + 4 rounded up to a multiple of 4)   |
// The number is a record number (from 1) in a leaf, a child page in an inner
// page. An inner page has n keys and n + 1 links: entry i (i < n) links to a
// child and carries that child's highest key; entry n links to the rightmost
// child (its key field holds that child's highest key too). A leaf with
// n below the maximum has 0 in entry n's number. A page is inner exactly
// when n < maximum keys and entry n's number is not 0.
//
// Page layout, single index (.ndx; 512 bytes):
// | 0      | 4    | number of keys n                                        |
// | 4      | krl  | entries: 4-byte child page, 4-byte record number, key   |
// Leaf entries have child 0, inner entries record 0; the same n + 1
// arrangement holds; a page is inner exactly when entry 0's child is not 0.
//
// Numbers are little-endian. Bytes from disk are checked before use: an
// entry count above what the page can hold, or a link outside the file,
// raises EDbfError with kStrIndexCorrupt instead of reading past a buffer.
#ifndef INDEX_DBF_IDXPAGE_H_
#define INDEX_DBF_IDXPAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace idx {

class TIndexFile;

// Sizes of one tag's entries, decoded from its tag header.
struct TTagGeometry {
  int key_length = 0;
  int key_rec_len = 0;  // bytes per entry
  int max_keys = 0;     // entries in a leaf; an inner page holds one less
};

// What the current entry of a level is.
enum TPageMarker : std::uint8_t { pmEntry, pmBeforeFirst, pmAfterLast };

// How a descent treats keys equal to the one searched.
enum TDescendMode : std::uint8_t {
  dmAfterEqual,  // after every equal key (inserting into a plain tag)
  dmFirstEqual,  // on the first equal key
  dmRecord,      // on the equal key that carries the record number
};

// One level of the current path of a tag. The root object owns the object
// of the level below, down to the leaf. Invariants:
//  1. a page object is never given another page, nor freed, while locked;
//  2. every LockPage is matched by exactly one WriteAndUnlockPage;
//  3. an entry is inserted only into a page with room for it;
//  4. the weight of every level is at least 1.
class TIndexPage {
 public:
  TIndexPage(TIndexFile* file, const TTagGeometry* geometry);
  virtual ~TIndexPage();
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;

  // ---- Format-specific operations ----
  virtual unsigned char* EntryAt(int i) = 0;
  virtual int EntryCount() const = 0;
  virtual unsigned char* KeyAt(int i) = 0;
  virtual int32_t ChildAt(int i) const = 0;
  virtual int32_t RecordAt(int i) const = 0;
  virtual bool IsInner() const = 0;
  virtual void SetEntryCount(int n) = 0;
  // Stores the links of entry i: the child for an inner page, else the
  // record (production index); both (single index).
  virtual void SetLinksAt(int i, int32_t rec, int32_t page) = 0;
  virtual std::unique_ptr<TIndexPage> NewPage() const = 0;

  void BumpEntryCount() { SetEntryCount(EntryCount() + 1); }
  int32_t ChildPage() const { return ChildAt(entry_no_); }
  int32_t RecordOfCurrent() const { return RecordAt(entry_no_); }
  unsigned char* KeyOfCurrent() { return KeyAt(entry_no_); }
  void SetCurrentLinks(int32_t rec, int32_t page) {
    SetLinksAt(entry_no_, rec, page);
  }

  // ---- Loading and writing ----
  // Gives this level page `page` (writing the page it held when modified)
  // and reads it; a leaf then stands on its first entry within bounds.
  void LoadPage(int32_t page);
  // Zero page, no lower levels, no page number, no bounds.
  void Clear();
  void WritePage();
  void LockPage();
  // Ends one hold of LockPage; the last one, when writes are shared, writes
  // the page before its lock goes (a page reaches the file before another
  // handle may read it), then unlocks it.
  void WriteAndUnlockPage();
  void SetModified() { modified_ = true; }

  // ---- Walking (see dbf_idxsearch.cpp) ----
  void SetCurrent(int i);
  // First / last entry within bounds of this level and below; false when
  // this subtree holds no entry within bounds.
  bool GoFirst();
  bool GoLast();
  // Next / previous leaf entry; false at the end (markers then set).
  bool StepForward();
  bool StepBack();
  // Binary search of the key under work; see dbf_idxsearch.cpp.
  int FindNearest(TDescendMode mode);
  // Sets this level and those below to `marker` without moving pages.
  void SetMarkerDeep(TPageMarker marker);

  // ---- Bounds ----
  void UpdateBounds();
  void ClearBrackets();
  void SaveLowBracket();
  void SaveHighBracket();
  void BackupBrackets();
  void RestoreBrackets();
  int LastIndex() const {
    return IsInnerLevel() ? EntryCount() : EntryCount() - 1;
  }

  // ---- Path ----
  // The level below, while the page loaded here is an inner page. Objects
  // of deeper levels are kept (never freed while the path is in use) and
  // simply not reached when a shallower page is loaded.
  TIndexPage* Lower() const { return inner_ ? lower_.get() : nullptr; }
  TIndexPage* Upper() const { return upper_; }
  TIndexPage* Leaf();
  bool IsInnerLevel() const { return inner_; }
  int64_t Weight() const;
  int Depth() const;  // 0 for the root

  int32_t PageNo() const { return page_no_; }
  int EntryNo() const { return entry_no_; }
  TPageMarker Marker() const { return marker_; }
  int LowBound() const { return low_bound_; }
  int HighBound() const { return high_bound_; }
  const TTagGeometry& Geometry() const { return *geometry_; }
  unsigned char* Buffer() { return buffer_.data(); }
  TIndexFile* File() const { return file_; }

  // Used by maintenance (dbf_idxmaint.cpp).
  void InsertEntry(int32_t rec, const unsigned char* key, int32_t child);
  void SetEntry(int32_t rec, const unsigned char* key, int32_t child);
  void DeleteEntry();
  // Gives this page's entry in the level above `key`, the key of its last
  // entry, unless the entry holds it already (appends at the end of a tag
  // mostly leave it as it was: nothing is locked or written then).
  void PassLastKeyUp(const unsigned char* key);
  void Split();
  void AdoptLower(std::unique_ptr<TIndexPage> lower);
  void SetUpper(TIndexPage* upper) { upper_ = upper; }
  void SetEntryNo(int i) {
    entry_no_ = i;
    marker_ = pmEntry;
  }
  void SetInner(bool inner) { inner_ = inner; }
  void SetPageNo(int32_t page) { page_no_ = page; }

 protected:
  std::vector<unsigned char> buffer_;
  const TTagGeometry* geometry_;

 private:
  void CheckLoaded();
  void EnsureLowerLevel();
  void MoveEntries(int from, int to, int count);

  TIndexFile* file_;
  std::unique_ptr<TIndexPage> lower_;
  TIndexPage* upper_ = nullptr;
  int entry_no_ = -1;
  TPageMarker marker_ = pmBeforeFirst;
  int lock_count_ = 0;
  bool modified_ = false;
  bool inner_ = false;
  int32_t page_no_ = -1;
  // Range brackets (see dbf_idxsearch.cpp): saved index and page of the low
  // and high bracket, their backups while a range is put aside, and the
  // bounds they give the page now loaded.
  int low_index_ = 0;
  int32_t low_page_ = 0;
  int32_t low_page_backup_ = 0;
  int low_index_backup_ = 0;
  int high_index_ = 0;
  int32_t high_page_ = 0;
  int32_t high_page_backup_ = 0;
  int high_index_backup_ = 0;
  int low_bound_ = 0;
  int high_bound_ = -1;

  friend class TIndexFile;
};

class TMdxPage : public TIndexPage {
 public:
  TMdxPage(TIndexFile* file, const TTagGeometry* geometry);
  unsigned char* EntryAt(int i) override;
  int EntryCount() const override;
  unsigned char* KeyAt(int i) override { return EntryAt(i) + 4; }
  int32_t ChildAt(int i) const override;
  int32_t RecordAt(int i) const override { return ChildAt(i); }
  bool IsInner() const override;
  void SetEntryCount(int n) override;
  void SetLinksAt(int i, int32_t rec, int32_t page) override;
  std::unique_ptr<TIndexPage> NewPage() const override;
};

class TNdxPage : public TIndexPage {
 public:
  TNdxPage(TIndexFile* file, const TTagGeometry* geometry);
  unsigned char* EntryAt(int i) override;
  int EntryCount() const override;
  unsigned char* KeyAt(int i) override { return EntryAt(i) + 8; }
  int32_t ChildAt(int i) const override;
  int32_t RecordAt(int i) const override;
  bool IsInner() const override;
  void SetEntryCount(int n) override;
  void SetLinksAt(int i, int32_t rec, int32_t page) override;
  std::unique_ptr<TIndexPage> NewPage() const override;
};

// Accessor over one tag table entry inside the production index header.
//
// dBase IV layout (32 bytes):
// | 0  | 4  | page number of the tag header                             |
// | 4  | 11 | tag name, NUL-terminated, at most 10 characters           |
// | 15 | 1  | key format: 0x10, 0x00 for an expression tag              |
// | 16 | 3  | 0                                                         |
// | 19 | 1  | 2                                                         |
// | 20 | 1  | key type 'C' or 'N'                                       |
// dBase 7 layout: header page at 0, name at 4 (33 bytes, at most 32
// characters), the six bytes of 15..20 at 37..42.
class TIndexTag {
 public:
  virtual ~TIndexTag() = default;
  void SetEntry(unsigned char* entry) { entry_ = entry; }
  int32_t HeaderPage() const;
  void SetHeaderPage(int32_t page);
  std::string Name() const;
  void SetName(const std::string& name);
  // Bytes 15..20 (dBase 7: 37..42), numbered 0..5: these are their numbers.
  static constexpr int kKeyFormat = 0;
  static constexpr int kTwo = 4;
  static constexpr int kKeyType = 5;
  static constexpr unsigned char kFormatField = 0x10;
  static constexpr unsigned char kFormatExpression = 0x00;
  unsigned char Byte(int i) const {
    return entry_[NameOffset() + NameSize() + i];
  }
  void SetByte(int i, unsigned char v) {
    entry_[NameOffset() + NameSize() + i] = v;
  }

 protected:
  static int NameOffset() { return 4; }
  virtual int NameSize() const = 0;  // bytes of the name field

 private:
  unsigned char* entry_ = nullptr;
};

class TMdx4Tag : public TIndexTag {
 protected:
  int NameSize() const override { return 11; }
};

class TMdx7Tag : public TIndexTag {
 protected:
  int NameSize() const override { return 33; }
};

}  // namespace idx

#endif  // INDEX_DBF_IDXPAGE_H_
