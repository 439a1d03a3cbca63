// TIndexFile: a production (.mdx) or single (.ndx) index file of a table.
//
// Production index header (blocks 0 to 3, 2048 bytes; little-endian):
// | Offset | Size | Meaning                                | new file        |
// |--------|------|----------------------------------------|-----------------|
// | 0      | 1    | layout: 3 dBase 7, anything else IV    | 2 (IV) or 3     |
// | 1      | 3    | creation date: year-1900, month, day   | today           |
// | 4      | 16   | table base name, 15 characters, zeros  |                 |
// | 20     | 2    | blocks per page                        | 2               |
// | 22     | 2    | page size                              | 1024            |
// | 24     | 1    | production flag                        | 1               |
// | 25     | 1    | tag table slots                        | 48              |
// | 26     | 1    | tag entry length; table at 512 + this  | 32              |
// | 28     | 2    | number of tags (at most 47)            | 0               |
// | 31     | 1    | language driver id of the table        | the table's     |
// | 32     | 4    | next free block (512-byte blocks used) | 4               |
// | 44     | 3    | date of last update                    | today           |
// | 512    | 32   | tag table preamble: zero but byte 529=1|                 |
// | 544    | 32×47| tag entries (see dbf_idxpage.h)        |                 |
//
// Tag header (a page of its own in a production index; the 512-byte file
// header of a single index):
// | 0   | 4   | root page                                                 |
// | 4   | 4   | allocation counter: single index: next free page; else 4  |
// |     |     | at an empty tree, +2 per page allocated under this tag    |
// | 8   | 1   | options: 0x08 descending, 0x10 character, 0x40 unique,    |
// |     |     | 0x20 (with 0x40) distinct                                 |
// | 9   | 1   | key type 'C' or 'N' (others write 'D', 'F', '+')          |
// | 10  | 2   | single index 0x5800, else 0                               |
// | 12  | 2   | key length (at most 100)                                  |
// | 14  | 2   | maximum keys in a page                                    |
// | 16  | 2   | numeric flag (single: 'N','F','D'; production: 'D')       |
// | 18  | 2   | key record length                                         |
// | 20  | 2   | 2                                                         |
// | 23  | 1   | uniqueness marker: 0x21 distinct, 0x01 unique, else 0     |
// | 24  | 220 | key expression, NUL-terminated                            |
// | 245 | 1   | production index: 1 when the tag has a condition, else 0  |
// | 246 | 1   | 1                                                         |
// | 248 | 8   | zeros                                                     |
// | 762 | 220 | production index: the condition (a logical expression),   |
// |     |     | NUL-terminated, at most 219 characters; zeros without one |
// A tag with a condition holds the keys of those records only for which
// the condition is true (dBase's INDEX ON ... FOR ...). The condition is
// read only when byte 245 is set: other programs leave the rest of the
// page as they please. A single index has no room for one.
// Key record length = key length + links (4 or 8) rounded up to 4; maximum
// keys = (page size - page header) / key record length.
//
// Sharing (the file opened in a shared mode, several processes):
//  1. Every change of a tree, and every cursor move, holds the lock of the
//     page-0 region (the "tree lock") for its whole duration, so writers are
//     serialised and a reader never walks a tree half changed. Pages read
//     under it come from the file, or from the pages this handle read under
//     an earlier hold when the change count (below) has not moved since
//     (dbf_idxcache.h). A program that writes the file without keeping the
//     count must not write it while this one has it open shared.
//  2. A read-only handle takes the tree lock shared: readers never wait
//     for each other, and writers keep out while a reader walks. A page
//     being changed is written when its last page lock goes; page locks
//     reach the file only where no tree lock could be had, since under it
//     nobody else reads or writes a page. Tag headers and the file header
//     are written at once.
//  3. New pages come from the header's next free block, read under the lock.
// In exclusive mode nothing is locked.
//
// Exclusive write-back. A handle with the file to itself (an exclusive mode
// on disk) holds the pages it changes while the change mark is on disk
// (below) instead of writing them: a page changed by a hundred appends is
// written once, at the next Flush (or close), in page order, pages that
// follow each other in one write. Reads of a held page are served from
// memory. Invariants:
//  1. a page is held only while the mark is on disk, so a writer that dies
//     holding pages leaves a marked file, and its tags are rebuilt;
//  2. Flush writes every held page before the file header, and clears the
//     mark only after both (durable: and the pushes) succeeded;
//  3. held pages lie inside the file (pages are handed out from bytes on
//     disk, see ReserveSpace), so writing them never grows it;
//  4. past THeldPages::kMaxBytes they are written early, the mark staying.
//
// Crash recovery. A change of the trees (and, through the table file, an
// append or edit from its first key to its record) runs between
// BeginChange and EndChange. Meanwhile the four bytes at
// kChangeMarkOffset of the file header (a reserved area, zeros in a clean
// file) hold kChangeMark. In shared mode the mark is written when the
// change begins, under the tree lock, and cleared when it ends; in
// exclusive mode it is written with the first change and cleared by the
// Flush that writes the last page. The four bytes after it
// (kChangeCountOffset) count changes: the write that clears the mark also
// stores the count plus one, and a holder of the tree lock that wrote
// anything else (a tag added, say) adds one before it lets the lock go.
// So a mark that a new holder of the tree
// lock (or an opener) finds was left by a writer that died half-way, or
// whose writes failed: its trees may miss pages or hold keys of records
// never written. That holder rebuilds every tag of the file from the
// table's records (RebuildTags) before it goes on; nobody is asked.
// State diagram: clean --BeginChange--> marked --EndChange--> clean;
// marked --(process dies, write fails)--> left --next guard/open-->
// RebuildTags --> clean.
//
// Power cuts. A durable handle (SetDurable) must find, after a power cut,
// every tree that may differ from its table marked. Exclusive, the change
// mark is pushed to the disk with the first change and cleared by the Flush
// that pushes the table and the trees. Shared, a change would cost three
// pushes that way; instead the four bytes at kPendingMarkOffset hold
// kPendingMark while trees written since the last push may not be on the
// disk. A durable change writes the pending mark and pushes it before its
// first page, unless it is there already, and pushes nothing at its end
// (the table pushes the record it posts); the change mark itself then only
// guards against writers that die, and is never pushed.
// Settle (at close, at TDbfFile::FlushToDisk) pushes the table and the
// trees and then clears the pending mark. Who finds the pending mark must
// tell a live writer's mark from one a power cut left: every handle that
// may write the file shared holds a read lock on the byte at
// kWriterPresenceOffset from the moment it found its trees sound until it
// closes. A holder of the tree lock that finds the pending mark and holds
// no presence yet tries a write lock on that byte: granted, no writer of
// the file lives, and the mark is one a power cut (or the last writer's
// death) left, so the tags are rebuilt; refused, some writer has been there
// since before any cut, and the pages its mark covers are in the system's
// cache, whole. An exclusive opener that finds the mark rebuilds.
// State diagram of the pending mark: clear --durable shared change-->
// pending --Settle--> clear; pending --(no writer left)--> found by the
// next writer --RebuildTags--> pending (its own) --Settle--> clear.
// A handle joins (takes its presence lock) only once it found the trees
// sound or rebuilt them; one that cannot rebuild (a full disk, keys it may
// not change) stays out and clears no mark, so the next comer tries.
#ifndef INDEX_DBF_IDXFILE_H_
#define INDEX_DBF_IDXFILE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/dbf_idxcache.h"
#include "index/dbf_idxpage.h"
#include "index/dbf_idxtable.h"
#include "pager/dbf_lang.h"
#include "pager/dbf_pgfile.h"

