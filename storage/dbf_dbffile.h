// TDbfFile: the dBase table file (levels 3, 4, 7 and FoxPro).
//
// Header block, levels 3, 4 and 25 (little-endian):
// | Offset | Size | Content                                                   |
// |--------|------|-----------------------------------------------------------|
// | 0      | 1    | version byte                                              |
// | 1      | 3    | date of last update: year - 1900, month, day              |
// | 4      | 4    | record count, unsigned                                    |
// | 8      | 2    | header length: bytes before the first record              |
// | 10     | 2    | record length, deletion flag included                     |
// | 12     | 16   | reserved, zeros                                           |
// | 28     | 1    | 1 when the table has a production index (not FoxPro)      |
// | 29     | 1    | language driver id (0 at level 3)                         |
// | 30     | 2    | reserved, zeros                                           |
// Level 7: the same 32 bytes with byte 29 = 0, then the language driver name
// (bytes 32-63, NUL-padded) and four zero bytes: 68 bytes.
//
// Version byte: its low three bits give the level (3 dBase III or IV, 4
// dBase 7, 2 or 5 FoxPro); 0x80 marks a memo file, 0x08 with it (0x8B) a
// dBase IV one. FoxPro writes 0x02, 0xF5 with memos, 0x30 for Visual FoxPro
// types and 0x31 with an autoincrement field; 0xFB is read as FoxPro too.
//
// Field descriptors follow, 32 bytes (48 at level 7) each:
// | Offset | Size | Levels 3, 4, 25                     | Level 7          |
// |--------|------|-------------------------------------|------------------|
// | 0      | 11   | name, NUL-padded                    | name (32 bytes)  |
// | 11     | 1    | type                                |                  |
// | 12     | 4    | FoxPro: the field's offset          |                  |
// | 16     | 1    | length                              |                  |
// | 17     | 1    | decimals (high byte of a FoxPro 'C' |                  |
// |        |      | length)                             |                  |
// | 18     | 1    | FoxPro: 0x02 marks a nullable field |                  |
// | 32     | 1    |                                     | type             |
// | 33     | 1    |                                     | length           |
// | 34     | 1    |                                     | decimals         |
// | 42     | 4    |                                     | next autoinc     |
// Then 0x0D (FoxPro: and 263 reserved bytes). Records follow: byte 0 is " "
// for a live record, "*" for a deleted one, then the field values. Whenever
// the header is written a 0x1A byte goes after the last whole record; readers
// never need it.
//
// Invariants between processes (tables are shared with dBase-style locks):
//  1. The header lock (record 0) is held, waiting, around every change of
//     the record count and of autoincrement counters; the header is re-read
//     under it, so concurrent appenders each add exactly one.
//  2. An appended record is locked from the moment its number is chosen
//     until it is written; a number another process holds is skipped.
//  3. A record being edited is locked from BeginEdit until UpdateRecord (or
//     the dataset's cancel).
#ifndef STORAGE_DBF_DBFFILE_H_
#define STORAGE_DBF_DBFFILE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "index/dbf_idxtable.h"
#include "pager/dbf_lang.h"
#include "pager/dbf_pgfile.h"
#include "storage/dbf_fieldcodec.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_journal.h"
#include "storage/dbf_memo.h"

namespace idx {
class TIndexFile;
}

