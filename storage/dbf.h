// TDbf: the dataset over one dBase table.
//
// It resolves the table's path, creates a missing table (with its declared
// index tags) when asked to, opens the table file, walks it through a cursor
// in physical order or in the order of an index tag, searches, restricts to
// key ranges and turns insert, edit, post, cancel and delete into table-file
// operations. The generic dataset (db::TDataSet) provides the states, field
// objects, events and data-source notifications.
//
// Record buffer layout:
// | Offset | Size | Content                                     |
// |--------|------|---------------------------------------------|
// | 0      | 4    | bookmark: the physical record number (-1 none) |
// | 4      | 1    | bookmark flag                                |
// | 5      | 4    | position: the cursor's Position() value      |
// | 9      | n    | the record image (n = record length)         |
//
// Paths: FilePath is the table's folder ("" = the executable's folder);
// relative folders count from the executable, not the current folder.
//
// Text: string fields hold text in the workstation's ANSI code page (1252);
// the table stores it in its own code page, translated on the way in and
// out (Translate, OnTranslate).
//
// One thread. Several datasets and processes may share a table (mode 6 by
// default): an edit holds the record's lock from Edit until Post or Cancel.
#ifndef STORAGE_DBF_H_
#define STORAGE_DBF_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "db/datasource.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_cursor.h"
#include "storage/dbf_dbffile.h"

namespace storage {

class TDbfParser;

enum TDbfOpenMode : std::uint8_t { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage : std::uint8_t { stoMemory, stoFile };
enum TDbfLanguageAction : std::uint8_t {
  laReadOnly,
  laForceOEM,
  laForceANSI,
  laDefault
};

// One declared index: a tag of the production index (a name without file
// extension) or a separate index file.
struct TDbfIndexDef {
  std::string index_file;  // IndexFile
  std::string sort_field;  // SortField: the key expression
  idx::TIndexOptions options = 0;
  bool from_file = false;  // added at open from the production index
  // The tag's condition ("" for none): such a tag holds only the records
  // for which it is true, so no search or order by field names uses it.
  std::string condition;
};

class TDbf;
using TBeforeAutoCreateEvent = std::function<void(TDbf&, bool& create)>;
using TLanguageWarningEvent =
    std::function<void(TDbf&, TDbfLanguageAction& action)>;
// Replaces the code-page translation; returns the length of `dest` (-1: its
// whole length).
using TTranslateEvent = std::function<int(TDbf&, const std::string& source,
                                          std::string& dest, bool to_table)>;

class TDbf : public db::TDataSet {
 public:
  TDbf();
  ~TDbf() override;

  // ---- Paths ----
  const std::string& FilePath() const { return file_path_; }
  // Throws "Name: Cannot perform this operation on an open dataset" when
  // open.
  void SetFilePath(const std::string& value);
  const std::string& FilePathFull() const { return file_path_full_; }
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  // FilePathFull() + TableName().
  std::string PhysicalFileName() const { return file_path_full_ + table_name_; }

  // ---- Published properties ----
  int TableLevel() const { return table_level_; }
  void SetTableLevel(int level);
  TDbfOpenMode OpenMode() const { return open_mode_; }
  void SetOpenMode(TDbfOpenMode mode) { open_mode_ = mode; }
  TDbfStorage Storage() const { return storage_; }
  void SetStorage(TDbfStorage storage) { storage_ = storage; }
  // The memory stream of a table kept in memory (stoMemory); borrowed.
  void SetUserStream(pager::TMemoryStream* stream) { user_stream_ = stream; }
  // Where the table and its companions are opened (borrowed; nullptr: the
  // operating system's files). Takes effect at the next open.
  void SetFileSystem(platform::TFileSystem* file_system) {
    file_system_ = file_system;
  }
  platform::TFileSystem& FileSystem() const {
    return file_system_ != nullptr ? *file_system_ : platform::OsFileSystem();
  }
  // How long (milliseconds) the table's files wait for one lock or one read
  // another program blocks before the operation fails with
  // pager::ELockTimeout; negative: until granted. Takes effect at the next
  // open; unset, the paged files' process default holds.
  void SetWaitLimit(int32_t milliseconds) { wait_limit_ms_ = milliseconds; }
  std::optional<int32_t> WaitLimit() const { return wait_limit_ms_; }
  // Durable changes (off by default; takes effect at the next open): every
  // change of a record and its keys is ordered on the disk so that a power
  // cut leaves indexes that agree with the table or are found marked and
  // rebuilt (TDbfFile::SetDurable). Shared, a post pushes its record to the
  // disk; the indexes wait for FlushToDisk or the close.
  void SetDurable(bool value) { durable_ = value; }
  bool Durable() const { return durable_; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool ShowDeleted() const { return show_deleted_; }
  void SetShowDeleted(bool value);
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool value) { store_defs_ = value; }
  TDateTimeHandling DateTimeHandling() const { return date_time_handling_; }
  void SetDateTimeHandling(TDateTimeHandling value) {
    date_time_handling_ = value;
  }
  std::vector<TDbfIndexDef>& IndexDefs() { return index_defs_; }
  // Declares an index (dataset closed or open; applied at the next open).
  void AddIndexDef(const std::string& index_file, const std::string& sort_field,
                   idx::TIndexOptions options = 0);
  const std::string& IndexName() const { return index_name_; }
  // Selects the order; "" is physical order. Throws EDbfError "Index "%s"
  // does not exist." (after falling back to physical order) for a name no
  // open index has.
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& value);
  // "6.09".
  std::string Version() const;
  int LanguageDriver() const { return language_driver_; }
  void SetLanguageDriver(int id) { language_driver_ = id; }