namespace idx {

// Options of an index tag, as a set of flags.
enum TIndexOption : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = std::uint8_t;

// Offsets in the production index header (the first table above).
namespace mdx_header {
inline constexpr int kLayout = 0;
inline constexpr int kCreated = 1;
inline constexpr int kTableName = 4;
inline constexpr int kTableNameSize = 16;
inline constexpr int kBlocksPerPage = 20;
inline constexpr int kPageSize = 22;
inline constexpr int kProduction = 24;
inline constexpr int kTagSlots = 25;
inline constexpr int kTagEntryLength = 26;
inline constexpr int kTagCount = 28;
inline constexpr int kLanguageDriver = 31;
inline constexpr int kNextFreeBlock = 32;
inline constexpr int kUpdated = 44;
// The tag table: a preamble of one entry's length, then the entries.
inline constexpr int kTagTable = 512;
inline constexpr int kTagTableMark = 529;
// Values of byte kLayout.
inline constexpr unsigned char kLayoutDBase4 = 2;
inline constexpr unsigned char kLayoutDBase7 = 3;
}  // namespace mdx_header

// Offsets in a tag header (the second table above), and its values.
namespace tag_header {
inline constexpr int kRoot = 0;
inline constexpr int kAllocation = 4;
inline constexpr int kOptions = 8;
inline constexpr int kKeyType = 9;
inline constexpr int kSingleMark = 10;
inline constexpr int kKeyLength = 12;
inline constexpr int kMaxKeys = 14;
inline constexpr int kNumeric = 16;
inline constexpr int kKeyRecordLength = 18;
inline constexpr int kTwo = 20;
inline constexpr int kReserved = 22;
inline constexpr int kUniqueMarker = 23;
inline constexpr int kExpression = 24;
inline constexpr int kExpressionSize = 220;
inline constexpr int kHasCondition = 245;
inline constexpr int kOne = 246;
inline constexpr int kTrailer = 248;
inline constexpr int kTrailerSize = 8;
inline constexpr int kCondition = 762;
inline constexpr int kConditionSize = 220;
// Bits of byte kOptions.
inline constexpr unsigned char kDescending = 0x08;
inline constexpr unsigned char kCharacter = 0x10;
inline constexpr unsigned char kDistinct = 0x20;
inline constexpr unsigned char kUnique = 0x40;
// Values of byte kUniqueMarker.
inline constexpr unsigned char kMarkerDistinct = 0x21;
inline constexpr unsigned char kMarkerUnique = 0x01;
// Bytes kSingleMark of a single index.
inline constexpr std::uint16_t kSingleIndexMark = 0x5800;
}  // namespace tag_header

// Where a change in flight is marked in the file header, and the mark.
inline constexpr int kChangeMarkOffset = 500;
inline constexpr unsigned char kChangeMark[4] = {'B', 'U', 'S', 'Y'};
// Where the change count is kept (little-endian, 4 bytes).
inline constexpr int kChangeCountOffset = kChangeMarkOffset + 4;
// Where trees not yet pushed to the disk are marked, and the mark.
inline constexpr int kPendingMarkOffset = kChangeCountOffset + 4;
inline constexpr unsigned char kPendingMark[4] = {'P', 'E', 'N', 'D'};
// The byte whose read locks say which handles may write the file shared,
// beside the byte of the sharing rules, far beyond any page.
inline constexpr int64_t kWriterPresenceOffset = (int64_t{1} << 62) + 1;

// What TIndexFile::Settle did.
enum TSettleResult : std::uint8_t { srSettled, srBusy, srFailed };

// Which tags key maintenance touches.
enum TIndexUpdateMode : std::uint8_t { umAll, umCurrent };

enum TIndexFormat : std::uint8_t { ifNdx, ifMdx4, ifMdx7 };

// Uniqueness of the current tag: umUnique keeps the first record of a key,
// umDistinct refuses a second one (key violation).
enum TUniqueMode : std::uint8_t { umNone, umUnique, umDistinct };

enum TSearchKind : std::uint8_t { skEqual, skGreaterOrEqual, skGreater };

// A tag condition as the key compiler takes it. dBase writes conditions
// with its dotted words (".NOT. DELETED()", ".FALSE."), which the key
// language spells otherwise: outside text literals, and without regard to
// case, .NOT., .AND. and .OR. become NOT, AND and OR, and .T., .TRUE., .Y.
// and .F., .FALSE., .N. become (1 = 1) and (1 = 0). The tag header keeps
// the condition as written.
std::string ConditionForCompiler(std::string_view condition);

// Most tags of a production index (the longest key is kMaxKeyLength).
inline constexpr int kMaxTags = 47;
// Buffers that hold one key of any tag.
inline constexpr int kKeyBufferSize = kMaxKeyLength + 1;

// What DescribeTag reports of a tag.
struct TTagDescription {
  std::string index_file;  // the tag name, trimmed and upper-cased
  std::string sort_field;  // the key expression, trimmed and upper-cased
  std::string condition;   // the tag's condition as stored, trimmed; "" none
  TIndexOptions options = 0;
  bool from_file = false;
};

class TIndexFile : public pager::TPagedFile {
 public:
  // Requires: `table` is not null; it outlives this object.
  explicit TIndexFile(TIndexTable* table);
  ~TIndexFile() override;