namespace storage {

// Offsets in the header block (the table above).
namespace header_offset {
inline constexpr int kVersion = 0;
inline constexpr int kUpdateDate = 1;
inline constexpr int kRecordCount = 4;
inline constexpr int kHeaderLength = 8;
inline constexpr int kRecordLength = 10;
inline constexpr int kProductionIndex = 28;
inline constexpr int kLanguageDriver = 29;
inline constexpr int kLanguageDriverName = 32;  // level 7
inline constexpr int kLanguageDriverNameSize = 32;
}  // namespace header_offset

// Offsets in a field descriptor (the table above).
namespace descriptor_offset {
inline constexpr int kNameSize = 11;
inline constexpr int kType = 11;
inline constexpr int kFoxProFieldOffset = 12;
inline constexpr int kLength = 16;
inline constexpr int kDecimals = 17;
inline constexpr int kFoxProFlags = 18;
inline constexpr int kLevel7NameSize = 32;
inline constexpr int kLevel7Type = 32;
inline constexpr int kLevel7Length = 33;
inline constexpr int kLevel7Decimals = 34;
inline constexpr int kLevel7AutoIncNext = 42;
}  // namespace descriptor_offset

// Version bytes and their bits (see above).
namespace version_byte {
inline constexpr unsigned char kLevelBits = 0x07;
inline constexpr unsigned char kDBase3 = 0x03;
inline constexpr unsigned char kDBase7 = 0x04;
inline constexpr unsigned char kFoxBase = 0x02;
inline constexpr unsigned char kFoxProWithMemo = 0xF5;
inline constexpr unsigned char kVisualFoxPro = 0x30;
inline constexpr unsigned char kVisualFoxProAutoInc = 0x31;
inline constexpr unsigned char kFoxProOther = 0xFB;
inline constexpr unsigned char kMemoBit = 0x80;
inline constexpr unsigned char kDBase4MemoBit = 0x08;
// The bits a dBase IV or 7 table with memos carries (0x8B, 0x8C).
inline constexpr unsigned char kDBase4MemoBits = kMemoBit | kDBase4MemoBit;
}  // namespace version_byte

// The open modes of the paged file, which callers of the table file pass to
// SetMode, also under the names such callers outside the engine have known.
using pager::pfExclusiveCreate;
using pager::pfExclusiveOpen;
using pager::pfMemoryCreate;
using pager::pfMemoryOpen;
using pager::pfNone;
using pager::pfReadOnly;
using pager::pfSharedCreate;
using pager::pfSharedOpen;
using pager::TPagedFileMode;

using idx::TTagDefinition;

// The dataset's OnIndexMissing handler: may change the delete-link answer.
using TIndexMissingEvent = std::function<void(bool& delete_link)>;

// Engine-wide facts of the workstation, made once.
struct TDbfGlobals {
  int ansi_code_page;
  int default_language_driver;
  std::string computer_name;  // at most 16 characters
};
const TDbfGlobals& DbfGlobals();

// The table file is also the table its index files see (TIndexTable): they
// read its records and make their key compilers through it.
class TDbfFile : public pager::TPagedFile, public idx::TIndexTable {
 public:
  TDbfFile();
  ~TDbfFile() override;

  // ---- Overrides ----
  void SetRecordSize(int32_t size) override;
  void WriteRecord(int32_t n, const void* buffer) override;
  // WriteRecord of a record an append put after the file's last one; with
  // the file opened exclusively, the end-of-file byte goes after it in the
  // same write.
  void WriteAppendedRecord(int32_t n, const void* buffer);
  // Completes the record writes of writers that died in the middle of one
  // (dbf_journal.h); the index files call it, under their tree lock, before
  // they rebuild. A journal that names a record past the table's records is
  // dropped, a damaged one set aside, each with a line to the journal
  // report. Answers whether a record was written.
  bool ReplayJournals() override;
  void AcquireExclusive() override;
  void ReleaseExclusive() override;
  // Stamps today's date, marks the header changed (written at once when
  // shared) and writes 0x1A after the last whole record.
  void HeaderChanged() override;
  // Whole records; for a file whose bytes after the header's records start
  // with 0x1A (block padding, stale data) the header's count.
  int32_t RecordCount() override;
  // The paged file's, for the index files too.
  int32_t RecordSize() const final { return TPagedFile::RecordSize(); }
  // A handle open read-only shows a record a dead writer journalled as the
  // journal holds it, never the half-written bytes on disk.
  int32_t ReadRecord(int32_t n, void* buffer) final {
    int32_t got = TPagedFile::ReadRecord(n, buffer);
    if (!journal_images_.empty()) UseJournalImage(n, buffer, got);
    return got;
  }
  void RequireExclusive() const final { TPagedFile::RequireExclusive(); }
  bool PushToDisk(bool others_too) final { return SyncToDisk(others_too); }
  // A TDbfIndexParser over this table's fields (storage/dbf_parser.h).
  std::unique_ptr<idx::TKeyCompiler> NewKeyCompiler() final;
  std::unique_ptr<idx::TKeyCompiler> NewConditionCompiler() final;

