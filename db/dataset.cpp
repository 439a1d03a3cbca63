// TDataSet: opening and closing, fields, state, errors and the notification
// of data sources. Navigation and editing are in dataset_nav.cpp, field
// access and searching in dataset_fields.cpp.
#include "db/dataset.h"

#include <algorithm>
#include <exception>

#include "db/datasource.h"
#include "db/db_str.h"

namespace db {

namespace {

// Kinds of value a field and a definition must share to be bound: the
// storage converts within a kind (a numeric column serves any number type).
int TypeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 1;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return 2;
    case ftBoolean:
      return 3;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return 4;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return 5;
    case ftBytes:
    case ftVarBytes:
      return 6;
    default:
      return 100 + type;
  }
}

// Fields whose value buffer is as long as the column.
bool HasSizedBuffer(TFieldType type) {
  int family = TypeFamily(type);
  return family == 1 || family == 6;
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The descendant's destructor has closed the dataset; its hooks are gone
  // now. Data sources and their links must drop what points into us.
  std::vector<TDataSource*> sources = sources_;
  for (TDataSource* source : sources) source->DatasetDestroyed();
}

// ---- Opening and closing
// ------------------------------------------------------

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    OpenCursor();
  } else {
    CloseCursor();
  }
}

void TDataSet::OpenCursor() {
  if (BeforeOpen) BeforeOpen(*this);
  default_fields_ = false;
  try {
    InternalOpen();
    default_fields_ = fields_.Count() == 0;
    if (default_fields_) CreateFields();
    BindFields();
    active_.assign(RecordBufferSize(), 0);
    work_.assign(RecordBufferSize(), 0);
    ClearBuffers();
    InternalFirst();
    if (FetchRecord(gmNext) == grOK) eof_ = false;
  } catch (...) {
    FailedOpenCleanup();
    throw;
  }
  SetState(dsBrowse);
  if (AfterOpen) AfterOpen(*this);
  if (has_record_) DoAfterScroll();
}

void TDataSet::FailedOpenCleanup() {
  try {
    if (IsCursorOpen()) InternalClose();
  } catch (...) {
    // The error that stopped the open is the one the caller must see.
  }
  UnbindFields();
  if (default_fields_) DestroyDefaultFields();
  default_fields_ = false;
  active_.clear();
  work_.clear();
  ClearBuffers();
}

void TDataSet::CloseCursor() {
  if (BeforeClose) BeforeClose(*this);
  // Closing always completes; the first failure is reported afterwards.
  std::exception_ptr error;
  if (state_ == dsEdit || state_ == dsInsert) {
    try {
      InternalCancel();
    } catch (...) {
      error = std::current_exception();
    }
  }
  SetState(dsInactive);
  try {
    InternalClose();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  UnbindFields();
  if (default_fields_) DestroyDefaultFields();
  default_fields_ = false;
  active_.clear();
  work_.clear();
  ClearBuffers();
  insert_return_.reset();
  if (AfterClose) AfterClose(*this);
  if (error) std::rethrow_exception(error);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

// ---- Fields
// -------------------------------------------------------------------

void TDataSet::CreateFields() {
  for (const TFieldDef& def : field_defs_) {
    if (def.hidden) continue;
    std::unique_ptr<TField> field = CreateDefaultField(def);
    field->dataset_ = this;
    fields_.items_.push_back(std::move(field));
  }
}

void TDataSet::BindFields() {
  for (const auto& field : fields_) {
    int index = field_defs_.IndexOf(field->FieldName());
    if (index < 0) {
      DatabaseError(
          platform::FormatText(kStrFieldNotFound, {field->FieldName()}));
    }
    const TFieldDef& def = field_defs_[index];
    if (TypeFamily(field->DataType()) != TypeFamily(def.data_type)) {
      DatabaseError(platform::FormatText(
          kStrFieldTypeMismatch,
          {field->FieldName(), FieldTypeName(field->DataType()),
           FieldTypeName(def.data_type)}));
    }
    // The storage fills text buffers up to the column's length: a field
    // with a shorter buffer would overflow.
    if (HasSizedBuffer(def.data_type) && field->Size() != def.size) {
      DatabaseError(platform::FormatText(
          kStrFieldSizeMismatch,
          {field->FieldName(), platform::IntToStr(field->Size()),
           platform::IntToStr(def.size)}));
    }
    field->field_no_ = index + 1;
  }
}

void TDataSet::UnbindFields() {
  for (const auto& field : fields_) field->field_no_ = 0;
}

void TDataSet::DestroyDefaultFields() {
  DataEvent(deFieldListChange);
  fields_.items_.clear();
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  if (FindField(field->FieldName()) != nullptr) {
    DatabaseError(
        platform::FormatText(kStrDuplicateFieldName, {field->FieldName()}));
  }
  field->dataset_ = this;
  fields_.items_.push_back(std::move(field));
  return *fields_.items_.back();
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) {
    DatabaseError(platform::FormatText(kStrFieldNotFound, {name}));
  }
  return *field;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  while (!names.empty()) {
    std::size_t separator = names.find(';');
    std::string_view name = platform::Trim(names.substr(0, separator));
    if (!name.empty()) list.push_back(&FieldByName(name));
    if (separator == std::string_view::npos) break;
    names.remove_prefix(separator + 1);
  }
  return list;
}

void TDataSet::InitFieldDefsFromFields() {
  field_defs_.Clear();
  for (const auto& field : fields_) {
    TFieldDef& def = field_defs_.Add(field->FieldName(), field->DataType(),
                                     field->Size(), field->Required());
    def.read_only = field->ReadOnly();
  }
}

// ---- Errors
// -------------------------------------------------------------------

void TDataSet::DatabaseError(std::string_view message) const {
  if (name_.empty()) throw EDatabaseError(std::string(message));
  throw EDatabaseError(
      platform::FormatText(kStrComponentError, {name_, message}));
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(kStrDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(kStrDataSetOpen);
}

void TDataSet::CheckCanModify() const {
  if (!GetCanModify()) DatabaseError(kStrDataSetReadOnly);
}

// ---- Data sources
// -------------------------------------------------------------

void TDataSet::AddDataSource(TDataSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) {
    sources_.push_back(source);
  }
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source),
                 sources_.end());
}

void TDataSet::NotifySources(TDataEvent event, TField* field, int distance) {
  // Links must drop field pointers even while controls are disabled; they
  // rebind when controls are enabled again.
  if (event == deFieldListChange && disable_count_ > 0) {
    enable_event_ = deLayoutChange;
  }
  // A handler may detach a source while we walk the list.
  std::vector<TDataSource*> sources = sources_;
  for (TDataSource* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) {
      source->DataEvent(event, field, distance);
    }
  }
}

void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState);
  if (disable_state_ != dsInactive && state_ != dsInactive) {
    DataEvent(enable_event_);
  }
}

void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(*this);
}

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}

}  // namespace db