  TIndexTable* Table() const { return table_; }
  void SetCodePage(int code_page) { code_page_ = code_page; }
  int CodePage() const { return code_page_; }
  void SetOnLocaleError(pager::TLocaleErrorEvent handler) {
    on_locale_error_ = std::move(handler);
  }

  // ---- Opening and tags (dbf_idxfile.cpp) ----
  // Opens the file and reads its tags; in a create mode writes a new
  // header. A language problem answered with lsNotOpen sets NotOpened()
  // instead of raising. Throws EDbfError kStrIndexCorrupt for a damaged
  // header. A tag whose key expression the key compiler refuses does not
  // stop the others: it opens for reading (its keys walk and list), its
  // message waits in TagKeyError, and the keys of the file are kept no more
  // (WritesRefused).
  void OpenIndex();
  void CloseIndex();
  bool NotOpened() const { return not_opened_; }
  TIndexFormat Format() const { return format_; }
  bool IsProduction() const { return format_ != ifNdx; }

  // Tag names in slot order (a single index lists none).
  void ListTags(std::vector<std::string>& names) const;
  // True when a tag of that name (without regard to case) exists.
  bool FindTag(const std::string& name) const;
  // Slot of a tag name (without regard to case), -1 when absent; a single
  // index answers 0 for any name.
  int TagSlot(const std::string& name) const;
  int TagCount() const;
  std::string TagNameAt(int slot) const;
  // Why the key of the tag in `slot` cannot be computed here ("" when it
  // can): the tag, its expression and the key compiler's message.
  std::string TagKeyError(int slot) const;
  // The first TagKeyError of the file, "" when there is none: while a tag
  // cannot compute its keys no record of the table may change, or that
  // tag would no longer match it.
  std::string WritesRefused() const;
  // Creates a tag (production) or the single index's tree, empty; it
  // becomes current. Requires exclusive access to the table. Throws
  // EDbfError kStrInvalidIndexType, kStrTooManyIndexes, kStrNeedExclusive-
  // Access, and the key compiler's errors. A `condition` other than ""
  // (production only) limits the tag to the records for which it is true;
  // it is refused (EDbfError kStrConditionNotLogical, kStrConditionTooLong,
  // kStrNdxCondition, or the compiler's error) before anything is written.
  void AddTag(const std::string& name, const std::string& expression,
              TIndexOptions options, const std::string& condition = {});
  // Production: removes the tag from the tag table (its pages stay).
  // Single index: closes and deletes the file.
  void RemoveTag(const std::string& name);
  // Production: writes the base name of `table` (15 characters at most)
  // into the header, as an index made for a table under another name
  // needs. Nothing for a single index, whose header names no table.
  void StoreTableName(const std::string& table);
  // The current tag, by name ("" for none).
  std::string CurrentTag() const { return current_name_; }
  int CurrentSlot() const { return current_slot_; }
  // Selects a tag by name, putting a key range aside or restoring it.
  void UseTag(const std::string& name);
  void UseTagAt(int slot);
  void DescribeTag(const std::string& name, TTagDescription& description);
  void StartEmptyTree();
  void WriteNewHeader();
  TIndexUpdateMode UpdateMode() const { return update_mode_; }
  void SetUpdateMode(TIndexUpdateMode mode);

