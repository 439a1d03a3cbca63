/*
 * Binds a group of radio buttons to one field through a TFieldDataLink. The link's data and active
 * callbacks redraw the checks through ShowField, which looks the field's text up in values_. Its
 * update callback writes the checked item's value back before a post. A user click enters edit
 * state and marks the link modified, and showing_ keeps the checks ShowField sets from being taken
 * as user clicks.
 */
#include "app/dbctrls/db_radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "app/dbctrls/error_report.h"
#include "app/dbctrls/text_codec.h"
#include "db/fields.h"

namespace app {

TDBRadioGroup::TDBRadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  new QGridLayout(this);
  link_.OnDataChange = [this](db::TFieldDataLink&) { ShowField(); };
  link_.OnActiveChange = [this](db::TFieldDataLink&) { ShowField(); };
  // Nothing is written when there is no field or no item is checked.
  link_.OnUpdateData = [this](db::TFieldDataLink& link) {
    int item = ItemIndex();
    if (link.Field() != nullptr && item >= 0) {
      link.Field()->SetAsString(ToAnsi(values_[item]));
    }
  };
  connect(group_, &QButtonGroup::idClicked, this, &TDBRadioGroup::OnClicked);
}

void TDBRadioGroup::SetDataSource(db::TDataSource* source) {
  link_.SetDataSource(source);
  ShowField();
}

void TDBRadioGroup::SetDataField(std::string field_name) {
  link_.SetFieldName(std::move(field_name));
  ShowField();
}

void TDBRadioGroup::SetItems(const QStringList& items,
                             const QStringList& values, int columns) {
  // This relies on the QGridLayout made in the constructor being the box's layout.
  auto* grid = static_cast<QGridLayout*>(layout());
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  values_ = values;
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_->addButton(button, i);
    // Items fill rows left to right: with 5 items and columns 2, item 4 goes to row 2, column 0.
    grid->addWidget(button, i / columns, i % columns);
    buttons_.push_back(button);
  }
  ShowField();
}

int TDBRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TDBRadioGroup::ShowField() {
  showing_ = true;
  db::TField* field = link_.Field();
  // indexOf gives -1 when no value matches, which leaves every button unchecked.
  int index =
      field != nullptr
          ? static_cast<int>(values_.indexOf(FromAnsi(field->AsString())))
          : -1;
  // An exclusive QButtonGroup will not let its last checked button be unchecked, so exclusivity is
  // lifted while every button is set.
  group_->setExclusive(false);
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    buttons_[i]->setChecked(i == index);
  }
  group_->setExclusive(true);
  showing_ = false;
}

void TDBRadioGroup::OnClicked(int index) {
  if (showing_) return;
  bool editing = false;
  // Edit may fail or throw, which is reported; the checks then go back to the stored value.
  RunReported([&] { editing = link_.Edit(); });
  if (!editing) {
    ShowField();
    return;
  }
  // Entering edit state shows the stored value again: keep the choice.
  showing_ = true;
  buttons_[index]->setChecked(true);
  showing_ = false;
  link_.Modified();
}

}  // namespace app
