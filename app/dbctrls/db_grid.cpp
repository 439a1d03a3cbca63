#include "app/dbctrls/db_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

#include "app/dbctrls/edit_mask.h"
#include "app/dbctrls/error_report.h"
#include "app/dbctrls/text_codec.h"
#include "db/dataset.h"
#include "db/fields.h"

namespace app {

// ---- The link: what the dataset tells the model ----

class TDBGridModel::TLink : public db::TDataLink {
 public:
  explicit TLink(TDBGridModel& model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_.Reset(); }
  void DataSetChanged() override {
    if (model_.fetching_) return;
    // The view's own move to a clicked row, or the edit of its record,
    // changes no other record: the rows stay as they are (a reset would
    // scroll them under the pointer).
    if (model_.moving_) {
      model_.Scrolled();
      model_.RecordChanged();
      return;
    }
    model_.Reset();
  }
  void DataSetScrolled(int) override {
    if (!model_.fetching_) model_.Scrolled();
  }
  void EditingChanged() override {
    if (model_.fetching_) return;
    db::TDataSet* dataset = model_.DataSet();
    const bool inserting =
        dataset != nullptr && dataset->State() == db::dsInsert;
    // Edit state changes one row's marker and values; only an insert, or
    // its end, changes the rows. A reset would drop the open cell editor.
    if (inserting || model_.inserting_ || model_.row_count_ == 0) {
      model_.inserting_ = inserting;
      model_.Reset();
    } else {
      model_.RecordChanged();
    }
    if (dataset == nullptr || dataset->State() == db::dsBrowse) {
      emit model_.EditingEnded();
    }
  }
  void LayoutChanged() override { model_.Reset(); }
  void RecordChanged(db::TField*) override {
    if (!model_.fetching_) model_.RecordChanged();
  }
  void FieldListChanging() override { model_.Reset(); }
  void UpdateData() override {
    if (model_.OnUpdateData) model_.OnUpdateData();
  }

 private:
  TDBGridModel& model_;
};

// ---- TDBGridModel ----

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<TLink>(*this)) {}

TDBGridModel::~TDBGridModel() = default;

void TDBGridModel::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Reset();
}

db::TDataSource* TDBGridModel::DataSource() const {
  return link_->DataSource();
}

db::TDataSet* TDBGridModel::DataSet() const {
  return link_->Active() ? link_->DataSet() : nullptr;
}

void TDBGridModel::SetColumns(std::vector<TDBGridColumn> columns) {
  columns_ = std::move(columns);
  Reset();
}

void TDBGridModel::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  Reset();
}

std::vector<db::TField*> TDBGridModel::Fields() const {
  std::vector<db::TField*> fields;
  db::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return fields;
  if (columns_.empty()) {
    for (const auto& field : dataset->Fields()) {
      if (field->Visible()) fields.push_back(field.get());
    }
  } else {
    for (const TDBGridColumn& column : columns_) {
      fields.push_back(dataset->FindField(column.field_name));
    }
  }
  return fields;
}

db::TField* TDBGridModel::ColumnField(int column) const {
  std::vector<db::TField*> fields = Fields();
  return column >= 0 && column < static_cast<int>(fields.size())
             ? fields[column]
             : nullptr;
}

int TDBGridModel::CurrentRow() const {
  db::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return -1;
  if (dataset->State() == db::dsInsert) return row_count_ - 1;
  return dataset->RecNo() - 1;
}

void TDBGridModel::Reset() {
  beginResetModel();
  db::TDataSet* dataset = DataSet();
  // Other records do not change while one is edited: keep them cached, as
  // walking the dataset to fetch them again would post the edit.
  if (dataset == nullptr || dataset->State() == db::dsBrowse ||
      dataset->State() == db::dsInactive) {
    blocks_.clear();
    block_order_.clear();
  }
  row_count_ = 0;
  if (dataset != nullptr) {
    row_count_ = std::max(dataset->RecordCount(), 0);
    if (row_count_ == 0 && !dataset->IsEmpty()) row_count_ = 1;
    if (dataset->State() == db::dsInsert) ++row_count_;
  }
  endResetModel();
  current_row_ = CurrentRow();
  emit CurrentRowChanged(current_row_);
}

