// TDataSet: the current record, navigation, bookmarks and editing.
//
// Invariants between public calls:
//   1. has_record_: active_ holds a record read from the storage, or (in
//      dsInsert) the new record. Without it the dataset shows no record and
//      Bof and Eof are both true.
//   2. cursor_synced_: the descendant's cursor is on the record in active_.
//      A fetch that fails at an end leaves the cursor past it, so the flag
//      drops and SyncCursor repositions before the next relative move.
//   3. insert_return_: in dsInsert, the bookmark of the record shown before
//      the insert, to which Cancel returns.
#include <algorithm>

#include "db/dataset.h"
#include "db/db_str.h"

namespace db {

// ---- Buffers and cursor
// -------------------------------------------------------

TGetResult TDataSet::FetchRecord(TGetMode mode) {
  // Reading into work_ and swapping only on success leaves active_ intact when a fetch fails.
  TGetResult result = GetRecord(work_.data(), mode);
  if (result == grOK) {
    active_.swap(work_);
    has_record_ = true;
    cursor_synced_ = true;
  } else {
    cursor_synced_ = false;
  }
  return result;
}

void TDataSet::ClearBuffers() {
  // The buffer contents are left alone; only the flags say no record is shown.
  has_record_ = false;
  bof_ = true;
  eof_ = true;
}

void TDataSet::SyncCursor() {
  // A new insert record is not in storage yet, and without a record there is nothing to return to.
  // Either way the flag becomes true.
  if (!cursor_synced_ && has_record_ && state_ != dsInsert) {
    InternalSetToRecord(active_.data());
  }
  cursor_synced_ = true;
}

void TDataSet::InternalSetToRecord(const unsigned char* buffer) {
  // The default reaches a record by its bookmark.
  InternalGotoBookmark(GetBookmarkData(buffer));
}

void TDataSet::Resync() {
  // Tries the current record, then the next, then the prior. After a delete the current row is
  // gone, so the next is shown, or the prior one if the last row was deleted.
  if (FetchRecord(gmCurrent) == grOK || FetchRecord(gmNext) == grOK ||
      FetchRecord(gmPrior) == grOK) {
    bof_ = false;
    eof_ = false;
  } else {
    ClearBuffers();
  }
  DataEvent(deDataSetChange);
}

// ---- Navigation
// ---------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalFirst();
  // Bof stays true after the first record is fetched. An empty dataset leaves both flags true and
  // no record.
  if (FetchRecord(gmNext) == grOK) eof_ = false;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  // Mirror of First: Eof stays true and Bof drops on success.
  if (FetchRecord(gmPrior) == grOK) bof_ = false;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) {
    return 0;
  }
  bof_ = false;
  eof_ = false;
  // A previous failed fetch may have left the cursor past an end, so it is realigned before
  // relative moves.
  SyncCursor();
  int moved = 0;
  // MoveBy(3) with two records ahead makes two fetches succeed; the third fails, setting eof_, and
  // 2 is returned.
  for (; distance > 0; --distance, ++moved) {
    if (FetchRecord(gmNext) != grOK) {
      eof_ = true;
      break;
    }
  }
  for (; distance < 0; ++distance, --moved) {
    if (FetchRecord(gmPrior) != grOK) {
      bof_ = true;
      break;
    }
  }
  DataEvent(deDataSetScroll, nullptr, moved);
  DoAfterScroll();
  return moved;
}

int TDataSet::RecordCount() const { return Active() ? GetRecordCount() : 0; }

int TDataSet::GetRecNo(const unsigned char* buffer) const {
  (void)buffer;
  // The base has no record numbers and reports -1.
  return -1;
}

int TDataSet::RecNo() const {
  if (field_buffer_ != nullptr) return GetRecNo(field_buffer_);
  // An insert record has no number yet.
  if (!Active() || !has_record_ || state_ == dsInsert) return -1;
  return GetRecNo(active_.data());
}

void TDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Asking for the current number fires no scroll events.
  if (value == RecNo()) return;
  DoBeforeScroll();
  InternalSetRecNo(value);
  Resync();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckActive();
  // BeforeRefresh runs before CheckBrowseMode posts or cancels any pending edit.
  if (BeforeRefresh) BeforeRefresh(*this);
  CheckBrowseMode();
  SyncCursor();
  InternalRefresh();
  Resync();
  if (AfterRefresh) AfterRefresh(*this);
}

bool TDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  found_ = false;
  TGetResult result;
  // finding_ is true only while the record is fetched and is cleared on both paths.
  finding_ = true;
  try {
    if (restart) {
      go_forward ? InternalFirst() : InternalLast();
    } else {
      SyncCursor();
    }
    // The result goes into work_, so a failed search keeps the shown record.
    result = GetRecord(work_.data(), go_forward ? gmNext : gmPrior);
  } catch (...) {
    finding_ = false;
    CursorPosChanged();
    throw;
  }
  finding_ = false;
  if (result != grOK) {
    CursorPosChanged();
    // The cursor goes back to the shown record; no after-scroll event fires.
    SyncCursor();
    return false;
  }
  active_.swap(work_);
  has_record_ = true;
  cursor_synced_ = true;
  bof_ = false;
  eof_ = false;
  found_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