  // ---- Current tag ----
  const TTagGeometry& Geometry() const;
  int KeyLength() const { return Geometry().key_length; }
  char KeyType() const;
  TUniqueMode UniqueMode() const { return unique_mode_; }
  bool Descending() const { return descending_; }
  std::string Expression() const;
  // The current tag's condition as stored ("" when it has none).
  std::string Condition() const;
  // Whether the current tag holds record `recno` (its image `record`) by
  // its condition: true without one, or without a tag. Maintenance and
  // checkers use this one rule.
  bool InCondition(int32_t recno, const unsigned char* record);
  // The current tag's key compiler (null when no tag is current).
  TKeyCompiler* KeyCompiler() const;

  // ---- Keys (dbf_idxkey.cpp) ----
  // Key of the current tag for record `recno`'s image; valid until the next
  // call.
  const unsigned char* RecordKey(int32_t recno, const unsigned char* record);
  // The 12-byte numeric key of a production index. `value` points at an
  // int32 (expr::etInteger), int64 (etLargeInteger) or double (others).
  static void NumericKey(const void* value, int result_type,
                         unsigned char* key);
  // -1, 0, +1 under the current tag's comparison.
  int KeyOrder(const unsigned char* a, const unsigned char* b) const;

  // ---- Maintenance (dbf_idxmaint.cpp) ----
  // InsertKeys and ReplaceKeys answer false when a distinct tag refuses the
  // key (the message waits in RaisePendingKeyViolation); earlier tags of
  // this file are rolled back first. They also answer false, with
  // NoSpace() true and nothing changed, when the disk has no room for the
  // pages the change could need (see ReserveSpace).
  bool InsertKeys(int32_t recno, const unsigned char* record);
  void RemoveKeys(int32_t recno, const unsigned char* record);
  // `reserve` false: the keys go back to what they were before a change of
  // this record that failed; they take no room the change did not free.
  bool ReplaceKeys(int32_t recno, const unsigned char* old_record,
                   const unsigned char* new_record, bool reserve = true);
  void DropDistinctKeys(int32_t recno, const unsigned char* record);
  // The last InsertKeys or ReplaceKeys found no room on the disk.
  bool NoSpace() const { return no_space_; }
  // Gives the current tag, just emptied by StartEmptyTree, the keys of
  // records 1 to `count`; `record_of(n)` answers record n's image, or null
  // where no record is. A tag without uniqueness rules is built at once
  // (keys sorted, pages written full, bottom up); the others take the keys
  // one by one, since their rules pick the records (a key a distinct tag
  // refuses leaves its record out, without an error).
  using TRecordSource = std::function<const unsigned char*(int32_t)>;
  void FillTag(int32_t count, const TRecordSource& record_of);
  // Throws the pending key-violation error (EDbfError) and clears it.
  void RaisePendingKeyViolation();

