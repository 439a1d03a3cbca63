/*
 * Runs the dBase dataset's work on one table file. InternalOpen resolves the physical name and may
 * first build a missing table from the declared field and index definitions. It then opens a
 * TDbfFile, copies its field definitions, merges the production index's tags into index_defs_,
 * picks the code-page mode, attaches the declared indexes, compiles the filter and opens a cursor.
 * Reads go GetRecord → IsAcceptable → ReadAcceptable, which fills the 9-byte buffer header ahead
 * of the record image. Edits keep memo text pending in memos_ until InternalPost flushes it.
 * searched_record_ lets a search or a post hand its record image to the very next current-record
 * read.
 */
#include "storage/dbf.h"

#include <algorithm>
#include <cstring>

#include "db/db_str.h"
#include "pager/dbf_pgstr.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "storage/dbf_dbfcursor.h"
#include "storage/dbf_parser.h"
#include "storage/dbf_str.h"

namespace storage {

using pager::EDbfError;
using pager::EDbfWriteError;
using pager::GetLE32;
using pager::kStrFileNotFound;
using pager::pfExclusiveCreate;
using pager::pfExclusiveOpen;
using pager::pfMemoryCreate;
using pager::pfMemoryOpen;
using pager::pfReadOnly;
using pager::pfSharedOpen;
using pager::PutLE32;
using pager::TPagedFileMode;

namespace {

// Trims, then upper-cases only the ASCII letters a–z; every other byte is kept, so " name "
// becomes "NAME". Used to compare sort-field lists without regard to case or surrounding blanks.
std::string UpperTrim(std::string_view text) {
  std::string out(platform::Trim(text));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Only a leading '/' counts as absolute; an empty path is relative.
bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// The folder `value` names, with a trailing "/": absolute as it is, relative
// counted from the executable's folder ("" is that folder itself).
std::string FullFolder(const std::string& value) {
  // An absolute folder is only given its trailing delimiter. A relative one is expanded against
  // the executable's folder, so "" yields that folder itself.
  if (IsAbsolutePath(value)) {
    return platform::IncludeTrailingPathDelimiter(value);
  }
  std::string base = platform::ExecutableDir();
  if (value.empty()) return base;
  return platform::IncludeTrailingPathDelimiter(
      platform::ExpandFileName(value, base));
}

}  // namespace

// Starts at the executable's folder, so PhysicalFileName gives a usable path before any
// SetFilePath.
TDbf::TDbf() : file_path_full_(platform::ExecutableDir()) {}

TDbf::~TDbf() {
  try {
    // Close can throw; a destructor must not let that escape.
    Close();
  } catch (...) {
    // Closing writes a pending header only; nothing to report here.
  }
}

// ---- Paths and properties
// ----------------------------------------------------

void TDbf::SetFilePath(const std::string& value) {
  // Throws while the table is open, so the folder never changes under an open file.
  CheckInactive();
  // file_path_ keeps the value as given (only a delimiter added, "" stays ""). file_path_full_ is
  // the resolved folder that PhysicalFileName and ResolveIndexName build on.
  file_path_ =
      value.empty() ? value : platform::IncludeTrailingPathDelimiter(value);
  file_path_full_ = FullFolder(value);
}

void TDbf::SetTableName(const std::string& value) {
  // "data/t.dbf" splits into folder "data/" and name "t.dbf". A bare name has no folder and so
  // keeps the current FilePath.
  std::string folder = platform::ExtractFilePath(value);
  table_name_ = platform::ExtractFileName(value);
  if (!folder.empty()) SetFilePath(folder);
}

void TDbf::SetTableLevel(int level) {
  // Any other level is ignored silently and the previous level stays.
  if (level == 3 || level == 4 || level == 7 || level == 25) {
    table_level_ = level;
  }
}

void TDbf::SetShowDeleted(bool value) {
  // ReadAcceptable consults show_deleted_ on every read, so an open dataset must refresh to show
  // or hide deleted records.
  if (value == show_deleted_) return;
  show_deleted_ = value;
  if (Active()) Refresh();
}

void TDbf::AddIndexDef(const std::string& index_file,
                       const std::string& sort_field,
                       idx::TIndexOptions options) {
  // Duplicates are not checked. The definition takes effect at the next open
  // (AttachDeclaredIndexes) or table creation.
  index_defs_.push_back(
      TDbfIndexDef{index_file, sort_field, options, false, std::string()});
}

std::string TDbf::Version() const { return "6.09"; }

TPagedFileMode TDbf::TableMode() const {
  // Read-only wins over exclusive; memory storage overrides both.
  TPagedFileMode mode = read_only_   ? pfReadOnly
                        : exclusive_ ? pfExclusiveOpen
                                     : pfSharedOpen;
  if (storage_ == stoMemory) return pfMemoryOpen;
  return mode;
}

// ---- Opening and closing
// -----------------------------------------------------------

void TDbf::InternalOpen() {
  dbf_file_.reset();
  std::string path = PhysicalFileName();
  // For file storage "missing" means the file does not exist; for memory storage it means no user
  // stream has been set.
  bool missing = storage_ == stoFile ? !FileSystem().Exists(path)
                                     : user_stream_ == nullptr;
  // Creation happens only for a missing table in auto-create or temporary mode, or for memory
  // storage; otherwise the open below proceeds as it is.
  if (missing && (open_mode_ == omAutoCreate || open_mode_ == omTemporary ||
                  storage_ == stoMemory)) {
    bool create = true;
    // The handler may veto creation by clearing `create`, which turns into a file-not-found error
    // naming the path.
    if (BeforeAutoCreate) BeforeAutoCreate(*this, create);
    if (!create)
      throw EDbfError(platform::FormatText(kStrFileNotFound, {path}));
    CreateTableFromDeclarations();
  }
  // The file is configured completely before OpenTable, since mode, stream, wait limit and
  // handlers are all set on it beforehand.
  auto file = std::make_unique<TDbfFile>();
  file->SetFileSystem(file_system_);
  file->SetDurable(durable_);
  if (wait_limit_ms_) file->SetWaitLimit(*wait_limit_ms_);
  file->SetFileName(path);
  file->SetMode(TableMode());
  if (storage_ == stoMemory) file->SetStream(user_stream_);
  file->SetDateTimeHandling(date_time_handling_);
  file->SetOnLocaleError(OnLocaleError);
  file->SetOnIndexMissing(OnIndexMissing);
  file->OpenTable();
  // An aborted open throws before ownership moves, so dbf_file_ stays null and the dataset stays
  // closed.
  if (file->OpenAborted()) throw db::EAbort();
  dbf_file_ = std::move(file);
  // Every step from here can fail with dbf_file_ already set; the catch closes everything so no
  // half-open dataset remains.
  try {
    // The level follows the file's actual version, not the level set before opening.
    table_level_ = TDbfFieldDefs::LevelOfVersion(dbf_file_->Version());
    language_driver_ = dbf_file_->LanguageDriver();
    ReadFieldDefsFromTable();
    AddIndexDefsFromFile();
    ChooseCodePageMode();
    // Sized like a dataset record buffer (header included) so Image() applies to it as to any
    // buffer.
    search_buffer_.assign(RecordBufferSize(), 0);
    // false: existing index files are attached, not created.
    AttachDeclaredIndexes(false);
    memos_.clear();
    // One memo slot per table field, indexed by FieldNo() - 1; both vectors are kept the same
    // length.
    memos_.resize(dbf_file_->FieldDefs().Count());
    memo_changed_.assign(memos_.size(), false);
    CompileFilter();
    // A copy, because OpenCursor rewrites index_name_ while still using its argument for the error
    // text.
    std::string name = index_name_;
    OpenCursor(name);
    ApplyMasterRange();
    cursor_->MoveBeforeFirst();
  } catch (...) {
    InternalClose();
    throw;
  }
}

// Builds a new table from FieldDefs (taken from the field objects when none are declared) at the
// version for table_level_, then closes it so InternalOpen can open it in the normal mode.
void TDbf::CreateTableFromDeclarations() {
  if (FieldDefs().Count() == 0) InitFieldDefsFromFields();
  int version = TDbfFieldDefs::VersionOfLevel(table_level_);
  TDbfFieldDefs defs;
  defs.SetVersion(version);
  for (const db::TFieldDef& source : FieldDefs()) {
    TDatasetFieldDef d;
    d.name = source.name;
    d.data_type = source.data_type;
    d.size = source.size;
    d.precision = source.precision;
    d.required = source.required;
    defs.Add().AssignFromDataset(d);
  }
  std::string path = PhysicalFileName();
  auto file = std::make_unique<TDbfFile>();
  file->SetFileSystem(file_system_);
  file->SetFileName(path);
  // Exclusive create for a file, so an existing file is not taken over.
  file->SetMode(storage_ == stoMemory ? pfMemoryCreate : pfExclusiveCreate);
  if (storage_ == stoMemory) file->SetStream(user_stream_);
  file->SetVersion(version);
  file->SetLanguageDriver(language_driver_);
  file->SetDateTimeHandling(date_time_handling_);
  try {
    file->OpenTable();
    file->CreateTable(defs, 512);
    // Every declared index is created now (create = true), so the new table opens with its tags.
    for (const TDbfIndexDef& def : index_defs_) {
      file->AttachIndex(ResolveIndexName(def.index_file), def.sort_field,
                        def.options, true);
    }
    file->CloseTable();
  } catch (...) {
    // A half-made table must not stay behind to be opened next time.
    std::vector<std::string> companions;
    for (const auto& index : file->IndexFiles()) {
      companions.push_back(index->FileName());
    }
    file.reset();
    // Memory storage leaves nothing on disk to delete.
    if (storage_ == stoFile) {
      FileSystem().Delete(path);
      for (const std::string& name : companions) FileSystem().Delete(name);
    }
    throw;
  }
}

// Replaces the dataset's field definitions with those derived from the table's own field list,
// keeping precision, required, read-only and hidden flags.
void TDbf::ReadFieldDefsFromTable() {
  FieldDefs().Clear();
  for (const TDatasetFieldDef& d :
       BuildDatasetFieldDefs(dbf_file_->FieldDefs())) {
    db::TFieldDef& def = FieldDefs().Add(d.name, d.data_type, d.size);
    def.precision = d.precision;
    def.required = d.required;
    def.read_only = d.read_only;
    def.hidden = d.hidden;
  }
}

// Adds each production-index tag not already declared under the same name. from_file marks such
// entries, so AttachDeclaredIndexes skips them and InternalClose drops them.
void TDbf::AddIndexDefsFromFile() {
  idx::TIndexFile* mdx = dbf_file_->MdxFile();
  if (mdx == nullptr) return;
  std::vector<std::string> tags;
  mdx->ListTags(tags);
  for (const std::string& tag : tags) {
    bool declared =
        std::any_of(index_defs_.begin(), index_defs_.end(),
                    [&](const TDbfIndexDef& d) { return d.index_file == tag; });
    if (declared) continue;
    TDbfIndexDef def;
    def.index_file = tag;
    // Overwritten from the tag's description a few lines below.
    def.options = idx::ixExpression;
    def.from_file = true;
    idx::TTagDescription description;
    mdx->DescribeTag(tag, description);
    def.sort_field = description.sort_field;
    def.options = description.options;
    def.condition = description.condition;
    index_defs_.push_back(def);
  }
}

// ascii_kept_ lets GetFieldText skip conversion of plain-ASCII text. It is true when the table is
// ANSI, has no code page, or its code page maps printable ASCII to the same bytes as the ANSI one.
void TDbf::ChooseCodePageMode() {
  ChooseTableCodePage();
  ascii_kept_ =
      code_page_mode_ == 1 || table_code_page_ == 0 ||
      platform::KeepsPrintableAscii(table_code_page_, platform::AnsiCodePage());
}

void TDbf::ChooseTableCodePage() {
  table_code_page_ = dbf_file_->UseCodePage();
  // Maps a code page to a mode: ANSI 1, OEM 2, another installed page 3, anything else 0.
  auto mode_of = [](int cp) {
    if (cp == platform::AnsiCodePage()) return 1;
    if (cp == platform::OemCodePage()) return 2;
    return platform::IsCodePageInstalled(cp) ? 3 : 0;
  };
  code_page_mode_ = mode_of(table_code_page_);
  if (code_page_mode_ != 0) return;
  // Only an unknown page reaches here. Without a handler the action stays laReadOnly, mode stays 0
  // and GetCanModify answers false.
  TDbfLanguageAction action = laReadOnly;
  if (OnLanguageWarning) OnLanguageWarning(*this, action);
  switch (action) {
    case laForceOEM:
      table_code_page_ = platform::OemCodePage();
      code_page_mode_ = 2;
      break;
    case laForceANSI:
      table_code_page_ = platform::AnsiCodePage();
      code_page_mode_ = 1;
      break;
    case laDefault:
      table_code_page_ =
          pager::DriverCodePage(DbfGlobals().default_language_driver);
      // The default driver's page can itself be unknown, which leaves mode 0.
      code_page_mode_ = mode_of(table_code_page_);
      break;
    default:
      break;
  }
}

std::string TDbf::ResolveIndexName(const std::string& name) const {
  std::string trimmed(platform::Trim(name));
  // A name without extension is a tag and is returned trimmed as it is. Names with an extension
  // are files, placed relative to file_path_full_ unless their folder is absolute.
  if (platform::ExtractFileExt(trimmed).empty()) return trimmed;
  std::string folder = platform::ExtractFilePath(trimmed);
  std::string full =
      IsAbsolutePath(folder)
          ? platform::IncludeTrailingPathDelimiter(folder)
          : platform::IncludeTrailingPathDelimiter(
                platform::ExpandFileName(folder, file_path_full_));
  // For example "idx/a.ndx" takes its folder "idx/" expanded against file_path_full_, then "a.ndx"
  // is appended.
  return full + platform::ExtractFileName(trimmed);
}

void TDbf::AttachDeclaredIndexes(bool create) {
  for (const TDbfIndexDef& def : index_defs_) {
    // Tags found in the production index are opened with it and need no attaching.
    if (def.from_file) continue;
    dbf_file_->AttachIndex(ResolveIndexName(def.index_file), def.sort_field,
                           def.options, create);
  }
}

void TDbf::InternalClose() {
  // Drops the tags added at open (from_file, no extension) so the next open lists them afresh;
  // declared entries and from_file entries with an extension stay.
  index_defs_.erase(
      std::remove_if(index_defs_.begin(), index_defs_.end(),
                     [](const TDbfIndexDef& d) {
                       return d.from_file &&
                              platform::ExtractFileExt(d.index_file).empty();
                     }),
      index_defs_.end());
  memos_.clear();
  memo_changed_.clear();
  search_buffer_.clear();
  // The cursor goes before the table file, since it works on that file.
  cursor_.reset();
  index_file_ = nullptr;
  // Any edit marker is forgotten without CancelEdit.
  editing_record_ = -1;
  filter_parser_.reset();
  master_parser_.reset();
  if (dbf_file_ != nullptr) {
    dbf_file_->CloseTable();
    dbf_file_.reset();
  }
}

std::size_t TDbf::RecordBufferSize() const {
  // Header plus record length; a closed dataset gives only the 9-byte header.
  return kBufferHeader + (dbf_file_ ? dbf_file_->RecordSize() : 0);
}

// ---- Order and cursors
// ---------------------------------------------------------------

void TDbf::OpenCursor(const std::string& index_name) {
  // The record the old cursor stood on (1 without one) is kept so the new order starts on the same
  // record.
  int32_t current = cursor_ ? cursor_->CurrentRecord() : 1;
  cursor_.reset();
  index_file_ = nullptr;
  // "" resolves to "", which means physical order.
  std::string resolved = ResolveIndexName(index_name);
  if (!resolved.empty()) index_file_ = dbf_file_->FindIndexFile(resolved);
  if (index_file_ != nullptr) {
    cursor_ = NewIndexCursor(index_file_, resolved);
  }
  // Covers both a name no open index has and an index cursor that could not be made: physical
  // order then, with index_name_ cleared.
  if (cursor_ == nullptr) {
    index_file_ = nullptr;
    cursor_ = std::make_unique<TDbfCursor>(dbf_file_.get());
    index_name_.clear();
  } else {
    index_name_ = index_name;
  }
  // Positions on the kept record, then restricts an indexed order to the master's key.
  cursor_->GoToRecord(current);
  if (index_file_ != nullptr) ApplyMasterRange();
  // The error comes last, so the dataset is left usable in physical order.
  if (!resolved.empty() && index_file_ == nullptr) {
    throw EDbfError(platform::FormatText(kStrIndexNotExists, {index_name}));
  }
}

void TDbf::SetIndexName(const std::string& value) {
  // Stored even when closed; InternalOpen opens its cursor from index_name_.
  index_name_ = value;
  if (!Active()) return;
  CheckBrowseMode();
  try {
    OpenCursor(value);
  } catch (...) {
    // Resync on both paths so the buffers match whichever cursor OpenCursor left.
    Resync();
    throw;
  }
  Resync();
}

const TDbfIndexDef* TDbf::FindIndexDefBySortField(
    const std::string& fields) const {
  // Only tags without a condition qualify; the first whose trimmed, upper-cased sort field equals
  // the wanted list wins.
  std::string wanted = UpperTrim(fields);
  for (const TDbfIndexDef& def : index_defs_) {
    if (def.condition.empty() && UpperTrim(def.sort_field) == wanted) {
      return &def;
    }
  }
  return nullptr;
}

std::string TDbf::IndexFieldNames() const {
  for (const TDbfIndexDef& def : index_defs_) {
    // Empty in physical order or when the current name matches no definition exactly.
    if (def.index_file == index_name_) return def.sort_field;
  }
  return std::string();
}

void TDbf::SetIndexFieldNames(const std::string& value) {
  const TDbfIndexDef* def = FindIndexDefBySortField(value);
  // An unknown field list selects physical order rather than failing.
  SetIndexName(def != nullptr ? def->index_file : std::string());
}

void TDbf::SetRange(const db::TVariant& low, const db::TVariant& high,
                    bool key_is_ansi) {
  // No active index or a null bound: the call does nothing.
  if (index_file_ == nullptr || low.IsNull() || high.IsNull()) return;
  std::vector<unsigned char> low_key, high_key;
  KeyOfValue(index_file_, low, key_is_ansi, low_key);
  KeyOfValue(index_file_, high, key_is_ansi, high_key);
  // Both bounds are inclusive; First then moves into the new range.
  index_file_->SetKeyRange(low_key.data(), high_key.data());
  if (Active()) First();
}

void TDbf::CancelRange() {
  if (index_file_ == nullptr) return;
  index_file_->DropKeyRange();
  if (Active()) Refresh();
}

// ---- Reading records
// -------------------------------------------------------------------

// A new scan or a refresh reads the file afresh.
void TDbf::InternalFirst() {
  // Dropping the read-ahead makes the next scan read the file afresh.
  dbf_file_->DropReadAhead();
  cursor_->MoveBeforeFirst();
}

void TDbf::InternalLast() {
  dbf_file_->DropReadAhead();
  cursor_->MoveAfterLast();
}

void TDbf::InternalRefresh() {
  if (dbf_file_ != nullptr) dbf_file_->DropReadAhead();
}

bool TDbf::IsAcceptable(unsigned char* buffer, db::TGetMode mode) {
  return ReadAcceptable(buffer, cursor_->CurrentRecord(), cursor_->Position(),
                        mode);
}

bool TDbf::ReadAcceptable(unsigned char* buffer, int32_t recno,
                          int32_t position, db::TGetMode mode) {
  // Consumed on every call, hit or not, so the handed-over image serves at most one read.
  const int32_t searched = searched_record_;
  searched_record_ = 0;
  if (recno <= 0 || !dbf_file_->IsRecordPresent(recno)) return false;
  int32_t got;
  // The copy is skipped when the target is search_buffer_ itself.
  if (mode == db::gmCurrent && recno == searched &&
      buffer != search_buffer_.data()) {
    // Read by the search, or written by the post, a moment ago.
    std::memcpy(Image(buffer), Image(search_buffer_.data()),
                static_cast<size_t>(dbf_file_->RecordSize()));
    got = dbf_file_->RecordSize();
  } else if (mode == db::gmCurrent) {
    got = dbf_file_->ReadRecord(recno, Image(buffer));
  } else {
    got = dbf_file_->ReadRecordAhead(recno, Image(buffer), mode == db::gmNext);
  }
  // A short read counts as no record.
  if (got < dbf_file_->RecordSize()) return false;
  // '*' in the image's first byte marks a deleted record, as InternalDelete writes it.
  if (!show_deleted_ && Image(buffer)[0] == '*') return false;
  if (pager::IsUnwrittenRecord(Image(buffer), dbf_file_->RecordSize())) {
    return false;
  }
  // Header: physical record number, flag 0, cursor position at offset 5.
  PutLE32(buffer, static_cast<uint32_t>(recno));
  buffer[4] = 0;
  PutLE32(buffer + 5, static_cast<uint32_t>(position));
  if (!IsFiltering()) return true;
  if (filter_parser_ != nullptr) {
    filter_parser_->SetRecordNumber(recno);
    // A zero first byte of the filter result rejects the record; the generic DoFilterRecord
    // decides the rest.
    if (*filter_parser_->ExtractFromRecord(Image(buffer)) == 0) return false;
  }
  return DoFilterRecord(buffer);
}

db::TGetResult TDbf::GetRecord(unsigned char* buffer, db::TGetMode mode) {
  if (cursor_ == nullptr) return db::grError;
  // gmNext and gmPrior keep moving past records not shown. gmCurrent cannot move, so an
  // unacceptable current record is an error; -1 in the bookmark marks "no record".
  for (;;) {
    if (mode == db::gmNext && !cursor_->MoveNext()) {
      PutLE32(buffer, static_cast<uint32_t>(-1));
      return db::grEOF;
    }
    if (mode == db::gmPrior && !cursor_->MovePrior()) {
      PutLE32(buffer, static_cast<uint32_t>(-1));
      return db::grBOF;
    }
    if (IsAcceptable(buffer, mode)) return db::grOK;
    if (mode == db::gmCurrent) {
      PutLE32(buffer, static_cast<uint32_t>(-1));
      return db::grError;
    }
  }
}

std::int32_t TDbf::GetBookmarkData(const unsigned char* buffer) const {
  return static_cast<int32_t>(GetLE32(buffer));
}

void TDbf::InternalGotoBookmark(std::int32_t bookmark) {
  dbf_file_->DropReadAhead();
  // 0 and INT32_MAX stand for the first and the last record: the cursor moves past the end, then
  // steps onto the nearest record.
  if (bookmark == 0) {
    cursor_->MoveBeforeFirst();
    cursor_->MoveNext();
  } else if (bookmark == INT32_MAX) {
    cursor_->MoveAfterLast();
    cursor_->MovePrior();
  } else if (cursor_->CurrentRecord() != bookmark) {
    cursor_->GoToRecord(bookmark);
  }
}

int TDbf::CompareBookmarks(const db::TBookmark& a,
                           const db::TBookmark& b) const {
  // A missing bookmark sorts after every present one; two missing ones are equal.
  if (!a && !b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int TDbf::GetRecordCount() const {
  // The cursor's position count, which follows the current order and range; 0 when closed.
  return cursor_ ? cursor_->PositionCount() : 0;
}

int TDbf::GetRecNo(const unsigned char* buffer) const {
  // Bytes 5 to 8 of the header hold the cursor position that ReadAcceptable stored.
  return static_cast<int32_t>(GetLE32(buffer + 5));
}

void TDbf::InternalSetRecNo(int value) {
  dbf_file_->DropReadAhead();
  cursor_->SetPosition(value);
}

int32_t TDbf::PhysicalRecNo() const {
  // The first four bytes hold the physical record number.
  if (!Active() || IsEmpty()) return 0;
  return static_cast<int32_t>(GetLE32(ActiveBuffer()));
}

// ---- Fields
// -------------------------------------------------------------------------------

bool TDbf::GetFieldData(const db::TField& field, const unsigned char* buffer,
                        void* dest) const {
  // FieldNo() is 1-based; the table's field list is 0-based.
  int index = field.FieldNo() - 1;
  if (dbf_file_ == nullptr || index < 0) return false;
  const TDbfFieldDef& def = dbf_file_->FieldDefs()[index];
  // For a memo, pending text changed in this edit decides; otherwise a block number above 0 means
  // a value.
  if (def.IsBlob()) {
    // A memo has a value when its block number is set (or its pending text
    // is not empty).
    if (index < static_cast<int>(memos_.size()) && memos_[index] != nullptr &&
        memo_changed_[index]) {
      return !memos_[index]->empty();
    }
    int32_t block = 0;
    dbf_file_->GetFieldData(index, db::ftInteger, &block, Image(buffer));
    return block > 0;
  }
  return dbf_file_->GetFieldData(index, field.DataType(), dest, Image(buffer));
}

void TDbf::SetFieldData(const db::TField& field, unsigned char* buffer,
                        const void* src) {
  int index = field.FieldNo() - 1;
  if (dbf_file_ == nullptr || index < 0) return;
  dbf_file_->SetFieldData(index, field.DataType(), Image(buffer), src);
}

bool TDbf::GetFieldText(const db::TField& field, const unsigned char* buffer,
                        bool translate, std::string& out) {
  int index = field.FieldNo() - 1;
  // With OnTranslate set, or no table or field, the generic dataset reads the text instead.
  TTextRead result = dbf_file_ == nullptr || index < 0 || OnTranslate
                         ? trNoText
                         : dbf_file_->GetFieldText(index, Image(buffer), out);
  if (result == trNoText) {
    return TDataSet::GetFieldText(field, buffer, translate, out);
  }
  // Converts table text to ANSI unless it is not wanted, the table is ANSI, the page is unknown,
  // or the text is plain ASCII and the page keeps ASCII. An OEM table's "ABC" is left as it is;
  // accented text is converted.
  if (translate && code_page_mode_ != 1 && table_code_page_ != 0 &&
      !(ascii_kept_ &&
        (result == trAsciiValue || platform::IsPrintableAscii(out)))) {
    platform::ConvertCodePageInPlace(out, table_code_page_,
                                     platform::AnsiCodePage());
  }
  // trNoValue reports a null field.
  return result != trNoValue;
}

std::string TDbf::Translate(std::string_view text, bool to_table) {
  if (OnTranslate) {
    std::string dest;
    // A return n with 0 ≤ n < length shortens dest to n bytes; -1 or a larger n keeps all of it.
    int n = OnTranslate(*this, std::string(text), dest, to_table);
    if (n >= 0 && n < static_cast<int>(dest.size())) dest.resize(n);
    return dest;
  }
  // ANSI tables and tables with no code page pass text unchanged both ways.
  if (code_page_mode_ == 1 || table_code_page_ == 0) return std::string(text);
  return to_table ? platform::ConvertCodePage(text, platform::AnsiCodePage(),
                                              table_code_page_)
                  : platform::ConvertCodePage(text, table_code_page_,
                                              platform::AnsiCodePage());
}

// Mode 0 (unknown code page) makes the dataset read-only.
bool TDbf::GetCanModify() const { return !read_only_ && code_page_mode_ != 0; }

std::unique_ptr<db::TBlobStream> TDbf::InternalCreateBlobStream(
    const db::TField& field, unsigned char* buffer, db::TBlobStreamMode mode) {
  int index = field.FieldNo() - 1;
  // Only table fields have memo slots; any other index is reported as unsupported.
  if (index < 0 || index >= static_cast<int>(memos_.size())) {
    DatabaseError(db::kStrCapabilityNotSupported);
  }
  // The memo is read from its block once per edit; a slot already changed keeps its pending text
  // for later streams.
  if (memos_[index] == nullptr || !memo_changed_[index]) {
    int32_t block = 0;
    dbf_file_->GetFieldData(index, db::ftInteger, &block, Image(buffer));
    TMemoFile* memo = dbf_file_->MemoFile();
    memos_[index] = std::make_unique<std::string>(
        memo != nullptr && block > 0 ? memo->ReadMemo(block) : std::string());
  }
  // Any writing mode marks the slot, so FlushMemos stores it and GetFieldData judges by it.
  if (mode != db::bmRead) memo_changed_[index] = true;
  return std::make_unique<db::TMemoryBlobStream>(*memos_[index], mode);
}

// Writes each changed memo and stores its block number in the record image, so it must run before
// the image is written.
void TDbf::FlushMemos(unsigned char* buffer) {
  TMemoFile* memo = dbf_file_->MemoFile();
  for (size_t i = 0; i < memos_.size(); ++i) {
    if (!memo_changed_[i] || memos_[i] == nullptr || memo == nullptr) continue;
    int32_t block = 0;
    dbf_file_->GetFieldData(static_cast<int>(i), db::ftInteger, &block,
                            Image(buffer));
    int32_t previous_length = 0;
    if (block > 0) {
      // The previous length is taken by reading the whole old memo.
      previous_length = static_cast<int32_t>(memo->ReadMemo(block).size());
    }
    int32_t new_block = memo->WriteMemo(block, previous_length, *memos_[i]);
    // The error flag is cleared before throwing, so the next write starts clean.
    if (memo->WriteError()) {
      memo->ClearWriteError();
      throw EDbfWriteError(kStrWriteError);
    }
    // A block number of 0 or less clears the field (nullptr).
    dbf_file_->SetFieldData(static_cast<int>(i), db::ftInteger, Image(buffer),
                            new_block > 0 ? &new_block : nullptr);
  }
}

// Drops every pending memo, so the next stream reloads from the record.
void TDbf::ResetMemos() {
  for (size_t i = 0; i < memos_.size(); ++i) {
    memos_[i].reset();
    memo_changed_[i] = false;
  }
}

// ---- Editing
// --------------------------------------------------------------------------------

void TDbf::InternalInitRecord(unsigned char* buffer) {
  dbf_file_->InitRecord(Image(buffer));
  // A new record has no physical number yet: -1.
  PutLE32(buffer, static_cast<uint32_t>(-1));
  ResetMemos();
}

void TDbf::InternalEdit() {
  int32_t recno = cursor_->CurrentRecord();
  ResetMemos();
  // Begins the edit on the current record and remembers it, so Post and Cancel address the same
  // record.
  dbf_file_->BeginEdit(recno, Image(ActiveBuffer()));
  editing_record_ = recno;
}

void TDbf::InternalCancel() {
  ResetMemos();
  // Inserts never set editing_record_, so only an edit is cancelled in the table.
  if (editing_record_ > 0) {
    dbf_file_->CancelEdit(editing_record_);
    editing_record_ = -1;
  }
}

void TDbf::InternalPost() {
  unsigned char* buffer = ActiveBuffer();
  // Memos first, so the image written below carries their new block numbers.
  FlushMemos(buffer);
  int32_t recno;
  if (State() == db::dsEdit) {
    recno = editing_record_;
    dbf_file_->UpdateRecord(recno, Image(buffer));
    editing_record_ = -1;
  } else {
    // Appending yields the new physical record number.
    recno = dbf_file_->AppendRecord(Image(buffer));
  }
  // The cursor moves onto the posted record and hands its image to the next current read.
  if (recno > 0) {
    cursor_->GoToRecord(recno);
    // The image as written (stamps and counters included) is what the
    // dataset reads back right after the post.
    std::memcpy(Image(search_buffer_.data()), Image(buffer),
                static_cast<size_t>(dbf_file_->RecordSize()));
    searched_record_ = recno;
  }
  ResetMemos();
}

void TDbf::InternalDelete() {
  // Deletion reuses the edit path: take the record, set the '*' flag, notify, then write it back.
  // A failure cancels the edit before rethrowing.
  int32_t recno = cursor_->CurrentRecord();
  unsigned char* image = Image(ActiveBuffer());
  dbf_file_->BeginEdit(recno, image);
  editing_record_ = recno;
  try {
    image[0] = '*';
    dbf_file_->RecordDeleted(recno, image);
    dbf_file_->UpdateRecord(recno, image);
  } catch (...) {
    dbf_file_->CancelEdit(recno);
    editing_record_ = -1;
    throw;
  }
  editing_record_ = -1;
  // Repositions the cursor on the deleted record after the write.
  cursor_->GoToRecord(recno);
}

// ---- Searching
// -------------------------------------------------------------------------------

db::TVariant TDbf::Lookup(const std::string& key_fields,
                          const db::TVariant& key_values,
                          const std::string& result_fields) {
  // Null key values find nothing, without any search.
  if (key_values.IsNull()) return db::TVariant();
  return db::TDataSet::Lookup(key_fields, key_values, result_fields);
}

bool TDbf::LocateRecord(const std::string& key_fields,
                        const db::TVariant& key_values,
                        db::TLocateOptions options) {
  if (cursor_ == nullptr) return false;
  // Keys hold the text with its case: a search without regard to case
  // reads the records instead.
  if (options.Contains(db::loCaseInsensitive)) {
    return db::TDataSet::LocateRecord(key_fields, key_values, options);
  }
  int32_t recno = 0;
  // The current order's tag when it is keyed on exactly these fields.
  if (index_file_ != nullptr && index_file_->Expression() == key_fields) {
    // A failed search leaves the cursor where it was.
    if (!IndexSearch(index_file_, key_values, options, recno)) return false;
    cursor_->GoToRecord(recno);
    // Hands the record just found to the next current-record read.
    searched_record_ = recno;
    return true;
  }
  // Otherwise a declared index on these fields, searched on the side.
  const TDbfIndexDef* def = FindIndexDefBySortField(key_fields);
  idx::TIndexFile* file =
      def != nullptr
          ? dbf_file_->FindIndexFile(ResolveIndexName(def->index_file))
          : nullptr;
  if (file == nullptr) {
    return db::TDataSet::LocateRecord(key_fields, key_values, options);
  }
  // The side search switches that file's tag; the previous tag is restored on both success and
  // failure.
  std::string previous = file->CurrentTag();
  bool found;
  try {
    file->UseTag(ResolveIndexName(def->index_file));
    found = IndexSearch(file, key_values, options, recno);
  } catch (...) {
    file->UseTag(previous);
    throw;
  }
  file->UseTag(previous);
  if (found) {
    cursor_->GoToRecord(recno);
    searched_record_ = recno;
  }
  return found;
}

// ---- Filters
// ------------------------------------------------------------------------------------

void TDbf::SetFilter(std::string filter) {
  // Compared before the base class stores the new text. The filter is recompiled only while a
  // table is open; InternalOpen compiles it otherwise.
  bool changed = filter != Filter();
  db::TDataSet::SetFilter(std::move(filter));
  if (changed && dbf_file_ != nullptr) CompileFilter();
}

void TDbf::SetFilterOptions(db::TFilterOptions options) {
  bool changed = !(options == FilterOptions());
  db::TDataSet::SetFilterOptions(options);
  if (changed && dbf_file_ != nullptr) CompileFilter();
}

void TDbf::CompileFilter() {
  if (Filter().empty()) {
    filter_parser_.reset();
    return;
  }
  // One parser is reused across filter changes; only its options and expression are set again.
  if (filter_parser_ == nullptr) {
    filter_parser_ = std::make_unique<TDbfParser>(dbf_file_.get());
    filter_parser_->SetRawTextFields(false);
  }
  // Partial comparison stays on unless foNoPartialCompare is given.
  filter_parser_->SetWildcardEquals(
      !FilterOptions().Contains(db::foNoPartialCompare));
  filter_parser_->SetIgnoreCase(
      FilterOptions().Contains(db::foCaseInsensitive));
  // Both kinds of compile error drop the parser and clear the filter text, so no broken filter
  // stays set.
  try {
    filter_parser_->SetExpression(Filter());
  } catch (const EDbfError&) {
    // A filter that does not compile is dropped, as at open.
    filter_parser_.reset();
    db::TDataSet::SetFilter(std::string());
  } catch (const expr::EParserException&) {
    filter_parser_.reset();
    db::TDataSet::SetFilter(std::string());
  }
}

// ---- Master/detail
// ------------------------------------------------------------------

void TDbf::SetMasterSource(db::TDataSource* source) {
  // A source that leads back to this dataset is refused before anything changes.
  if (source != nullptr && source->IsLinkedTo(this)) {
    DatabaseError(db::kStrCircularDataLink);
  }
  bool had_master = master_link_.DataSource() != nullptr;
  // The parser belongs to the old master's file and is rebuilt on the next use.
  master_parser_.reset();
  master_link_.SetDataSource(source);
  // Removing a link while open and ordered by an index drops its range; every other change
  // reapplies the link.
  if (source == nullptr && had_master && index_file_ != nullptr && Active()) {
    // The link's range goes with the link.
    index_file_->DropKeyRange();
    Refresh();
    return;
  }
  MasterChanged();
}

void TDbf::SetMasterFields(const std::string& fields) {
  master_fields_ = fields;
  // Reset so the new expression is compiled on the next ApplyMasterRange.
  master_parser_.reset();
  MasterChanged();
}

const unsigned char* TDbf::CurrentRecordImage() const {
  if (!Active() || IsEmpty()) return nullptr;
  return Image(ActiveBuffer());
}

// Sets the active index's range to the master's key; false when no link
// applies (no index, no master record, no expression).
bool TDbf::ApplyMasterRange() {
  // A master that is not a TDbf gives nullptr and no link.
  auto* master = dynamic_cast<TDbf*>(master_link_.DataSource()
                                         ? master_link_.DataSource()->DataSet()
                                         : nullptr);
  if (master == nullptr || master_fields_.empty() || index_file_ == nullptr ||
      master->DbfFile() == nullptr) {
    return false;
  }
  // Compiled once against the master's file; SetMasterSource and SetMasterFields reset it.
  if (master_parser_ == nullptr) {
    master_parser_ = std::make_unique<TDbfParser>(master->DbfFile());
    master_parser_->SetRawTextFields(false);
    master_parser_->SetExpression(master_fields_);
  }
  const unsigned char* record = master->CurrentRecordImage();
  // The key buffer starts as kKeyBufferSize spaces.
  std::vector<unsigned char> key(idx::kKeyBufferSize, ' ');
  if (record == nullptr) {
    // No master record: a key no record has keeps the detail empty.
    std::memset(key.data(), 0xFF, key.size());
  } else {
    const char* value = master_parser_->ExtractFromRecord(record);
    db::TVariant v;
    // The result bytes are read according to the result type; any other type is read as a double.
    switch (master_parser_->ResultType()) {
      case expr::etText:
        // The parser gives ANSI text; the key is in our code page.
        v = db::TVariant(std::string(value));
        break;
      case expr::etInteger:
        v = db::TVariant(*reinterpret_cast<const int32_t*>(value));
        break;
      case expr::etLargeInteger:
        v = db::TVariant(*reinterpret_cast<const int64_t*>(value));
        break;
      default:
        v = db::TVariant(*reinterpret_cast<const double*>(value));
        break;
    }
    // Translation on (true), since the value is ANSI text.
    KeyOfValue(index_file_, v, true, key);
  }
  // Low and high are the same key, so only records with that key remain.
  index_file_->SetKeyRange(key.data(), key.data());
  return true;
}

void TDbf::MasterChanged() {
  // Only an open dataset in browse state follows its master, so an edit in progress is not
  // disturbed; First then moves into the new range.
  if (!Active() || State() != db::dsBrowse) return;
  if (ApplyMasterRange()) First();
}

}  // namespace storage
