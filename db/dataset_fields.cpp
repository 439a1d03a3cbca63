// TDataSet: field access, blob streams, filters and searching.
#include <cstring>
#include <string>

#include "db/dataset.h"
#include "db/db_str.h"
#include "platform/codepage.h"

namespace db {

namespace {

// Fields of these three types are compared as text in FieldMatches; every other type is compared
// as a whole variant.
bool IsTextField(const TField& field) {
  TFieldType type = field.DataType();
  return type == ftString || type == ftFixedChar || type == ftWideString;
}

// Cuts only trailing spaces, so "ab  " becomes "ab" and an all-blank text becomes an empty view.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view()
                                       : text.substr(0, end + 1);
}

// Trailing blanks are stripped from the field text but not from the key. With partial set, the key
// must be a strict prefix: field "Smith  " and key "Sm" give text "Smith", 2 < 5, and the prefix
// matches. The equal case is handled above, so the strict size test loses nothing.
bool FieldMatches(const TField& field, const TVariant& value,
                  bool case_insensitive, bool partial) {
  if (!IsTextField(field)) return field.AsVariant() == value;
  std::string text(WithoutTrailingBlanks(field.AsString()));
  std::string key = value.AsString();
  if (case_insensitive) {
    text = platform::AnsiUpperCase(text);
    key = platform::AnsiUpperCase(key);
  }
  if (text == key) return true;
  return partial && key.size() < text.size() &&
         text.compare(0, key.size(), key) == 0;
}

}  // namespace

// ---- Field access
// -------------------------------------------------------------

const unsigned char* TDataSet::FieldReadBuffer() const {
  // A buffer set by TFieldBufferScope wins, so field reads inside filter and locate code see the
  // scoped record rather than active_.
  if (field_buffer_ != nullptr) return field_buffer_;
  if (state_ == dsInactive || !has_record_) return nullptr;
  return active_.data();
}

bool TDataSet::ReadFieldData(const TField& field, void* dest) const {
  const unsigned char* buffer = FieldReadBuffer();
  // A FieldNo of zero reads nothing and reports no value.
  if (buffer == nullptr || field.FieldNo() == 0) return false;
  return GetFieldData(field, buffer, dest);
}

bool TDataSet::ReadFieldText(const TField& field, bool translate,
                             std::string& out) {
  const unsigned char* buffer = FieldReadBuffer();
  if (buffer == nullptr || field.FieldNo() == 0) {
    out.clear();
    return false;
  }
  return GetFieldText(field, buffer, translate, out);
}

bool TDataSet::GetFieldText(const TField& field, const unsigned char* buffer,
                            bool translate, std::string& out) {
  // Text buffers hold Size() characters and a terminating zero.
  out.assign(field.DataSize() + 1, '\0');
  bool has_value = GetFieldData(field, buffer, out.data());
  // strnlen stops at the first zero but never goes past Size(). When there is no value, the result
  // is empty text.
  out.resize(has_value ? strnlen(out.data(), field.Size()) : 0);
  if (translate && !out.empty()) out = Translate(out, false);
  return has_value;
}

void TDataSet::WriteFieldData(TField& field, const void* src) {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(kStrNotEditing);
  if (field.ReadOnly()) {
    throw EDatabaseError(
        platform::FormatText(kStrFieldReadOnly, {field.DisplayName()}));
  }
  // validating_ and validate_value_ expose the incoming value to the handler. validating_ is
  // cleared whether the handler returns or throws.
  if (field.OnValidate) {
    field.validating_ = true;
    field.validate_value_ = src;
    try {
      field.OnValidate(field);
    } catch (...) {
      field.validating_ = false;
      throw;
    }
    field.validating_ = false;
  }
  // The write goes to the scoped buffer if one is set, which is the same one FieldReadBuffer would
  // read.
  unsigned char* buffer =
      field_buffer_ != nullptr ? field_buffer_ : active_.data();
  SetFieldData(field, buffer, src);
  FieldChanged(field);
}

void TDataSet::FieldChanged(TField& field) {
  // modified_ decides in CheckBrowseMode whether a pending edit is posted or cancelled.
  modified_ = true;
  DataEvent(deFieldChange, &field);
  if (field.OnChange) field.OnChange(field);
}

std::unique_ptr<TBlobStream> TDataSet::CreateBlobStream(const TField& field,
                                                        TBlobStreamMode mode) {
  CheckActive();
  // Read streams work in any active state; only write modes need editing and a writable field.
  if (mode != bmRead) {
    if (state_ != dsEdit && state_ != dsInsert) DatabaseError(kStrNotEditing);
    if (field.ReadOnly()) {
      throw EDatabaseError(
          platform::FormatText(kStrFieldReadOnly, {field.DisplayName()}));
    }
  }
  const unsigned char* buffer = FieldReadBuffer();
  if (buffer == nullptr) {
    // No current record: its blobs are empty.
    static std::string empty;
    // Whatever mode was asked for, the caller gets a read-only stream over one shared empty
    // string.
    return std::make_unique<TMemoryBlobStream>(empty, bmRead);
  }
  // FieldReadBuffer returns a const pointer; write modes need the same buffer as mutable.
  return InternalCreateBlobStream(field, const_cast<unsigned char*>(buffer),
                                  mode);
}

std::unique_ptr<TBlobStream> TDataSet::InternalCreateBlobStream(
    const TField&, unsigned char*, TBlobStreamMode) {
  // The base implementation reports kStrCapabilityNotSupported through DatabaseError.
  DatabaseError(kStrCapabilityNotSupported);
}