// ---- Bookmarks
// ----------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  // Only a stored, shown record has a bookmark.
  if (!Active() || !has_record_ || state_ == dsInsert) return std::nullopt;
  return GetBookmarkData(active_.data());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (!bookmark) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(*bookmark);
  if (FetchRecord(gmCurrent) != grOK) {
    // The failed fetch unsynced the cursor; it is realigned to the unchanged shown record before
    // the error.
    SyncCursor();
    DatabaseError(kStrRecordNotFound);
  }
  bof_ = false;
  eof_ = false;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  // Only presence is checked, not that the record still exists.
  return bookmark.has_value();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Both absent give 0; an absent bookmark sorts after a present one: a absent gives 1, b absent
  // gives -1.
  if (!a || !b) return (a ? -1 : 0) + (b ? 1 : 0);
  // Yields -1, 0 or 1 by comparing the bookmark values.
  return (*a > *b) - (*a < *b);
}

// ---- Editing
// ------------------------------------------------------------------

void TDataSet::Insert() { BeginInsertAppend(false); }

void TDataSet::Append() { BeginInsertAppend(true); }

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  DoBeforeScroll();
  // Captured before the state changes, so Cancel can return to the record shown before the insert.
  insert_return_ = GetBookmark();
  if (!append) SyncCursor();
  InternalInsert(append);
  try {
    // The buffer is zeroed before InternalInitRecord fills in defaults.
    std::fill(active_.begin(), active_.end(), 0);
    has_record_ = true;
    bof_ = false;
    eof_ = false;
    InternalInitRecord(active_.data());
    SetState(dsInsert);
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    try {
      // InternalCancel failures are ignored so the original exception propagates.
      InternalCancel();
    } catch (...) {
      // The first failure is the one to report.
    }
    SetState(dsBrowse);
    RestoreAfterInsert();
    throw;
  }
  // Values written by OnNewRecord set modified_ through FieldChanged, but the flag is reset here.
  // A record holding only those defaults is therefore cancelled, not posted, by CheckBrowseMode.
  modified_ = false;
  DataEvent(deDataSetChange);
  if (AfterInsert) AfterInsert(*this);
  DoAfterScroll();
}

void TDataSet::RestoreAfterInsert() {
  // If no record was shown before the insert, Resync starts from wherever the cursor is.
  if (insert_return_) InternalGotoBookmark(*insert_return_);
  insert_return_.reset();
  Resync();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  // Editing an empty dataset starts an insert instead.
  if (!has_record_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(*this);
  SyncCursor();
  InternalEdit();
  SetState(dsEdit);
  DataEvent(deRecordChange);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(kStrNotEditing);
  // Listeners write their pending values into the record.
  DataEvent(deUpdateRecord);
}

void TDataSet::CheckRequiredFields() const {
  for (const auto& field : fields_) {
    // Read-only fields are exempt from the required check.
    if (field->Required() && !field->ReadOnly() && field->IsNull()) {
      throw EDatabaseError(
          platform::FormatText(kStrFieldRequired, {field->DisplayName()}));
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  if (BeforePost) BeforePost(*this);
  CheckRequiredFields();
  // Only an edit posts to an existing stored record, so only it needs the cursor aligned.
  if (state_ == dsEdit) SyncCursor();
  InternalPost();
  SetState(dsBrowse);
  // The saved bookmark is dropped; Resync shows the posted record.
  insert_return_.reset();
  Resync();
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  if (BeforeCancel) BeforeCancel(*this);
  bool was_insert = state_ == dsInsert;
  // A cancelled insert goes back through RestoreAfterInsert; a cancelled edit just re-reads the
  // record.
  if (!was_insert) SyncCursor();
  InternalCancel();
  SetState(dsBrowse);
  if (was_insert) {
    RestoreAfterInsert();
  } else {
    Resync();
  }
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    // Deleting an unsaved insert just cancels it.
    Cancel();
    return;
  }
  if (!has_record_) DatabaseError(kStrDataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(*this);
  DoBeforeScroll();
  SyncCursor();
  // A pending edit is cancelled first, so InternalDelete works on the stored record.
  const bool dropped_edit = state_ == dsEdit;
  if (dropped_edit) {
    // The pending edit dies with the record; release what the edit holds.
    InternalCancel();
    SetState(dsBrowse);
  }
  try {
    InternalDelete();
  } catch (...) {
    // Show the record as stored, not the dropped edit.
    if (dropped_edit) Resync();
    throw;
  }
  Resync();
  if (AfterDelete) AfterDelete(*this);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  // Outside editing this only checks activity and notifies listeners. Otherwise the edit is posted
  // if modified and cancelled if not.
  if (state_ != dsEdit && state_ != dsInsert) return;
  UpdateRecord();
  if (modified_) {
    Post();
  } else {
    Cancel();
  }
}

}  // namespace db
