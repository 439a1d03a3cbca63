// TDataSet: the generic dataset. It owns the state machine, the current
// record buffer, the field objects, navigation, editing, bookmarks, filters,
// the events and the notification of data sources; a descendant supplies the
// storage through the protected hooks below.
//
// States and transitions (the public operation that makes each one):
//
//   dsInactive --Open--> dsBrowse --Edit--> dsEdit --Post/Cancel--> dsBrowse
//                           |  \--Insert/Append--> dsInsert --Post/Cancel--/
//                           \--Close--> dsInactive (pending changes dropped)
//   dsFilter is a temporary state while OnFilterRecord runs; data sources
//   never see it.
//
// Moving (First, Last, Next, Prior, MoveBy, RecNo, GotoBookmark, Locate,
// Find*, Refresh, Insert, Append) first runs CheckBrowseMode: a record in
// edit or insert state is posted when modified and cancelled otherwise.
//
// ---------------------------------------------------------------------------
// Writing a descendant (the table dataset is one)
// ---------------------------------------------------------------------------
// The dataset keeps ONE current record buffer (plus one work buffer for
// fetching and searching). Buffers are RecordBufferSize() bytes, zeroed when
// allocated; the descendant decides their layout (typically a small header
// with the record's bookmark and cursor position, then the record image). The
// descendant keeps a cursor; the base keeps the cursor on the current record
// between operations and repositions it with InternalSetToRecord when it
// could have moved (after a fetch that failed at an end, or after
// CursorPosChanged()).
//
// Required hooks:
//   InternalOpen()     open the storage, create the cursor (positioned before
//                      the first record), fill FieldDefs(). Throw to fail
//                      (the base then calls InternalClose if IsCursorOpen());
//                      throw EAbort to give up silently. After it returns the
//                      base creates default fields (when the owner declared
//                      none) and binds every field to its definition by name.
//   InternalClose()    release the storage and the cursor. Fields are the
//                      base's business.
//   IsCursorOpen()     whether the storage is open.
//   RecordBufferSize() bytes of a record buffer; asked after InternalOpen.
//   InternalFirst()    cursor before the first record (gmNext then gives it).
//   InternalLast()     cursor after the last record (gmPrior then gives it).
//   GetRecord(buffer, mode)
//                      gmNext / gmPrior: move the cursor and read the next or
//                      prior acceptable record into `buffer`; gmCurrent: read
//                      the record under the cursor. Skip what must not be
//                      seen (deleted, outside a range, rejected by a filter:
//                      when IsFiltering(), call DoFilterRecord(buffer) for
//                      OnFilterRecord). Return grOK, grEOF / grBOF when the
//                      data ends (the cursor may then sit past the end), or
//                      grError when gmCurrent finds no acceptable record.
//                      Throw only for real failures (I/O, corruption).
//   GetBookmarkData(buffer)  the record's bookmark (its record number).
//   InternalGotoBookmark(bookmark)  put the cursor on that record.
//   GetFieldData(field, buffer, dest) / SetFieldData(field, buffer, src)
//                      decode / encode one field of the record in `buffer`
//                      in the value-buffer format of field.DataType()
//                      (fields.h). Use field.FieldNo() to find the column.
//                      GetFieldData with dest nullptr answers only whether
//                      the field has a value; SetFieldData with src nullptr
//                      clears it. The base has already checked state and
//                      read-only flags and chosen the buffer (the current
//                      record, or the one under test in a filter or search).
//   InternalPost()     store the current record (ActiveBuffer()): rewrite it
//                      in edit state, add it in insert state, and leave the
//                      cursor ON the stored record (the base re-reads it with
//                      gmCurrent). Throw to refuse: the state stays edit or
//                      insert and nothing is lost.
//   InternalDelete()   delete the record under the cursor; the base then
//                      re-reads gmCurrent, falling back to gmNext, gmPrior.
// Optional hooks (defaults in brackets):
//   InternalInitRecord(buffer)  blank a new record [nothing: it is zeroed].
//   InternalInsert(append)      before a new record starts [nothing]; append
//                               tells Append from Insert.
//   InternalEdit()     lock / re-read the current record into ActiveBuffer()
//                      [nothing]; throw to refuse ("Record locked.").
//   InternalCancel()   undo what InternalEdit / InternalInsert began (release
//                      a lock) [nothing]; State() tells which.
//   InternalRefresh()  drop cached data [nothing].
//   InternalSetToRecord(buffer)  [InternalGotoBookmark(GetBookmarkData())].
//   GetRecordCount()   [-1]. GetRecNo(buffer) [-1]. InternalSetRecNo(n).
//   GetCanModify()     [true]; false makes every change throw "Cannot modify
//                      a read-only dataset".
//   Translate(text, to_table)   code-page translation of string fields
//                      [unchanged].
//   InternalCreateBlobStream(field, buffer, mode)  [throws "Capability not
//                      supported"]. The base has checked the state for
//                      writing modes.
//   BookmarkValid, CompareBookmarks, Locate, LocateRecord, Lookup: generic
//                      versions scan in the current order with GetRecord.
// Helpers for descendants: ActiveBuffer(), DatabaseError() (prefixes Name()),
// CheckActive(), CheckInactive(), DoFilterRecord(), IsFiltering(),
// CursorPosChanged(), Resync(), RecordMatches(), TFieldBufferScope,
// DoBeforeScroll() / DoAfterScroll(). A descendant's destructor must call
// Close(): the base destructor can no longer reach the hooks.
//
// ---------------------------------------------------------------------------
// Data sources and controls
// ---------------------------------------------------------------------------
// Data sources registered with the dataset are told of every state change,
// scroll, record and field change (TDataSource, datasource.h). A Post first
// asks every data link to write its pending edit back (UpdateData).
// DisableControls / EnableControls nest; while disabled no data source is
// told anything (the dataset's own events, BeforeScroll and AfterScroll
// included, still run), and the last EnableControls tells them once. A grid
// that walks records to fetch rows does so between DisableControls and
// EnableControls and returns with GotoBookmark; it must not walk while the
// dataset is in edit or insert state (moving would post the record).
//
// Single-threaded, like the rest of the window.
#ifndef DB_DATASET_H_
#define DB_DATASET_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/blob.h"
#include "db/db_types.h"
#include "db/fields.h"
#include "db/variant.h"