  // ---- Search, ranges, positions (dbf_idxsearch.cpp) ----
  bool SeekKey(const unsigned char* key, TSearchKind kind);
  int CompareWithCurrent(const unsigned char* key);
  void SetKeyRange(const unsigned char* low, const unsigned char* high);
  void DropKeyRange();
  void ReapplyKeyRange(bool keep_position);
  bool RangeActive() const { return range_active_; }
  int LocateEntry(int32_t recno, const unsigned char* key);
  void Resync(bool keep_position);
  // Walking the current tag (the index cursor's moves).
  int32_t CurrentRecord();
  const unsigned char* CurrentKey();
  bool Next();
  bool Prior();
  void First();  // before the first entry
  void Last();   // after the last entry
  int32_t Position();
  int32_t PositionCount();
  void SetPosition(int32_t position);
  void GoToRecord(int32_t recno);

  // ---- Checking (dbf_idxcheck.cpp) ----
  // Checks every tree of the file: keys in tag order, parent entries that
  // carry their child's highest key, leaves at one depth, no record number
  // past `record_count`, no page outside the file, no page reached twice,
  // no duplicate key in unique and distinct tags. Answers one line per
  // problem ("tag NAME: ..."); empty when all is well. Leaves no tag current
  // that was not current before.
  std::vector<std::string> CheckTrees(int32_t record_count);

  // ---- Crash recovery (dbf_idxrecover.cpp) ----
  // Marks a change of the trees as in flight (see the header comment);
  // nests. In shared mode the caller holds the tree lock (a TTreeGuard)
  // until after EndChange.
  void BeginChange();
  // Ends a change. `clean` false, or a write error of this file, leaves the
  // mark, so the next user rebuilds the tags.
  void EndChange(bool clean = true);
  // True when the file header on disk holds the change mark.
  bool ChangeMarked();
  // True when the file header on disk holds the pending mark.
  bool PendingMarked();
  // Writes what the handle holds, pushes the table's records and the trees
  // to the disk and clears the pending mark (see the header comment). In
  // shared mode it holds the tree lock; without `wait` it does nothing when
  // another handle holds it. srFailed when something could not be written
  // or pushed (the marks then stay).
  TSettleResult Settle(bool wait = true);
  // Durable changes (off by default): after a power cut, which may keep any
  // of the writes not pushed and lose the others, trees that may differ
  // from the table are always found marked (the header comment says how).
  // Shared, a change pushes nothing but the pending mark, at the first
  // change after a Settle (the table pushes its records); exclusive, the
  // change mark stays from the first change to the next Flush, which pays
  // the pushes once.
  void SetDurable(bool value) { durable_ = value; }
  bool Durable() const { return durable_; }
  // Rebuilds every tag from the table's records (records 1 to the table's
  // record count; slots that hold no record are left out) and clears the
  // mark. Needs write access and, in shared mode, the tree lock.
  void RebuildTags();
  // False when this handle may not change the keys (the table's language
  // differs and the user chose to read only, say).
  bool KeysMaintained() const { return keys_maintained_; }
  // How many times this object rebuilt its tags after a mark was found.
  int Recoveries() const { return recoveries_; }