  // ---- Table operations ----
  // Opens the file in its current mode and reads header, fields and
  // companion files. Throws EDbfError "Invalid DBF file." or "Invalid field
  // count: ..."; a header with length 0 sets OpenAborted() instead.
  void OpenTable();
  void CloseTable();
  // Writes a new header and descriptors into a file just opened in a create
  // mode. The header gets the driver SetLanguageDriver gave; none (0) takes
  // the workstation's default driver. A memo file made for the table gets
  // blocks of `memo_block_size` bytes.
  void CreateTable(const TDbfFieldDefs& fields, int32_t memo_block_size);
  // Appends the record image (deletion flag included) with its index keys;
  // returns its number. Throws the key violation of an index, or
  // EDbfWriteError; nothing stays half-written. Both this and BeginEdit
  // throw EDbfError with the index's message, changing nothing, while an
  // open index has a tag that cannot compute its keys.
  int32_t AppendRecord(unsigned char* record);
  // Held appends (a batch of them, shared): from HoldAppends to
  // ReleaseAppends the handle keeps the header lock that every appender
  // takes to count its record. Meanwhile its appends write the count they
  // know without locking and reading the header again, and, while the tree
  // locks keep other appenders of an indexed table out, take their numbers
  // without asking the file's size. Other appenders wait for the batch, as
  // they wait for its trees; readers do not. HoldAppends throws
  // ELockTimeout when the lock does not come within the wait limit. Nothing
  // when not shared.
  void HoldAppends();
  void ReleaseAppends();
  // Locks record `recno` (EDbfError "Record locked." when another handle
  // holds it) and reads its current content into `buffer`.
  void BeginEdit(int32_t recno, unsigned char* buffer);
  // Moves the record's keys, writes it and unlocks it. A refused key leaves
  // the record locked and unwritten.
  void UpdateRecord(int32_t recno, unsigned char* buffer);
  // Throws as AppendRecord does for a tag that cannot compute its keys.
  void RefuseChangesOfUnusableTags() const;
  // Releases the edit lock of `recno` without writing (the dataset's cancel).
  void CancelEdit(int32_t recno) { EndEditLock(recno); }
  // Tells every index file the record is being marked deleted.
  void RecordDeleted(int32_t recno, const unsigned char* buffer);
  // Copies the blank record into `buffer` (RecordSize() bytes).
  void InitRecord(unsigned char* buffer);
  // Opens or creates an index or tag and registers it (see the .cpp). A
  // new tag of the production index may have a `condition`: it then holds
  // the records for which that logical expression is true (upper-cased
  // outside its literals, as the key expression is).
  void AttachIndex(const std::string& name, const std::string& expression,
                   uint8_t options, bool create,
                   const std::string& condition = {});
  idx::TIndexFile* FindIndexFile(const std::string& name) const;
  // Writes a production index holding `tags`, built from the records, into
  // the new file `path` and pushes it to the disk; it is not one of this
  // table's indexes, and its header names this table. For the rebuilds of
  // storage/dbf_rewrite.h. Throws EDbfWriteError when a write fails.
  void WriteProductionIndex(const std::string& path,
                            const std::vector<TTagDefinition>& tags);
  // Pushes the table, its index files and its memo file to the disk, so
  // what was written survives a power cut, and clears the indexes' pending
  // marks (idx::TIndexFile::Settle). Throws EDbfWriteError "Error
  // while writing occurred. (Disk full?)" when the system reports a failure.
  // Writes do not do this by themselves: callers choose the moments.
  // Without `wait`, an index whose trees another program holds is left for
  // later, and the answer is false.
  bool FlushToDisk(bool wait = true);
  // Durable changes (off by default; set before opening): the indexes
  // push a mark to the disk before a change writes anything else and clear
  // it only once the table and the trees are pushed (idx::TIndexFile::
  // SetDurable), so an index that may not match the table after a power cut
  // is always found marked. Shared, each post pushes its record
  // (PushPostedRecord). A record that spans two pages is pushed before its
  // journal is emptied.
  void SetDurable(bool value) {
    durable_ = value;
    journal_.SetDurable(value);
  }
  bool Durable() const { return durable_; }
  std::string MemoFileExtension() const;

  // ---- Sequential reading ----
  // Reads record `n` like ReadRecord, but serves a sequential scan from
  // blocks of records read ahead in one system call (towards higher numbers
  // when `forward`, else lower). A block shows the records as they were
  // when it was read; every write through this object drops it, and so does
  // DropReadAhead, which a new scan or a refresh calls. Edits, counts and
  // single reads never go through it.
  int32_t ReadRecordAhead(int32_t n, void* buffer, bool forward);
  void DropReadAhead() { ahead_count_ = 0; }

