/*
 * Builds one tool button per navigator action and routes each click through BtnClick to the
 * matching dataset call, with errors handed to RunReported. A private data link calls
 * UpdateButtons whenever the dataset's activity, data, position or editing state changes. The
 * widget also calls it after each click, each data source change and each enable change, so the
 * buttons' enabled states follow the dataset. Moving needs browse state and a record, while post
 * and cancel need edit state.
 */
#include "app/dbctrls/db_navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/dbctrls/error_report.h"
#include "db/dataset.h"

namespace app {

class TDBNavigator::TLink : public db::TDataLink {
 public:
  explicit TLink(TDBNavigator& navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override { navigator_.UpdateButtons(); }
  void DataSetChanged() override { navigator_.UpdateButtons(); }
  void DataSetScrolled(int) override { navigator_.UpdateButtons(); }
  void EditingChanged() override { navigator_.UpdateButtons(); }

 private:
  TDBNavigator& navigator_;
};

namespace {
// Indexed in TNavigateBtn order, like kNames: button i takes its text from here, its object name
// from kNames and reports enum value i, so the three orders must agree.
constexpr const char16_t* kGlyphs[kNavigateButtons] = {
    u"|\u25C0", u"\u25C0", u"\u25B6", u"\u25B6|", u"+",
    u"\u2212",  u"\u25B2", u"\u2713", u"\u2717",  u"\u21BB"};
constexpr const char* kNames[kNavigateButtons] = {
    "First",  "Prior", "Next", "Last",   "Insert",
    "Delete", "Edit",  "Post", "Cancel", "Refresh"};
}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(std::make_unique<TLink>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kNavigateButtons; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kNames[i]));
    button->setText(QString::fromUtf16(kGlyphs[i]));
    // A click on a NoFocus button leaves keyboard focus on whatever control had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // i is captured by value, so each button reports its own action rather than the loop's last
    // value.
    connect(button, &QToolButton::clicked, this,
            [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    layout->addWidget(button);
    buttons_[i] = button;
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetHints(const QStringList& hints) {
  for (int i = 0; i < kNavigateButtons && i < hints.size(); ++i) {
    buttons_[i]->setToolTip(hints[i]);
  }
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  // An inactive link counts as no dataset, and the click then does nothing.
  db::TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  if (dataset == nullptr) return;
  RunReported([&] {
    switch (button) {
      case nbFirst:
        dataset->First();
        break;
      case nbPrior:
        dataset->Prior();
        break;
      case nbNext:
        dataset->Next();
        break;
      case nbLast:
        dataset->Last();
        break;
      case nbInsert:
        dataset->Insert();
        break;
      case nbDelete:
        // With ConfirmDelete unset the record is deleted at once; a false answer keeps it.
        if (!ConfirmDelete || ConfirmDelete()) dataset->Delete();
        break;
      case nbEdit:
        dataset->Edit();
        break;
      case nbPost:
        dataset->Post();
        break;
      case nbCancel:
        dataset->Cancel();
        break;
      case nbRefresh:
        dataset->Refresh();
        break;
    }
  });
  // Runs even when the action failed and was reported, so the buttons show the state the dataset
  // is left in.
  UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  db::TDataSet* dataset = link_->Active() ? link_->DataSet() : nullptr;
  // Every flag below is ANDed with this one, so when it is false short-circuiting keeps dataset
  // from being dereferenced and every button is disabled.
  const bool enabled = isEnabled() && dataset != nullptr;
  const bool browse = enabled && dataset->State() == db::dsBrowse;
  const bool editing = enabled && link_->Editing();
  const bool can_modify = enabled && dataset->CanModify();
  const bool has_record = enabled && !dataset->IsEmpty();
  // On a record where Bof() is true, First and Prior go grey while Next and Last stay enabled
  // unless Eof() is also true.
  const bool up = browse && has_record && !dataset->Bof();
  const bool down = browse && has_record && !dataset->Eof();
  buttons_[nbFirst]->setEnabled(up);
  buttons_[nbPrior]->setEnabled(up);
  buttons_[nbNext]->setEnabled(down);
  buttons_[nbLast]->setEnabled(down);
  // Insert, Delete and Edit apply only outside edit state, and Post and Cancel only inside it, so
  // the two sets are never enabled together.
  buttons_[nbInsert]->setEnabled(can_modify && !editing);
  buttons_[nbDelete]->setEnabled(can_modify && has_record && !editing);
  buttons_[nbEdit]->setEnabled(can_modify && has_record && !editing);
  buttons_[nbPost]->setEnabled(can_modify && editing);
  buttons_[nbCancel]->setEnabled(can_modify && editing);
  buttons_[nbRefresh]->setEnabled(browse);
}

void TDBNavigator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // isEnabled() feeds every flag, so enabling or disabling the bar must recompute the buttons.
  if (event->type() == QEvent::EnabledChange) UpdateButtons();
}

}  // namespace app
