// Data sources and data links: how data-aware controls follow a dataset.
//
// A TDataSource connects one dataset to any number of TDataLink objects (one
// per control). The dataset tells its data sources of each change
// (TDataEvent); a source passes it on to its links as the virtual calls
// below, and raises its own OnDataChange / OnStateChange / OnUpdateData.
// Rules the links can rely on:
//   1. A link is Active while its source is enabled and its dataset open;
//      ActiveChanged runs on every change of that.
//   2. Editing follows the dataset's edit and insert states; EditingChanged
//      runs on every change.
//   3. Moving calls DataSetScrolled(distance); opening, posting, cancelling,
//      refreshing and searching call DataSetChanged; Edit (the record
//      re-read) and field changes call RecordChanged(field or nullptr).
//   4. Before a post (and CheckBrowseMode) every link's UpdateData runs, so
//      a control writes its pending edit into its field; field changes made
//      by a link inside its own UpdateData do not come back to it.
//   5. While the dataset's controls are disabled no link hears anything;
//      EnableControls then sends one state update and one DataSetChanged.
// Objects unregister themselves when destroyed: a link may outlive its
// source, a source its dataset. Single-threaded.
#ifndef DB_DATASOURCE_H_
#define DB_DATASOURCE_H_

#include <functional>
#include <string>
#include <vector>

#include "db/dataset.h"

namespace db {

class TDataLink;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataset) { SetDataSet(dataset); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  // A disabled source shows its links an inactive dataset.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Controls may put the dataset into edit state by themselves (Edit()).
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool auto_edit) { auto_edit_ = auto_edit; }
  // The dataset's state as the links know it; dsInactive when disabled or
  // without a dataset.
  TDataSetState State() const { return state_; }
  // Dataset's Edit when AutoEdit and the state is dsBrowse.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataset) const;

  // Field is the changed field, or nullptr when the whole record changed.
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetState(TDataSetState state);
  void DatasetDestroyed();

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

// Base of every control's link to a data source.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  // The dataset is in edit or insert state (TFieldDataLink: and its field
  // can be modified).
  virtual bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  // Puts the dataset into edit state through the source (AutoEdit); returns
  // Editing().
  virtual bool Edit();
  // Runs UpdateData, guarded so the link's own field changes do not come
  // back to it as RecordChanged.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}
  // Field objects of the dataset are about to be destroyed: drop pointers.
  virtual void FieldListChanging() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);
  void SourceDestroyed();

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// A link to one field of the dataset, for an edit, a label or a radio group.
// The control sets OnDataChange (show Field()'s value), OnUpdateData (write
// the edited text into Field()), calls Modified() when the user changes its
// text and Edit() before accepting a change.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  // The bound field: nullptr while inactive or when the name is unknown.
  TField* Field() const { return field_; }
  // Not ReadOnly, a field is bound and it can be modified.
  bool CanModify() const;
  bool Editing() const override { return field_editing_; }
  bool Edit() override;
  // The control's text differs from the field; UpdateData will call
  // OnUpdateData.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field's value again (drops the control's change).
  void Reset() { RecordChanged(nullptr); }

  std::function<void(TFieldDataLink&)> OnDataChange;
  std::function<void(TFieldDataLink&)> OnEditingChange;
  std::function<void(TFieldDataLink&)> OnUpdateData;
  std::function<void(TFieldDataLink&)> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void FieldListChanging() override { field_ = nullptr; }

 private:
  void UpdateField();
  void SetField(TField* field);

  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
  bool field_editing_ = false;
};

}  // namespace db

#endif  // DB_DATASOURCE_H_