  // ---- Master/detail ----
  // While both are set and an index gives the order, the dataset shows only
  // the records whose key equals MasterFields (an expression over the
  // master table's fields) evaluated on the master's current record. The
  // master must be a TDbf. Throws "Circular datalinks are not allowed" for
  // a source that leads back to this dataset.
  db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(db::TDataSource* source);
  const std::string& MasterFields() const { return master_fields_; }
  void SetMasterFields(const std::string& fields);
  db::TDataSource* DataSource() const override { return MasterSource(); }
  // The current record's image (nullptr when there is none): the master
  // side of a link reads it.
  const unsigned char* CurrentRecordImage() const;

  // ---- Events ----
  TBeforeAutoCreateEvent BeforeAutoCreate;
  TLanguageWarningEvent OnLanguageWarning;
  pager::TLocaleErrorEvent OnLocaleError;
  TIndexMissingEvent OnIndexMissing;
  TTranslateEvent OnTranslate;

  // ---- Operations ----
  // Key range on the active index, [low, high]; nothing without one.
  void SetRange(const db::TVariant& low, const db::TVariant& high,
                bool key_is_ansi = false);
  void CancelRange();
  std::string Translate(std::string_view text, bool to_table) override;
  db::TVariant Lookup(const std::string& key_fields,
                      const db::TVariant& key_values,
                      const std::string& result_fields) override;
  int CompareBookmarks(const db::TBookmark& a,
                       const db::TBookmark& b) const override;

  // Pushes the table and its index and memo files to the disk (see
  // TDbfFile::FlushToDisk); nothing when closed. By default posts do not
  // flush: a caller that must report a record as stored for good (a punch)
  // makes the table durable (a shared post then pushes its record), or
  // calls this after Post.
  // Without `wait`, answers false when an index was busy and left for
  // later (TDbfFile::FlushToDisk).
  bool FlushToDisk(bool wait = true) {
    return dbf_file_ == nullptr || dbf_file_->FlushToDisk(wait);
  }

  // The open table file (nullptr when closed).
  TDbfFile* DbfFile() const { return dbf_file_.get(); }
  // The physical record number of the current record (0 when none).
  int32_t PhysicalRecNo() const;
  // Code-page mode: 1 ANSI, 2 OEM, 3 another installed code page, 0 none
  // (read-only).
  int CodePageMode() const { return code_page_mode_; }

  void SetFilter(std::string filter) override;
  void SetFilterOptions(db::TFilterOptions options) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return dbf_file_ != nullptr; }
  std::size_t RecordBufferSize() const override;
  void InternalFirst() override;
  void InternalLast() override;
  db::TGetResult GetRecord(unsigned char* buffer, db::TGetMode mode) override;
  std::int32_t GetBookmarkData(const unsigned char* buffer) const override;
  void InternalGotoBookmark(std::int32_t bookmark) override;
  bool GetFieldData(const db::TField& field, const unsigned char* buffer,
                    void* dest) const override;
  void SetFieldData(const db::TField& field, unsigned char* buffer,
                    const void* src) override;
  bool GetFieldText(const db::TField& field, const unsigned char* buffer,
                    bool translate, std::string& out) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalInitRecord(unsigned char* buffer) override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  int GetRecordCount() const override;
  int GetRecNo(const unsigned char* buffer) const override;
  void InternalSetRecNo(int value) override;
  bool GetCanModify() const override;
  std::unique_ptr<db::TBlobStream> InternalCreateBlobStream(
      const db::TField& field, unsigned char* buffer,
      db::TBlobStreamMode mode) override;
  bool LocateRecord(const std::string& key_fields,
                    const db::TVariant& key_values,
                    db::TLocateOptions options) override;

