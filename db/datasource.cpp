/*
 * Keeps a dataset, its data sources and their links in step. A TDataSource mirrors its dataset's
 * state into state_ and forwards each TDataEvent to every registered link, which turns it into
 * Active/Editing flags and virtual calls; TFieldDataLink narrows that to one named field. Links
 * register by pointer in the source's links_, and each walk over links_ iterates a copy and
 * rechecks membership, so a link detached by an earlier callback in the same walk is skipped.
 * State flows one way: the dataset changes, the source's SetState recomputes, then each link's
 * UpdateState recomputes its flags.
 */
#include "db/datasource.h"

#include <algorithm>

namespace db {

namespace {

bool IsEditState(TDataSetState state) {
  return state == dsEdit || state == dsInsert;
}

// Linear search by pointer identity, used to recheck that a link is still registered after earlier
// callbacks in the same walk.
template <class T>
bool Contains(const std::vector<T*>& items, const T* item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Master chains are short; a longer walk means a loop made elsewhere.
constexpr int kMaxLinkDepth = 64;

}  // namespace

// ---- TDataSource
// --------------------------------------------------------------

TDataSource::~TDataSource() {
  // Iterates a copy because SourceDestroyed runs link callbacks that may change links_; links are
  // only told, and each nulls its own source_.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->SourceDestroyed();
  // Deregisters from the dataset after the links have gone inactive.
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Links see the old dataset go before the new one comes, so they rebind.
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    dataset_ = nullptr;
    // Passing through dsInactive makes SetState notify even when old and new datasets share a
    // state, and lets the later state fire OnDataChange for the new data.
    UpdateState();
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // dataset_ needs no null check: state_ is dsInactive whenever dataset_ is null, so dsBrowse
  // implies a dataset.
  if (auto_edit_ && state_ == dsBrowse) dataset_->Edit();
}

// Walks the master chain through each dataset's own DataSource(); with this on A and A's source on
// B, asking about B matches on the second step.
bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  const TDataSource* source = this;
  for (int depth = 0; source != nullptr && depth < kMaxLinkDepth; ++depth) {
    if (source->dataset_ == nullptr) return false;
    if (source->dataset_ == dataset) return true;
    source = source->dataset_->DataSource();
  }
  // A null source means the chain ended unmatched (false); a source still in hand after
  // kMaxLinkDepth steps reports true.
  return source != nullptr;
}

void TDataSource::DatasetDestroyed() {
  dataset_ = nullptr;
  UpdateState();
}

void TDataSource::UpdateState() {
  // Disabled or dataset-less sources report dsInactive whatever the dataset's real state.
  SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState state) {
  if (state_ == state) return;
  TDataSetState prior = state_;
  state_ = state;
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    if (Contains(links_, link)) link->UpdateState();
  }
  if (OnStateChange) OnStateChange(*this);
  // Only leaving dsInactive fires OnDataChange(nullptr), so a control fills itself when the
  // dataset opens.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  // Links learn of deUpdateState only through SetState, not as an event.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // deFieldListChange passes even when inactive, so links drop field pointers before the fields
  // are destroyed.
  if (event != deFieldListChange && state_ == dsInactive) return;
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    if (Contains(links_, link)) link->DataEvent(event, field, distance);
  }
  // The source's own handlers run after every link has handled the event.
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- TDataLink
// ----------------------------------------------------------------

TDataLink::~TDataLink() {
  if (source_ != nullptr) {
    auto& links = source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) {
    auto& links = source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  source_ = source;
  if (source_ != nullptr) source_->links_.push_back(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return source_ == nullptr ? nullptr : source_->DataSet();
}

void TDataLink::SetReadOnly(bool read_only) {
  if (read_only_ == read_only) return;
  read_only_ = read_only;
  UpdateState();
}

bool TDataLink::Edit() {
  // Returns Editing(), not the call's outcome; for a read-only link that is false, since
  // UpdateState keeps editing_ off.
  if (!read_only_ && source_ != nullptr) source_->Edit();
  return Editing();
}

void TDataLink::UpdateRecord() {
  // The flag is cleared on both normal exit and exception, so a failed write does not leave the
  // link deaf to later changes.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::SourceDestroyed() {
  // The source is being destroyed, so links_ is left alone; the link only drops the pointer and
  // goes inactive.
  source_ = nullptr;
  UpdateState();
}

void TDataLink::UpdateState() {
  // Active is set before Editing, so an ActiveChanged override that rebinds a field runs before
  // EditingChanged reads it.
  SetActive(source_ != nullptr && source_->State() != dsInactive);
  SetEditing(source_ != nullptr && IsEditState(source_->State()) &&
             !read_only_);
}

void TDataLink::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  ActiveChanged();
}

void TDataLink::SetEditing(bool editing) {
  if (editing_ == editing) return;
  editing_ = editing;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deFieldListChange) {
    FieldListChanging();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      // A link writing its own edit back does not hear its own change.
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(distance);
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      // Routed through UpdateRecord so the updating_ guard surrounds UpdateData.
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---- TFieldDataLink
// -----------------------------------------------------------

void TFieldDataLink::SetFieldName(std::string name) {
  if (name == field_name_) return;
  field_name_ = std::move(name);
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::Edit() {
  // Tries the dataset edit only when the bound field can change, and returns the field-level flag.
  if (CanModify()) TDataLink::Edit();
  return field_editing_;
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !field_name_.empty() && DataSet() != nullptr) {
    field = DataSet()->FindField(field_name_);
  }
  SetField(field);
}

void TFieldDataLink::SetField(TField* field) {
  if (field_ == field) return;
  field_ = field;
  // A new field can change CanModify, so editing is recomputed before the control redisplays.
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  // The base editing flag narrowed by CanModify; OnEditingChange fires only when this combined
  // value flips.
  bool editing = TDataLink::Editing() && CanModify();
  if (editing == field_editing_) return;
  field_editing_ = editing;
  if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::LayoutChanged() {
  TField* before = field_;
  UpdateField();
  // The same field object may hold other data now: show it again.
  if (field_ == before) RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A change to another field is ignored; nullptr means the whole record changed.
  if (field != nullptr && field != field_) return;
  if (OnDataChange) OnDataChange(*this);
  // Redisplay overwrites the control's text, so a pending modification is discarded.
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  // Without Modified() nothing is written; the flag clears even when no field or handler is set,
  // dropping the edit.
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData(*this);
  modified_ = false;
}

}  // namespace db