void TDBGridModel::TrimRowsFrom(int first) {
  if (first < 0 || first >= row_count_) return;
  // Removing the tail in one step keeps the view's work independent of how
  // many rows the estimate promised (hiding them one by one was not).
  beginRemoveRows(QModelIndex(), first, row_count_ - 1);
  row_count_ = first;
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    it = it->first * kBlockRows >= first ? blocks_.erase(it) : std::next(it);
  }
  block_order_.remove_if(
      [first](int block) { return block * kBlockRows >= first; });
  endRemoveRows();
}

void TDBGridModel::Scrolled() {
  int before = current_row_;
  current_row_ = CurrentRow();
  if (before >= 0 && before < row_count_) {
    emit headerDataChanged(Qt::Vertical, before, before);
  }
  if (current_row_ >= 0 && current_row_ < row_count_) {
    emit headerDataChanged(Qt::Vertical, current_row_, current_row_);
  }
  emit CurrentRowChanged(current_row_);
}

void TDBGridModel::RecordChanged() {
  int row = CurrentRow();
  if (row < 0 || row >= row_count_) return;
  auto it = blocks_.find(row / kBlockRows);
  if (it != blocks_.end() && DataSet()->State() == db::dsBrowse) {
    it->second[row % kBlockRows] = ReadCurrent();
  }
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
}

TDBGridModel::TRow TDBGridModel::ReadCurrent() const {
  TRow row;
  for (db::TField* field : Fields()) {
    std::optional<QString> text;
    if (field != nullptr && OnGetText) text = OnGetText(*field);
    if (!text) {
      text = field != nullptr ? FromAnsi(field->DisplayText()) : QString();
    }
    row.push_back(*text);
  }
  return row;
}

const TDBGridModel::TRow* TDBGridModel::FetchRow(int row) const {
  int block = row / kBlockRows;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    FetchBlock(block);
    it = blocks_.find(block);
    if (it == blocks_.end()) return nullptr;
  } else if (block_order_.front() != block) {
    block_order_.remove(block);
    block_order_.push_front(block);
  }
  const TRow& found = it->second[row % kBlockRows];
  return found.empty() ? nullptr : &found;
}

void TDBGridModel::FetchBlock(int block) const {
  db::TDataSet* dataset = DataSet();
  // Walking would post an edit, and a caller walking the dataset with the
  // controls disabled must find it where it left it.
  if (dataset == nullptr || dataset->State() != db::dsBrowse ||
      dataset->ControlsDisabled() || fetching_) {
    return;
  }
  std::vector<TRow> rows(kBlockRows);
  const int first = block * kBlockRows;
  int end_row = -1;
  fetching_ = true;
  dataset->DisableControls();
  const db::TBookmark bookmark = dataset->GetBookmark();
  try {
    dataset->SetRecNo(first + 1);
    while (true) {
      int row = dataset->RecNo() - 1;
      if (row < first || row >= first + kBlockRows) break;
      rows[row - first] = ReadCurrent();
      ++fetched_records_;
      if (dataset->MoveBy(1) == 0) {
        // The last record: no row after it holds one.
        end_row = row + 1;
        break;
      }
    }
    if (dataset->Eof() && end_row < 0) end_row = first;
  } catch (const std::exception&) {
    // A record that cannot be read shows as an empty row.
  }
  try {
    dataset->GotoBookmark(bookmark);
  } catch (const std::exception& error) {
    ReportError(error);
  }
  dataset->EnableControls();
  fetching_ = false;
  QList<int> missing;
  const int block_end =
      end_row >= 0 ? std::min(end_row, first + kBlockRows) : first + kBlockRows;
  for (int row = first; row < block_end && row < row_count_; ++row) {
    if (rows[row - first].empty()) missing.push_back(row);
  }
  blocks_[block] = std::move(rows);
  if (!missing.isEmpty()) emit RowsWithoutRecord(missing);
  if (end_row >= 0 && end_row < row_count_) emit NoRecordFrom(end_row);
  block_order_.push_front(block);
  while (block_order_.size() > kCachedBlocks) {
    blocks_.erase(block_order_.back());
    block_order_.pop_back();
  }
}