 private:
  static constexpr int kBufferHeader = 9;
  static unsigned char* Image(unsigned char* buffer) {
    return buffer + kBufferHeader;
  }
  static const unsigned char* Image(const unsigned char* buffer) {
    return buffer + kBufferHeader;
  }

  pager::TPagedFileMode TableMode() const;
  void CreateTableFromDeclarations();
  void ReadFieldDefsFromTable();
  void AddIndexDefsFromFile();
  void ChooseCodePageMode();
  void ChooseTableCodePage();
  void AttachDeclaredIndexes(bool create);
  std::string ResolveIndexName(const std::string& name) const;
  void OpenCursor(const std::string& index_name);
  bool IsAcceptable(unsigned char* buffer, db::TGetMode mode);
  void CompileFilter();
  // Reads record `recno` into `buffer` and tells whether the dataset shows
  // it; a scan (gmNext, gmPrior) may be served by the table's read-ahead.
  bool ReadAcceptable(unsigned char* buffer, int32_t recno, int32_t position,
                      db::TGetMode mode = db::gmCurrent);
  // Index use (dbf_index.cpp).
  std::unique_ptr<pager::TVirtualCursor> NewIndexCursor(idx::TIndexFile* file,
                                                        const std::string& tag);
  bool KeyOfValue(idx::TIndexFile* file, const db::TVariant& value,
                  bool translate, std::vector<unsigned char>& key);
  // Searches the current tag of `file` for the key of `key_values`; the
  // record found (0 for none) in `recno`.
  bool IndexSearch(idx::TIndexFile* file, const db::TVariant& key_values,
                   db::TLocateOptions options, int32_t& recno);
  void FlushMemos(unsigned char* buffer);
  void ResetMemos();
  const TDbfIndexDef* FindIndexDefBySortField(const std::string& fields) const;

  std::string file_path_;
  std::string file_path_full_;
  std::string table_name_;
  int table_level_ = 4;
  TDbfOpenMode open_mode_ = omNormal;
  TDbfStorage storage_ = stoFile;
  pager::TMemoryStream* user_stream_ = nullptr;
  platform::TFileSystem* file_system_ = nullptr;
  std::optional<int32_t> wait_limit_ms_;
  bool durable_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool show_deleted_ = false;
  bool store_defs_ = false;
  TDateTimeHandling date_time_handling_ = dtBDETimeStamp;
  std::vector<TDbfIndexDef> index_defs_;
  std::string index_name_;

  std::unique_ptr<TDbfFile> dbf_file_;
  std::unique_ptr<pager::TVirtualCursor> cursor_;
  idx::TIndexFile* index_file_ = nullptr;  // gives the order, or none
  int32_t editing_record_ = -1;
  std::vector<unsigned char> search_buffer_;
  // The record whose image search_buffer_ holds as the file has it this
  // moment: one a search through a tag just read, or one this dataset
  // just wrote by a post. The cursor stands on it, and the next read of
  // the current record takes it from there instead of the file (one time
  // only; 0 when none).
  int32_t searched_record_ = 0;
  // Memo contents pending for the current edit, one slot per field.
  std::vector<std::unique_ptr<std::string>> memos_;
  std::vector<bool> memo_changed_;
  int code_page_mode_ = 1;
  int table_code_page_ = 0;
  // Texts of " " to "~" read from the table need no conversion.
  bool ascii_kept_ = true;
  int language_driver_ = 0;
  // The compiled record filter, or none.
  std::unique_ptr<TDbfParser> filter_parser_;

  // Follows the master's record.
  class TMasterLink : public db::TDataLink {
   public:
    explicit TMasterLink(TDbf& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.MasterChanged(); }
    void RecordChanged(db::TField* field) override {
      if (field == nullptr) owner_.MasterChanged();
    }

   private:
    TDbf& owner_;
  };
  void MasterChanged();
  bool ApplyMasterRange();
  TMasterLink master_link_{*this};
  std::string master_fields_;
  std::unique_ptr<TDbfParser> master_parser_;
};

}  // namespace storage

#endif  // STORAGE_DBF_H_