  void Flush() override;
  // Switching between shared and exclusive access re-reads every tag: other
  // processes may have changed the trees while the file was shared.
  void AcquireExclusive() override;
  void ReleaseExclusive() override;

  // Holds the tree lock (see the sharing rules above) for its lifetime when
  // the file is shared; nests. The index cursor wraps each move in one.
  // Without `wait`, a lock another handle holds is not waited for: the
  // guard then holds nothing and says Busy.
  class TTreeGuard {
   public:
    explicit TTreeGuard(TIndexFile* file, bool wait = true);
    ~TTreeGuard();
    TTreeGuard(const TTreeGuard&) = delete;
    TTreeGuard& operator=(const TTreeGuard&) = delete;
    bool Busy() const { return busy_; }

   private:
    void Release();

    TIndexFile* file_;
    bool taken_ = false;
    bool busy_ = false;
  };

  // ---- Used by the page objects ----
  void ReadPage(int32_t page, unsigned char* buffer);
  void WritePageBytes(int32_t page, const unsigned char* buffer);
  void LockPageRegion(int32_t page);
  void UnlockPageRegion(int32_t page);
  // The next free page, counted in the header once it lies on disk. Throws
  // EDbfWriteError kStrIndexDiskFull when the file cannot grow to hold it.
  int32_t NewPageNumber();
  void PlantNewRoot();
  // Releases the tag header lock PlantNewRoot took (end of the split).
  void EndRootChange();
  bool SharedWrites() const { return IsShared(); }
  unsigned char* WorkKey() { return work_key_.data(); }
  int32_t WorkRecord() const { return work_recno_; }
  // Raises kStrIndexCorrupt with `detail`.
  [[noreturn]] void Corrupt(const std::string& detail) const;
  // Walk guard. A walk in one direction from a fresh start (a descent, First,
  // Last, SetPosition, a change of direction) loads every page of a sound
  // tree at most once; pages that several entries link to would make it load
  // them again and again, exponentially often with the depth. Every child
  // page a walk or descent loads is counted, and a count past the pages the
  // file holds raises kStrIndexCorrupt.
  void StartWalk(int direction = 0) {
    walk_loads_ = 0;
    walk_direction_ = direction;
  }
  void CountPageLoad() {
    if (++walk_loads_ > walk_limit_) CheckWalkLength();
  }
  int PageHeaderSize() const { return format_ == ifNdx ? 4 : 8; }
  int FilePageSize() const { return format_ == ifNdx ? 512 : 1024; }
  int BlocksPerPage() const { return format_ == ifNdx ? 1 : 2; }

 private:
  struct TTagSlot {
    std::vector<unsigned char> header;  // production only: the tag header
    std::unique_ptr<TKeyCompiler> compiler;
    // The tag's condition, compiled; null when it has none.
    std::unique_ptr<TKeyCompiler> condition;
    std::unique_ptr<TIndexPage> root;
    // Owned apart from the slot so page objects keep their pointer to it
    // when RemoveTag moves slots.
    std::unique_ptr<TTagGeometry> geometry = std::make_unique<TTagGeometry>();
    bool header_modified = false;
    std::string key_error;  // see TagKeyError
  };

