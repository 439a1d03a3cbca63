// TDBGrid: a table view over a data source, one row per record in the
// dataset's current order, with column titles, widths, a record indicator
// in the row header and, unless read-only, editing in place through the
// fields' edit masks.
//
// Rows are fetched only when the view asks for them: the model moves the
// dataset to the row (RecNo) between DisableControls and EnableControls,
// reads the visible columns of a block of rows, and returns to the current
// record with its bookmark. A small cache of such blocks keeps scrolling
// cheap, so a table of a million records opens as fast as an empty one.
// The cache is dropped whenever the dataset says its records changed.
//
// Rows are the dataset's record numbers (RecNo). In the order of an index
// tag of more than one level these are approximate ordinals with gaps: the
// record count is an upper estimate and some numbers belong to no record.
// A fetched block tells which of its rows have no record (RowsWithoutRecord)
// and the grid hides them, so the records show one after the other.
#ifndef APP_DBCTRLS_DB_GRID_H_
#define APP_DBCTRLS_DB_GRID_H_

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/datasource.h"

namespace app {

class TDBGridModel;

struct TDBGridColumn {
  std::string field_name;
  QString title;  // empty: the field's display label
  int width = 0;  // pixels; 0: from the field's display width
};

class TDBGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // data() of this role: whether a record occupies the row (bool).
  static constexpr int kHasRecordRole = Qt::UserRole + 1;

  explicit TDBGridModel(QObject* parent = nullptr);
  ~TDBGridModel() override;

  void SetDataSource(db::TDataSource* source);
  db::TDataSource* DataSource() const;
  db::TDataSet* DataSet() const;
  // No columns: every field of the dataset, titled by its display label.
  void SetColumns(std::vector<TDBGridColumn> columns);
  void SetReadOnly(bool read_only);
  bool ReadOnly() const { return read_only_; }

  // The field shown in `column`, or nullptr.
  db::TField* ColumnField(int column) const;
  // The width given with the column (0 when none).
  int ConfiguredWidth(int column) const {
    return column < static_cast<int>(columns_.size()) ? columns_[column].width
                                                      : 0;
  }
  // The row of the current record (-1 when none).
  int CurrentRow() const;
  // Moves the dataset to `row` (posting a pending edit first).
  void MoveToRow(int row);
  // Records read from the dataset to fill rows so far (for tests).
  int FetchedRecords() const { return fetched_records_; }
  // Puts the dataset into edit state on `row`, as a cell editor opens
  // there; false when it cannot be edited.
  bool BeginEdit(int row);
  // No record lies at `first` or after it: the rows from there go (the
  // record count the model starts from is an estimate in index order).
  void TrimRowsFrom(int first);
  // Reads the dataset afresh: row count, no cached rows.
  void Reset();
  // Runs before every post of the dataset (the link's UpdateData): the view
  // writes an open cell editor back here.
  std::function<void()> OnUpdateData;
  // When set, what a cell shows for `field` of the dataset's current record
  // instead of its display text (nullopt: the display text).
  std::function<std::optional<QString>(db::TField& field)> OnGetText;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value,
               int role) override;

 signals:
  // The dataset moved to another record (the view follows it).
  void CurrentRowChanged(int row);
  // The dataset left edit state (posted or cancelled).
  void EditingEnded();
  // Rows of a fetched block that no record occupies (sorted).
  void RowsWithoutRecord(const QList<int>& rows) const;
  // No row from `row` on holds a record (the last record lies before it).
  void NoRecordFrom(int row) const;

 private:
  class TLink;
  friend class TLink;
  using TRow = std::vector<QString>;
  static constexpr int kBlockRows = 32;
  static constexpr std::size_t kCachedBlocks = 32;

  void RecordChanged();
  void Scrolled();
  const TRow* FetchRow(int row) const;
  void FetchBlock(int block) const;
  std::vector<db::TField*> Fields() const;
  TRow ReadCurrent() const;

  std::unique_ptr<TLink> link_;
  std::vector<TDBGridColumn> columns_;
  bool read_only_ = false;
  int row_count_ = 0;
  int current_row_ = -1;
  bool inserting_ = false;  // the dataset was in insert state
  bool moving_ = false;     // inside MoveToRow, from browse state
  mutable bool fetching_ = false;
  mutable int fetched_records_ = 0;
  mutable std::unordered_map<int, std::vector<TRow>> blocks_;
  mutable std::list<int> block_order_;  // most recently used first
};

// Gives cells of masked fields a masked editor, and keeps track of the one
// editor that is open, so that the grid can write it back before a post.
// An incomplete masked value (a required position left blank) is refused:
// reported and not written.
class TDBGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  // The cell editor that is open, or nullptr.
  QWidget* OpenEditor() const { return open_editor_; }
  // Throws EIncompleteValue when `editor` (of the cell `index`) holds an
  // incomplete masked value.
  void CheckComplete(QWidget* editor, const QModelIndex& index) const;
  // Whether the last setModelData refused the editor's value; cleared by
  // the call.
  bool TakeRefused() const { return std::exchange(refused_, false); }

 private:
  mutable QPointer<QWidget> open_editor_;
  mutable bool refused_ = false;
};

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);

  TDBGridModel& Model() { return *model_; }
  void SetDataSource(db::TDataSource* source) { model_->SetDataSource(source); }
  void SetColumns(std::vector<TDBGridColumn> columns);
  void SetReadOnly(bool read_only);
  // Writes an open cell editor's value into its field and closes the editor
  // (the dataset is left in edit state, not posted). Throws EIncompleteValue
  // for an incomplete masked value, leaving the editor open.
  void CommitEditor();
  // Whether a cell editor is open; CancelEditor closes it, dropping what it
  // holds.
  bool EditorOpen() const { return delegate_->OpenEditor() != nullptr; }
  void CancelEditor();
  // The width a column needs to show `text_width` pixels of cell text, and
  // the width of a column whose title is `title`.
  int ColumnWidthFor(int text_width) const;
  int TitleWidthFor(const QString& title) const;

 signals:
  void entered();
  void exited();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current,
                      const QModelIndex& previous) override;
  // Opening a cell editor puts the record into edit state, so that the
  // navigator's post and cancel buttons apply to it.
  bool edit(const QModelIndex& index, EditTrigger trigger,
            QEvent* event) override;
  // Enter and Tab store the record, as a move to another row does; Escape
  // cancels it. A refused value keeps its editor open.
  void closeEditor(QWidget* editor,
                   QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void FollowDataSet(int row);
  void ApplyWidths();
  int CellTextMargin() const;
  void HideRows(const QList<int>& rows);
  void HideRowsFrom(int first);

  TDBGridModel* model_;
  TDBGridDelegate* delegate_;
  bool following_ = false;
  bool closing_ = false;  // inside closeEditor
  int column_ = 0;        // the column of the last current cell
};

}  // namespace app

#endif  // APP_DBCTRLS_DB_GRID_H_