  // ---- Field access ----
  bool GetFieldData(int field_no, db::TFieldType type, void* dest,
                    const unsigned char* record, bool native = false) const;
  // DecodeFieldText of field `field_no` of `record`.
  TTextRead GetFieldText(int field_no, const unsigned char* record,
                         std::string& out) const;
  void SetFieldData(int field_no, db::TFieldType type, unsigned char* record,
                    const void* src, bool native = false);
  TDbfFieldDef* FieldDefByName(const std::string& name);

  // ---- Properties ----
  TDbfFieldDefs& FieldDefs() { return field_defs_; }
  const TDbfFieldDefs& FieldDefs() const { return field_defs_; }
  int Version() const final { return version_; }
  void SetVersion(int version) { version_ = version; }
  int FileCodePage() const { return file_code_page_; }
  int UseCodePage() const { return use_code_page_; }
  // Reads and writes the text in `code_page` whatever the header says (a
  // table whose language driver names none, or a wrong one).
  void SetUseCodePage(int code_page) { use_code_page_ = code_page; }
  int LanguageDriver() const final { return language_driver_; }
  void SetLanguageDriver(int id) { language_driver_ = id; }
  bool OpenAborted() const { return open_aborted_; }
  // Whether OpenTable opens the production index (default true). Readers
  // that only need the records (a dump) may leave it closed, so an index
  // they cannot use does not keep them from the data.
  void SetUseProductionIndex(bool value) { use_production_index_ = value; }
  // Receives the lines about dead writers' journals (dropped, set aside,
  // not used); by default they go to the standard error stream.
  void SetOnJournalReport(std::function<void(const std::string&)> report) {
    journal_report_ = std::move(report);
  }
  TMemoFile* MemoFile() const { return memo_file_.get(); }
  idx::TIndexFile* MdxFile() const { return mdx_file_; }
  const std::vector<std::unique_ptr<idx::TIndexFile>>& IndexFiles() const {
    return index_files_;
  }
  // Index names (tag names of the production index, names of separate index
  // files), upper-cased, each with its file.
  const std::map<std::string, idx::TIndexFile*>& IndexNames() const {
    return index_names_;
  }
  const unsigned char* PrevBuffer() const { return prev_buffer_.data(); }
  TDbfFieldDef* LockField() const { return lock_field_; }
  TDbfFieldDef* NullFlagsField() const { return null_flags_; }
  TDateTimeHandling DateTimeHandling() const { return date_time_handling_; }
  void SetDateTimeHandling(TDateTimeHandling value) {
    date_time_handling_ = value;
  }
  void SetOnLocaleError(pager::TLocaleErrorEvent handler) {
    on_locale_error_ = std::move(handler);
  }
  void SetOnIndexMissing(TIndexMissingEvent handler) {
    on_index_missing_ = std::move(handler);
  }
  // Size of the header block (32, or 68 at level 7) and of one descriptor.
  int HeaderBlockSize() const {
    return version_ == pager::kVersionDBase7 ? 68 : 32;
  }
  int DescriptorSize() const {
    return version_ == pager::kVersionDBase7 ? 48 : 32;
  }
  // The record count the header holds.
  uint32_t HeaderRecordCount() const {
    return pager::GetLE32(Header() + header_offset::kRecordCount);
  }