namespace db {

class TDataSource;

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsFilter,
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

// What a dataset tells its data sources (and they their links).
enum TDataEvent : std::uint8_t {
  deFieldChange,      // a field of the current record changed
  deRecordChange,     // the current record was re-read (Edit)
  deDataSetChange,    // the records shown changed (open, post, refresh …)
  deDataSetScroll,    // the current record moved (Next, Prior, MoveBy)
  deLayoutChange,     // the fields were recreated
  deUpdateRecord,     // write pending control edits back (before a post)
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // an edit or insert is about to end
  deFieldListChange,  // field objects are about to be destroyed
};

// A record's bookmark: the storage's 4-byte record number; empty when there
// is no current record.
using TBookmark = std::optional<std::int32_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Component name; errors the dataset raises begin with "Name: ".
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // ---- Opening and state ----
  // Open: BeforeOpen, InternalOpen, fields, first record, dsBrowse,
  // AfterOpen, then AfterScroll when a record is there. On failure the
  // dataset stays closed and the error propagates.
  void Open() { SetActive(true); }
  // Close: BeforeClose, pending changes dropped, dsInactive, InternalClose,
  // default fields destroyed, AfterClose.
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  TDataSetState State() const { return state_; }
  // A field of the record in edit or insert state was set.
  bool Modified() const { return modified_; }
  bool CanModify() const { return GetCanModify(); }

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (negative: backwards); returns the
  // records moved (negative backwards). Stops at an end, setting Eof / Bof.
  int MoveBy(int distance);
  // Bof: at the first record after First, or a Prior found no more. Eof: at
  // the last record after Last, or a Next found no more. Both when empty.
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // No current record (closed, or no visible record); false while inserting.
  bool IsEmpty() const { return !has_record_; }
  // The storage's count (0 when closed; -1 when the storage cannot tell).
  int RecordCount() const;
  // The current record's number in the current order (-1 when none or while
  // inserting); setting moves there.
  int RecNo() const;
  void SetRecNo(int value);
  // Re-reads the current record and what the storage caches.
  void Refresh();

  // ---- Bookmarks ----
  TBookmark GetBookmark() const;
  // Moves to the bookmarked record; an empty bookmark does nothing. Throws
  // EDatabaseError "Record not found" (position unchanged) when the record
  // cannot be shown.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0; two empty bookmarks are equal, an empty one sorts after a
  // present one, others by record number.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // ---- Editing ----
  // Insert: a new record at the current position (Append: at the end); runs
  // BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert, AfterScroll.
  void Insert();
  void Append();
  // Edit: puts the current record in edit state (Insert when the dataset is
  // empty); BeforeEdit, InternalEdit, AfterEdit. Nothing in edit or insert.
  void Edit();
  // Post: data links write back their edits, BeforePost, required fields
  // checked, InternalPost, dsBrowse, current record re-read, AfterPost.
  // Throws "Dataset not in edit or insert mode" outside those states.
  void Post();
  // Cancel: BeforeCancel, InternalCancel, dsBrowse, the record before the
  // insert (or the edited record as stored) shown again, AfterCancel.
  void Cancel();
  // Delete: cancels an insert; else BeforeDelete, BeforeScroll,
  // InternalDelete, a neighbouring record shown, AfterDelete, AfterScroll.
  // An edit in progress is dropped first. Throws "Cannot perform this
  // operation on an empty dataset" without a current record.
  void Delete();
  // Posts a modified record, cancels an unmodified one (edit or insert).
  void CheckBrowseMode();
  // Asks the data links to write their edits into the fields.
  void UpdateRecord();