std::string TDataSet::Translate(std::string_view text, bool) {
  // The base returns the text unchanged and ignores the flag.
  return std::string(text);
}

// Saves the current buffer and state and installs new ones; the destructor restores them, so
// scopes nest and unwind on exceptions.
TDataSet::TFieldBufferScope::TFieldBufferScope(TDataSet& dataset,
                                               unsigned char* buffer,
                                               TDataSetState state)
    : dataset_(dataset),
      saved_buffer_(dataset.field_buffer_),
      saved_state_(dataset.state_) {
  dataset.field_buffer_ = buffer;
  dataset.state_ = state;
}

TDataSet::TFieldBufferScope::~TFieldBufferScope() {
  dataset_.field_buffer_ = saved_buffer_;
  dataset_.state_ = saved_state_;
}

// ---- Filters
// ------------------------------------------------------------------

bool TDataSet::DoFilterRecord(unsigned char* buffer) {
  // With no handler, every record is accepted.
  if (!OnFilterRecord) return true;
  bool accept = true;
  // During the handler the state is dsFilter and field reads see the record under test.
  TFieldBufferScope scope(*this, buffer, dsFilter);
  OnFilterRecord(*this, accept);
  return accept;
}

void TDataSet::SetFilter(std::string filter) {
  if (filter == filter_) return;
  filter_ = std::move(filter);
  // A new filter text only matters while filtering is on.
  if (Active() && filtered_) Refresh();
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == filtered_) return;
  filtered_ = filtered;
  // Switching filtering on or off refreshes whenever the dataset is open.
  if (Active()) Refresh();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == filter_options_) return;
  filter_options_ = options;
  if (Active() && filtered_) Refresh();
}

// ---- Searching
// ----------------------------------------------------------------

bool TDataSet::KeyValuesFit(std::size_t field_count,
                            const TVariant& key_values) {
  // Zero fields never fit. An array needs one element per field, so "A;B" needs two. A scalar fits
  // only a single field.
  if (field_count == 0) return false;
  if (key_values.IsArray()) return key_values.Elements().size() == field_count;
  return field_count == 1;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& fields,
                             const TVariant& key_values,
                             TLocateOptions options) const {
  const bool case_insensitive = options.Contains(loCaseInsensitive);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // KeyValuesFit ensures a scalar is only used when there is one field, so i is 0 here.
    const TVariant& value =
        key_values.IsArray() ? key_values.Elements()[i] : key_values;
    // Only the last key field may match as a prefix.
    const bool partial =
        options.Contains(loPartialKey) && i + 1 == fields.size();
    if (!FieldMatches(*fields[i], value, case_insensitive, partial)) {
      return false;
    }
  }
  return true;
}

bool TDataSet::LocateRecord(const std::string& key_fields,
                            const TVariant& key_values,
                            TLocateOptions options) {
  // Scans from the first record into work_, leaving the storage cursor on the match while active_
  // keeps the shown record.
  std::vector<TField*> fields = GetFieldList(key_fields);
  if (!KeyValuesFit(fields.size(), key_values)) return false;
  // Marks the cursor as moving away from active_'s record before the scan starts.
  CursorPosChanged();
  InternalFirst();
  while (GetRecord(work_.data(), gmNext) == grOK) {
    // The current state is kept; only the buffer changes, so fields read the candidate record.
    TFieldBufferScope scope(*this, work_.data(), state_);
    if (RecordMatches(fields, key_values, options)) return true;
  }
  return false;
}

bool TDataSet::Locate(const std::string& key_fields, const TVariant& key_values,
                      TLocateOptions options) {
  // An inactive dataset returns false instead of raising.
  if (!Active()) return false;
  CheckBrowseMode();
  DoBeforeScroll();
  bool found;
  try {
    found = LocateRecord(key_fields, key_values, options);
  } catch (...) {
    // On failure the cursor is put back on the shown record before rethrowing.
    CursorPosChanged();
    SyncCursor();
    throw;
  }
  // The match is re-read into active_ at the cursor; if that fails, the shown record stays as it
  // was.
  if (!found || FetchRecord(gmCurrent) != grOK) {
    CursorPosChanged();
    SyncCursor();
    return false;
  }
  bof_ = false;
  eof_ = false;
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

TVariant TDataSet::Lookup(const std::string& key_fields,
                          const TVariant& key_values,
                          const std::string& result_fields) {
  // A null key yields a null result without searching.
  if (!Active() || key_values.IsNull()) return TVariant();
  CheckBrowseMode();
  std::vector<TField*> results = GetFieldList(result_fields);
  TVariant result;
  try {
    if (LocateRecord(key_fields, key_values, TLocateOptions()) &&
        GetRecord(work_.data(), gmCurrent) == grOK) {
      TFieldBufferScope scope(*this, work_.data(), state_);
      // One result field gives a scalar; any other count gives an array, which is empty for zero
      // fields.
      if (results.size() == 1) {
        result = results[0]->AsVariant();
      } else {
        std::vector<TVariant> values;
        for (TField* field : results) values.push_back(field->AsVariant());
        result = TVariant::Array(std::move(values));
      }
    }
  } catch (...) {
    CursorPosChanged();
    SyncCursor();
    throw;
  }
  // The shown record and cursor are restored on every path, and no scroll events fire.
  CursorPosChanged();
  SyncCursor();
  return result;
}

}  // namespace db