bool TDBGridModel::BeginEdit(int row) {
  if (read_only_ || DataSet() == nullptr) return false;
  bool editing = false;
  RunReported([&] {
    MoveToRow(row);
    moving_ = true;
    try {
      editing = link_->Edit();
    } catch (...) {
      moving_ = false;
      throw;
    }
    moving_ = false;
  });
  return editing;
}

void TDBGridModel::MoveToRow(int row) {
  db::TDataSet* dataset = DataSet();
  if (dataset == nullptr || row == CurrentRow()) return;
  if (dataset->State() == db::dsInsert && row == row_count_ - 1) return;
  // A move that posts an edit may reorder the rows: that one resets them.
  moving_ = dataset->State() == db::dsBrowse;
  try {
    dataset->SetRecNo(row + 1);
  } catch (...) {
    moving_ = false;
    throw;
  }
  moving_ = false;
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : row_count_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || DataSet() == nullptr) return 0;
  return static_cast<int>(Fields().size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole &&
                           role != kHasRecordRole)) {
    return QVariant();
  }
  db::TDataSet* dataset = DataSet();
  if (dataset == nullptr || index.row() >= row_count_) return QVariant();
  if (role == kHasRecordRole) {
    return index.row() == CurrentRow() || FetchRow(index.row()) != nullptr;
  }
  if (dataset->State() != db::dsBrowse && index.row() == CurrentRow()) {
    TRow row = ReadCurrent();
    return index.column() < static_cast<int>(row.size())
               ? QVariant(row[index.column()])
               : QVariant();
  }
  const TRow* row = FetchRow(index.row());
  if (row == nullptr || index.column() >= static_cast<int>(row->size())) {
    return QVariant();
  }
  return (*row)[index.column()];
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation,
                                  int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= columnCount()) return QVariant();
    if (!columns_.empty() && !columns_[section].title.isEmpty()) {
      return columns_[section].title;
    }
    db::TField* field = ColumnField(section);
    return field != nullptr ? FromAnsi(field->DisplayLabel()) : QString();
  }
  db::TDataSet* dataset = DataSet();
  if (dataset == nullptr || section != CurrentRow()) return QString();
  switch (dataset->State()) {
    case db::dsInsert:
      return QStringLiteral("*");
    case db::dsEdit:
      return QStringLiteral("I");
    default:
      return QStringLiteral("\u25B6");
  }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  db::TField* field = ColumnField(index.column());
  if (!read_only_ && field != nullptr && field->CanModify()) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value,
                           int role) {
  if (!index.isValid() || role != Qt::EditRole || read_only_) return false;
  return RunReported([&] {
    MoveToRow(index.row());
    db::TField* field = ColumnField(index.column());
    if (field == nullptr || !link_->Edit()) return;
    field->SetAsString(ToAnsi(value.toString()));
  });
}

// ---- TDBGridDelegate ----

namespace {
TEditMask ColumnMask(const QModelIndex& index) {
  auto* model = qobject_cast<const TDBGridModel*>(index.model());
  db::TField* field = model ? model->ColumnField(index.column()) : nullptr;
  return TranslateEditMask(field != nullptr ? field->EditMask() : "");
}

// What messages call a column: its title.
QString ColumnCaption(const QModelIndex& index) {
  return index.model()->headerData(index.column(), Qt::Horizontal).toString();
}
}  // namespace

QWidget* TDBGridDelegate::createEditor(QWidget* parent,
                                       const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  open_editor_ = editor;
  TEditMask mask = ColumnMask(index);
  if (!mask.qt_mask.isEmpty()) {
    editor->setInputMask(mask.qt_mask);
  } else if (auto* model = qobject_cast<const TDBGridModel*>(index.model())) {
    db::TField* field = model->ColumnField(index.column());
    if (field != nullptr && field->DataType() == db::ftString) {
      editor->setMaxLength(field->Size());
    }
  }
  return editor;
}