  // Opening (dbf_idxfile.cpp).
  void SetUpGeometry();
  void LoadTags(bool tolerant = false);
  // `tolerant`: a root page that cannot be read leaves the tree empty
  // (a crash may have left it so; the rebuild replaces it).
  void LoadTagSlot(int slot, bool tolerant = false);
  // In a marked file: takes out of the tag list every tag whose header page
  // is blank or past the end of the file. Such a tag was being added when
  // its writer stopped (a power cut kept the list and lost the page); it
  // holds nothing, and whoever declared it adds it again.
  void DropUnwrittenTags();
  // A new hold of the tree lock (`locked`: granted, not just asked for):
  // reads the marks and the count, keeps or drops the kept pages, and
  // rebuilds the tags when a writer died half-way or a pending mark has no
  // live writer.
  void TreeLockTaken(bool locked);
  // Takes this handle's presence lock (shared, writable), once its trees
  // are sound.
  void JoinWriters();
  // `pending`: the pending mark was just read from the disk, under the tree
  // lock. True when no live writer holds a presence lock (or the file is
  // held exclusively), so that the tags must be rebuilt.
  bool PendingLeftBehind(bool pending);
  bool WritePendingMark(bool set);
  // The tree lock goes: writes made under it outside a change are counted.
  void TreeLockReleasing();
  void RecoverIfMarked();
  void CheckTagsForRebuild();
  void WriteChangeMark(bool set);
  // The change count the next counted write stores.
  std::uint32_t NextChangeCount();
  // `count` is on disk now, and with it everything this handle wrote.
  void ChangeCounted(std::uint32_t count);
  void CheckTagGeometry(int slot, unsigned char* header);
  void DecodeCurrentTag();
  void CreateSlotObjects(int slot);
  unsigned char* SlotHeader(int slot);
  unsigned char* CurrentHeader();
  const unsigned char* CurrentHeader() const;
  TIndexTag& TagEntry(TIndexTag& accessor, int slot);
  int TagEntryLength() const;
  int NewEntryLength() const;
  void ChooseTagAccessors(int entry_length);
  int MaxTagsInHeader() const;
  void WriteTagHeader();
  void ReadTagHeader();
  void FillTagHeader(const std::string& expression, TIndexOptions options,
                     char key_type, int key_length,
                     const std::string& condition);
  char ResultKeyType(const std::string& expression);
  // A compiler of `condition`, checked to be logical; throws otherwise.
  std::unique_ptr<TKeyCompiler> CompileCondition(const std::string& condition);
  // Reads the condition of the tag in `slot` from its header (LoadTagSlot).
  void LoadCondition(int slot, const std::string& name);
  void AddTagEntry(const std::string& name, TIndexOptions options,
                   char key_type);
  void RemoveTagEntry(int slot);
  // Takes entry `slot` out of the header's tag list.
  void RemoveTagListing(int slot);
  void CloseSlots();
  void ReloadAllTags();

  // Keys (dbf_idxkey.cpp).
  int CompareNumeric(const unsigned char* a, const unsigned char* b) const;

  // Maintenance (dbf_idxmaint.cpp).
  bool InsertCurrent(int32_t recno, const unsigned char* record,
                     bool check_deleted);
  bool InsertWorkKey();
  // FillTag's tree: the keys (KeyLength() bytes each) and their records,
  // in the tag's order.
  void WriteSortedTree(const std::vector<unsigned char>& keys,
                       const std::vector<int32_t>& records,
                       const std::vector<uint32_t>& order);
  void RemoveCurrent(int32_t recno, const unsigned char* record);
  void RemoveWorkKey();
  bool ReplaceCurrent(int32_t recno, const unsigned char* old_record,
                      const unsigned char* new_record, bool& changed);
  void PrepareKeyViolation();
  bool TagMaintained() const;
  template <class Op>
  void ForEachTag(Op op);
  template <class Op>
  void UndoOnTags(const std::vector<int>& done, Op undo);
  void ClearAllBrackets();

  // Search (dbf_idxsearch.cpp).
  int Descend(TDescendMode mode);
  void ReloadRoot();
  void StandAfterLast();
  TIndexPage* Root() const;
  TIndexPage* LeafPage() const;

  // Checking (dbf_idxcheck.cpp).
  void CheckTag(int slot, int32_t record_count,
                std::vector<std::string>& problems);

  TIndexTable* table_;  // borrowed
  int code_page_ = 0;
  pager::TLocaleErrorEvent on_locale_error_;
  bool not_opened_ = false;
  bool opened_ = false;
  TIndexUpdateMode update_mode_ = umCurrent;
  TIndexFormat format_ = ifMdx4;
  std::array<TTagSlot, kMaxTags> slots_;
  std::unique_ptr<TIndexTag> tag_accessor_;
  std::unique_ptr<TIndexTag> scratch_tag_;
  pager::TCollation collation_;
  bool keys_maintained_ = true;

  // Current tag.
  int current_slot_ = -1;
  std::string current_name_;
  int32_t current_header_page_ = 0;
  bool descending_ = false;
  TUniqueMode unique_mode_ = umNone;
  // How keys of the current tag compare: collated text, doubles, packed
  // decimals, or plain bytes (key types of other producers).
  enum TKeyCompare : std::uint8_t { kcText, kcDouble, kcDecimal, kcBytes };
  TKeyCompare key_compare_ = kcText;

  // Key under work and results.
  std::array<unsigned char, kKeyBufferSize + 16> work_key_{};
  int32_t work_recno_ = 0;
  std::array<unsigned char, kKeyBufferSize + 16> record_key_{};
  std::array<unsigned char, kKeyBufferSize + 16> scratch_key_{};
  bool distinct_pass_ = false;
  std::string pending_violation_;