 private:
  void DecideVersion();
  void ReadCodePage();
  void ReadFieldDescriptors();
  void CheckRecordCount(bool& rewrite);
  void RewriteHeaderAtOpen();
  // Throws when the header or record length disagrees with the fields
  // read (see the definition); called before any write of an open.
  void RefuseLyingLengths(int32_t header_length, int32_t record_length,
                          int32_t fields_end);
  // Reads `count` descriptors (stopping at 0x0D) into the field list;
  // answers the record length they make. `wide_characters` takes the
  // decimal byte of character fields as the high byte of their length.
  int32_t ReadFieldList(int count, bool wide_characters);
  // Whether the header ends where 32-byte field descriptors would end it.
  bool HasShortDescriptors();
  void ReadFieldDescriptor(int i, int32_t& offset, int& next_null_bit,
                           bool wide_characters);
  void ReadProperties(int64_t position);
  bool IsMemoryModeTable() const {
    return Mode() == pager::pfMemoryCreate || Mode() == pager::pfMemoryOpen;
  }
  // The path of a companion file (memo, production index): as named when
  // the file system has it, else one on disk whose name differs only in
  // case, as tables copied from Windows keep them; "" when there is none.
  std::string FindCompanion(const std::string& path) const;
  void OpenMemoFile(bool create);
  void OpenProductionIndex();
  void WriteDescriptor(int i, TDbfFieldDef& def, int32_t offset);
  void StampLockField(unsigned char* record);
  // Raises the header's count by `delta`. Shared, under the header lock,
  // which `keep_locked` leaves held (the caller releases it).
  void ChangeHeaderCount(int delta, bool keep_locked = false);
  // Releases the lock BeginEdit took on `recno`.
  void EndEditLock(int32_t recno);
  // Record `n` lies within the file and starts with a deletion flag (a gap
  // reads as zeros).
  bool IsRecordStored(int32_t n);
  // Durable and shared: pushes the record just posted to the disk; throws
  // EDbfWriteError when the push fails.
  void PushPostedRecord();
  void RemoveKeysUpTo(size_t count, int32_t recno, const unsigned char* record);
  void BuildBlankRecord();
  void RegisterIndex(const std::string& name, idx::TIndexFile* file);
  void UnregisterIndex(idx::TIndexFile* file);
  void FillNewTag(idx::TIndexFile* file, const std::string& name);
  int32_t HeaderLength() const {
    return pager::GetLE16(Header() + header_offset::kHeaderLength);
  }
  int32_t RecordLength() const {
    return pager::GetLE16(Header() + header_offset::kRecordLength);
  }

  TDbfFieldDefs field_defs_;
  std::map<std::string, idx::TIndexFile*> index_names_;
  std::vector<std::unique_ptr<idx::TIndexFile>> index_files_;
  idx::TIndexFile* mdx_file_ = nullptr;
  std::unique_ptr<TMemoFile> memo_file_;
  int version_ = pager::kVersionDBase4;
  std::vector<unsigned char> prev_buffer_;
  std::vector<unsigned char> blank_record_;
  TDbfFieldDef* lock_field_ = nullptr;
  int32_t lock_name_length_ = 0;
  int file_code_page_ = 0;
  int use_code_page_ = 0;
  int language_driver_ = 0;
  TDbfFieldDef* null_flags_ = nullptr;
  bool has_autoinc_ = false;
  TDateTimeHandling date_time_handling_ = dtBDETimeStamp;
  pager::TLocaleErrorEvent on_locale_error_;
  TIndexMissingEvent on_index_missing_;
  bool open_aborted_ = false;
  bool JournalRecord(int32_t n, const void* buffer);
  void EndJournal();
  void ReplayJournalsAtOpen();
  void LoadJournalImages();
  void UseJournalImage(int32_t n, void* buffer, int32_t& got) const;
  void SetJournalAside(TDeadJournal& journal);
  void ReportJournal(const std::string& line);
  void WriteRecordWithEnd(int32_t n, const void* buffer, bool end_byte);

  TRecordJournal journal_;
  // Read-only: records dead writers journalled, by number (see ReadRecord).
  std::map<int32_t, std::vector<unsigned char>> journal_images_;
  std::function<void(const std::string&)> journal_report_;
  bool padded_tail_ = false;
  bool appends_held_ = false;     // HoldAppends
  std::set<int32_t> edit_locks_;  // records locked by BeginEdit
  // While an append changes the header: the byte would land where its
  // record goes (WriteAppendedRecord), so the header write leaves it out.
  bool end_byte_with_record_ = false;
  std::vector<unsigned char> appended_;  // a record and the end-of-file byte
  uint32_t count_at_open_ = 0;  // the header's count as an open read it
  std::vector<unsigned char> ahead_;
  int32_t ahead_first_ = 0;
  int32_t ahead_count_ = 0;
  bool use_production_index_ = true;
  bool durable_ = false;
  int32_t memo_block_size_ = 512;
};

}  // namespace storage

#endif  // STORAGE_DBF_DBFFILE_H_