void TDBGridDelegate::destroyEditor(QWidget* editor,
                                    const QModelIndex& index) const {
  if (open_editor_ == editor) open_editor_ = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

void TDBGridDelegate::CheckComplete(QWidget* editor,
                                    const QModelIndex& index) const {
  CheckMaskedValue(ColumnMask(index),
                   static_cast<QLineEdit*>(editor)->displayText(),
                   ColumnCaption(index));
}

void TDBGridDelegate::setEditorData(QWidget* editor,
                                    const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  line->setText(
      MaskedEditText(ColumnMask(index), index.data(Qt::EditRole).toString()));
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  TEditMask mask = ColumnMask(index);
  try {
    CheckMaskedValue(mask, line->displayText(), ColumnCaption(index));
  } catch (const EIncompleteValue& error) {
    refused_ = true;
    ReportError(error);
    return;
  }
  QString value = mask.qt_mask.isEmpty()
                      ? line->text()
                      : MaskedValue(mask, line->displayText());
  if (value != index.data(Qt::EditRole).toString()) {
    model->setData(index, value, Qt::EditRole);
  }
}

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      model_(new TDBGridModel(this)),
      delegate_(new TDBGridDelegate(this)) {
  // The model is attached while the grid is shown (showEvent): a hidden grid
  // must cost nothing when its dataset changes, and a view over a million
  // rows does work for every reset.
  setItemDelegate(delegate_);
  // A post from anywhere (the navigator's button, a move to another record)
  // first takes what the open cell editor holds.
  model_->OnUpdateData = [this] { CommitEditor(); };
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(true);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setFixedWidth(14);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  connect(model_, &TDBGridModel::CurrentRowChanged, this,
          &TDBGrid::FollowDataSet);
  connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyWidths);
  // A post or cancel from elsewhere (the navigator) ends the cell's edit.
  connect(model_, &TDBGridModel::EditingEnded, this, [this] {
    if (!closing_) CancelEditor();
  });
  // Queued: blocks are fetched while the view paints.
  connect(model_, &TDBGridModel::RowsWithoutRecord, this, &TDBGrid::HideRows,
          Qt::QueuedConnection);
  connect(model_, &TDBGridModel::NoRecordFrom, this, &TDBGrid::HideRowsFrom,
          Qt::QueuedConnection);
}

void TDBGrid::SetColumns(std::vector<TDBGridColumn> columns) {
  model_->SetColumns(std::move(columns));
}