  // ---- Searching ----
  // Moves to the first record, in the current order, whose fields (names
  // separated by ";") match `key_values` (one value for one field, else an
  // array of as many values). Text fields compare without trailing blanks,
  // optionally without regard to case, and the last one with loPartialKey
  // by its beginning; other fields by variant equality. Returns false (no
  // move, no AfterScroll) when nothing matches or the values do not fit the
  // fields. Throws "Field '%s' not found" for an unknown name.
  virtual bool Locate(const std::string& key_fields, const TVariant& key_values,
                      TLocateOptions options);
  // The values of `result_fields` (one value, or an array) of the record
  // Locate would find, without moving; null when there is none.
  virtual TVariant Lookup(const std::string& key_fields,
                          const TVariant& key_values,
                          const std::string& result_fields);
  // Moves to the first / last / next / prior record that the filter accepts
  // (even when Filtered is false); false when there is none.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // ---- Filters ----
  // Setters refresh an open dataset when the value changes (Filter and
  // FilterOptions only while Filtered). The text's meaning is the
  // descendant's; the base runs OnFilterRecord.
  const std::string& Filter() const { return filter_; }
  virtual void SetFilter(std::string filter);
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool filtered);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options);

  // ---- Fields ----
  TFieldDefs& FieldDefs() { return field_defs_; }
  const TFieldDefs& FieldDefs() const { return field_defs_; }
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  // Throws "Field '%s' not found" (prefixed with Name()).
  TField& FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const {
    return fields_.FindField(name);
  }
  // Fields named in `names`, separated by ";" (blanks around names ignored).
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // Declares a persistent field (dataset closed; unique name). The dataset
  // owns it; the reference stays valid while the dataset lives.
  TField& AddField(std::unique_ptr<TField> field);
  template <class T, class... Args>
  T& AddField(Args&&... args) {
    auto field = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *field;
    AddField(std::move(field));
    return ref;
  }
  // FieldDefs made from the declared fields (name, type, size, required),
  // for a descendant that creates its storage from them.
  void InitFieldDefsFromFields();

  // Blob contents of `field` on the current record. Writing modes need the
  // edit or insert state ("Dataset not in edit or insert mode") and a
  // modifiable field. Setting TBlobField::AsString marks the field changed;
  // after writing through a stream yourself, call FieldChanged(field).
  std::unique_ptr<TBlobStream> CreateBlobStream(const TField& field,
                                                TBlobStreamMode mode);
  // Tells links and OnChange that `field` changed (blob written by stream).
  void FieldChanged(TField& field);
  // Code-page translation of text between the application (ANSI) and the
  // storage; string and memo fields call it.
  virtual std::string Translate(std::string_view text, bool to_table);

  // The master data source of a detail dataset, else nullptr (walked by
  // TDataSource::IsLinkedTo to refuse circular links).
  virtual TDataSource* DataSource() const { return nullptr; }

  // ---- Controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
  TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
  TDataSetNotifyEvent BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // ---- Hooks (see the header comment) ----
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual std::size_t RecordBufferSize() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual TGetResult GetRecord(unsigned char* buffer, TGetMode mode) = 0;
  virtual std::int32_t GetBookmarkData(const unsigned char* buffer) const = 0;
  virtual void InternalGotoBookmark(std::int32_t bookmark) = 0;
  virtual bool GetFieldData(const TField& field, const unsigned char* buffer,
                            void* dest) const = 0;
  virtual void SetFieldData(const TField& field, unsigned char* buffer,
                            const void* src) = 0;
  // The text of string field `field` in `buffer` put into `out` (storage
  // reused), translated to the application's code page when `translate`.
  // Answers whether the field has a value (`out` is empty when not). The
  // default reads it through GetFieldData and Translate.
  virtual bool GetFieldText(const TField& field, const unsigned char* buffer,
                            bool translate, std::string& out);
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalInitRecord(unsigned char* buffer) { (void)buffer; }
  virtual void InternalInsert(bool append) { (void)append; }
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(const unsigned char* buffer);
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo(const unsigned char* buffer) const;
  virtual void InternalSetRecNo(int value) { (void)value; }
  virtual bool GetCanModify() const { return true; }
  virtual std::unique_ptr<TBlobStream> InternalCreateBlobStream(
      const TField& field, unsigned char* buffer, TBlobStreamMode mode);
  // Positions the cursor on the first record matching the keys, in the
  // current order; false when none. Locate and Lookup restore the cursor
  // themselves afterwards. Generic version: a scan with GetRecord.
  virtual bool LocateRecord(const std::string& key_fields,
                            const TVariant& key_values, TLocateOptions options);

  // ---- Helpers for descendants ----
  unsigned char* ActiveBuffer() { return active_.data(); }
  const unsigned char* ActiveBuffer() const { return active_.data(); }
  // Throws EDatabaseError with `message`, prefixed "Name: " when named.
  [[noreturn]] void DatabaseError(std::string_view message) const;
  void CheckActive() const;     // "Cannot perform … on a closed dataset"
  void CheckInactive() const;   // "Cannot perform … on an open dataset"
  void CheckCanModify() const;  // "Cannot modify a read-only dataset"
  // Runs OnFilterRecord on the record in `buffer` (fields read it, state
  // dsFilter); true when there is no handler or it accepts.
  bool DoFilterRecord(unsigned char* buffer);
  // Filtered, or a Find* operation is running: GetRecord applies filters.
  bool IsFiltering() const { return filtered_ || finding_; }
  // The descendant moved its cursor off the current record behind the
  // base's back; the base repositions it before the next relative move.
  void CursorPosChanged() { cursor_synced_ = false; }
  // Re-reads the record under the cursor into the current buffer (falling
  // back to the next, then the prior record, else empty) and tells the
  // data sources.
  void Resync();
  // Whether the fields (read from the current field buffer) match the keys,
  // as Locate compares. `key_values` must fit `fields` (KeyValuesFit).
  bool RecordMatches(const std::vector<TField*>& fields,
                     const TVariant& key_values, TLocateOptions options) const;
  static bool KeyValuesFit(std::size_t field_count, const TVariant& key_values);
  void DoBeforeScroll();
  void DoAfterScroll();
  // Tells the data sources; while controls are disabled only a change of
  // the field list is noted (every navigation step asks: inline).
  void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0) {
    if (disable_count_ > 0 && event != deFieldListChange) return;
    NotifySources(event, field, distance);
  }

  // While alive, field reads and writes go to `buffer` instead of the
  // current record, and State() reads `state` (dsFilter for a filter test;
  // the present state to keep it). Nests.
  class TFieldBufferScope {
   public:
    TFieldBufferScope(TDataSet& dataset, unsigned char* buffer,
                      TDataSetState state);
    ~TFieldBufferScope();
    TFieldBufferScope(const TFieldBufferScope&) = delete;
    TFieldBufferScope& operator=(const TFieldBufferScope&) = delete;

   private:
    TDataSet& dataset_;
    unsigned char* saved_buffer_;
    TDataSetState saved_state_;
  };

 private:
  friend class TField;
  friend class TDataSource;

  // Opening and closing (dataset.cpp).
  void OpenCursor();
  void CloseCursor();
  void FailedOpenCleanup();
  void CreateFields();
  void BindFields();
  void UnbindFields();
  void DestroyDefaultFields();
  void SetState(TDataSetState state);

  // Record buffers and the cursor (dataset_nav.cpp).
  TGetResult FetchRecord(TGetMode mode);
  void ClearBuffers();
  void SyncCursor();
  void RestoreAfterInsert();
  void BeginInsertAppend(bool append);
  bool FindRecord(bool restart, bool go_forward);
  void CheckRequiredFields() const;

  // Field access (dataset_fields.cpp).
  bool ReadFieldData(const TField& field, void* dest) const;
  bool ReadFieldText(const TField& field, bool translate, std::string& out);
  void WriteFieldData(TField& field, const void* src);
  const unsigned char* FieldReadBuffer() const;
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void NotifySources(TDataEvent event, TField* field, int distance);

  std::string name_;
  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool has_record_ = false;
  bool cursor_synced_ = false;
  bool default_fields_ = false;
  bool finding_ = false;
  bool found_ = false;
  TBookmark insert_return_;
  std::vector<unsigned char> active_;
  std::vector<unsigned char> work_;
  unsigned char* field_buffer_ = nullptr;  // TFieldBufferScope's buffer

  std::string filter_;
  bool filtered_ = false;
  TFilterOptions filter_options_;

  TFieldDefs field_defs_;
  TFields fields_;

  std::vector<TDataSource*> sources_;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
};

}  // namespace db

#endif  // DB_DATASET_H_