  // Ranges.
  bool range_active_ = false;
  std::array<unsigned char, kKeyBufferSize + 16> range_low_{};
  std::array<unsigned char, kKeyBufferSize + 16> range_high_{};
  int put_aside_slot_ = -1;

  // Walk guard (see StartWalk). The limit is the file's size in blocks when
  // last asked, so the file size is asked only when a walk grows past it.
  int64_t walk_loads_ = 0;
  int64_t walk_limit_ = 0;
  int walk_direction_ = 0;
  void CheckWalkLength();

  // Locks held (shared mode).
  int tree_lock_depth_ = 0;
  // The outermost hold was granted to a handle that may change the trees:
  // its change count, marks and kept pages are tracked (dbf_idxrecover).
  bool tree_locked_ = false;
  // The outermost hold was granted, shared or not, in any mode: nobody
  // else changes a page meanwhile, so pages need no locks of their own.
  bool tree_lock_held_ = false;

  // Change count and kept pages (shared mode, under the tree lock). The
  // count is known only while the lock that read it is held; writes are
  // counted up to WritesMade() == counted_writes_.
  TPageCache page_cache_;
  bool cache_in_use_ = false;
  // Exclusive write-back (see the header comment).
  THeldPages held_pages_;
  bool HoldsWrites() const;
  // Writes the held pages; false (and the write error) when one failed.
  bool WriteHeldPages();
  // Space. Pages are handed out only from bytes already on disk, so the
  // header's next free page never lies past the end of the file, and a
  // change that could split pages first makes sure the file holds the
  // pages it may take (ReserveSpace): a full disk stops it before it
  // touched a tree. `disk_end_` is the file's length as last known (-1:
  // ask); `others_wrote_` says another handle changed the file since this
  // one last held the tree lock, so header and length must be read again.
  bool ReserveSpace();
  // Grows the file with zeros to at least `end`, by `step` bytes at least.
  bool GrowTo(int64_t end, int64_t step);
  void TrimSpareSpace();
  // Whether a handle in `mode` writes a file on disk that may be shared.
  static bool Markable(pager::TPagedFileMode mode);
  int32_t NextFreePage() const;
  int64_t disk_end_ = -1;
  int64_t grown_from_ = -1;  // the length before this handle grew it
  bool others_wrote_ = true;
  bool no_space_ = false;
  bool reserving_ = true;        // ReplaceKeys' `reserve`
  bool space_reserved_ = false;  // by the change in progress
  bool count_known_ = false;
  std::uint32_t change_count_ = 0;
  int64_t counted_writes_ = 0;
  int32_t held_tag_header_page_ = -1;

  // Crash recovery.
  int change_depth_ = 0;
  bool change_clean_ = true;
  // A change ended unclean: the mark must stay until RebuildTags.
  bool change_left_ = false;
  bool mark_on_disk_ = false;
  // The pending mark, as last read under the tree lock or written.
  bool pending_on_disk_ = false;
  // A pending mark found with no live writer, not rebuilt yet: this handle
  // neither joins the writers nor clears the mark until it rebuilds.
  bool pending_stale_ = false;
  // This handle holds its presence lock.
  bool present_ = false;
  bool durable_ = false;
  bool recovering_ = false;
  int recoveries_ = 0;
};

// Whether the file `path` cannot be a production index at all: its header
// names no layout this engine knows (byte 0 is 2 or 3) or a page size that
// is not its blocks per page times 512 bytes. A writer takes such a file
// for a missing index (rubbish written over one, say); a file that merely
// has damaged trees is not one. False when the file cannot be read.
bool IsNotAProductionIndex(platform::TFileSystem& files,
                           const std::string& path);

// A tag that cannot be had, with the reason.
struct TLostTag {
  std::string name;
  std::string expression;  // "" when not known
  std::string why;
};

// The tag definitions of the production index `mdx`, read from its header
// and its tag headers alone, without the trees, which a repair must not
// trust; tags whose header page or condition lies outside the file go to
// `lost`. Throws pager::EDbfError when the file cannot be read or is too
// short to hold a tag table.
std::vector<TTagDefinition> ReadTagDefinitions(platform::TFileSystem& files,
                                               const std::string& mdx,
                                               std::vector<TLostTag>& lost);

}  // namespace idx

#endif  // INDEX_DBF_IDXFILE_H_