void TDBGrid::SetReadOnly(bool read_only) {
  model_->SetReadOnly(read_only);
  setEditTriggers(read_only ? QAbstractItemView::NoEditTriggers
                            : QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::CommitEditor() {
  QWidget* editor = delegate_->OpenEditor();
  if (editor == nullptr || model() != model_ || closing_) return;
  const QModelIndex index = currentIndex();
  delegate_->CheckComplete(editor, index);
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger,
                   QEvent* event) {
  if (index.isValid() && model() == model_ &&
      (trigger == QAbstractItemView::AllEditTriggers ||
       (editTriggers() & trigger)) &&
      (model_->flags(index) & Qt::ItemIsEditable) &&
      delegate_->OpenEditor() == nullptr) {
    if (!model_->BeginEdit(index.row())) return false;
  }
  return QTableView::edit(index, trigger, event);
}

void TDBGrid::closeEditor(QWidget* editor,
                          QAbstractItemDelegate::EndEditHint hint) {
  if (closing_) return;
  if (delegate_->TakeRefused()) {
    // The editor keeps what was typed, and the focus, to be corrected.
    editor->setFocus();
    return;
  }
  int column = std::max(currentIndex().column(), 0);
  // The editor goes first: storing the record makes the rows anew.
  closing_ = true;
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  closing_ = false;
  db::TDataSet* dataset = model() == model_ ? model_->DataSet() : nullptr;
  if (dataset == nullptr) return;
  const bool editing =
      dataset->State() == db::dsEdit || dataset->State() == db::dsInsert;
  if (editing && hint == QAbstractItemDelegate::RevertModelCache) {
    RunReported([&] { dataset->Cancel(); });
  } else if (editing && hint != QAbstractItemDelegate::NoHint) {
    RunReported([&] { dataset->Post(); });
  }
  // Enter stays on the cell; Tab and Shift+Tab go on to the next one of
  // the row.
  if (hint == QAbstractItemDelegate::EditNextItem) ++column;
  if (hint == QAbstractItemDelegate::EditPreviousItem) --column;
  column = std::clamp(column, 0, std::max(model_->columnCount() - 1, 0));
  const int row = model_->CurrentRow();
  if (row >= 0 && row < model_->rowCount()) {
    following_ = true;
    setCurrentIndex(model_->index(row, column));
    following_ = false;
  }
  // A key of the editor's own ended it: the grid takes the keys again.
  if (hint != QAbstractItemDelegate::NoHint) setFocus();
}

void TDBGrid::CancelEditor() {
  if (QWidget* editor = delegate_->OpenEditor()) {
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

int TDBGrid::CellTextMargin() const {
  // The item delegate draws a cell's text inside this margin on each side;
  // the grid line takes one more pixel.
  return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

int TDBGrid::ColumnWidthFor(int text_width) const {
  return text_width + 2 * CellTextMargin() + 1;
}

int TDBGrid::TitleWidthFor(const QString& title) const {
  const QFontMetrics metrics(horizontalHeader()->font());
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr,
                                          horizontalHeader());
  return metrics.horizontalAdvance(title) + 2 * margin + 2;
}

void TDBGrid::ApplyWidths() {
  if (model() != model_) return;
  // A field's display width counts characters as wide as a digit, so a
  // date shows its year and a time its seconds.
  const int digit_width = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int column = 0; column < model_->columnCount(); ++column) {
    db::TField* field = model_->ColumnField(column);
    int width = model_->ConfiguredWidth(column);
    if (width == 0) {
      const QString title =
          model_->headerData(column, Qt::Horizontal, Qt::DisplayRole)
              .toString();
      width = ColumnWidthFor(
          field != nullptr ? field->DisplayWidth() * digit_width : 64);
      width = std::max(width, TitleWidthFor(title));
    }
    setColumnWidth(column, width);
  }
}

void TDBGrid::HideRows(const QList<int>& rows) {
  if (model() != model_) return;
  for (int row : rows) {
    // The block may be stale by now: hide only rows still without a record.
    if (row < model_->rowCount() &&
        !model_->index(row, 0).data(TDBGridModel::kHasRecordRole).toBool()) {
      setRowHidden(row, true);
    }
  }
  FollowDataSet(model_->CurrentRow());
}

void TDBGrid::HideRowsFrom(int first) {
  if (model() != model_) return;
  // The record count is an estimate: nothing lies past the last record.
  model_->TrimRowsFrom(first);
  // Keep the last records on screen rather than an empty tail.
  const int current = model_->CurrentRow();
  if (current >= 0 && current < first) {
    scrollTo(model_->index(current, std::max(currentIndex().column(), 0)),
             QAbstractItemView::PositionAtBottom);
  }
}

void TDBGrid::showEvent(QShowEvent* event) {
  if (model() != model_) {
    setModel(model_);
    // Fresh rows for what the dataset holds now.
    model_->Reset();
  }
  QTableView::showEvent(event);
}

void TDBGrid::hideEvent(QHideEvent* event) {
  // Leaving the page keeps what the open cell editor holds.
  if (!event->spontaneous() && delegate_->OpenEditor() != nullptr) {
    RunReported([this] {
      CommitEditor();
      if (db::TDataSet* dataset = model_->DataSet();
          dataset != nullptr && dataset->State() == db::dsEdit) {
        dataset->Post();
      }
    });
  }
  QTableView::hideEvent(event);
  if (!event->spontaneous() && model() == model_) setModel(nullptr);
}

void TDBGrid::FollowDataSet(int row) {
  if (model() != model_ || row < 0 || row >= model_->rowCount()) return;
  following_ = true;
  // After a reset the view has no current cell: the column is the last one
  // the user was on.
  const int column =
      currentIndex().isValid() ? currentIndex().column() : column_;
  setCurrentIndex(model_->index(row, column));
  scrollTo(currentIndex());
  following_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current,
                             const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) column_ = current.column();
  if (following_ || !current.isValid()) return;
  if (current.row() == model_->CurrentRow()) return;
  RunReported([&] { model_->MoveToRow(current.row()); });
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  emit entered();
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  // The cell editor taking the focus does not leave the grid.
  if (isAncestorOf(QApplication::focusWidget())) return;
  emit exited();
}

}  // namespace app
