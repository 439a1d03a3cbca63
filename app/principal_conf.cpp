// TfPrincipal: the settings page.
#include <QLabel>
#include <QLineEdit>

#include "app/Principal.h"
#include "app/conf_rules.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/text_codec.h"
#include "app/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"

namespace app {

namespace {
// Only the WindowText role of a copy of the label's palette changes, so the label's other colours
// stay as they were; the limit labels turn blue while their edit has focus and red once it is
// left.
void SetLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// The text goes through the ANSI code page first because the platform time parser takes a
// std::string.
platform::TDateTime TimeOfText(const QString& text) {
  return platform::StrToTime(ToAnsi(text));
}
}  // namespace

void TfPrincipal::SetConfDefaults() { app::SetConfDefaults(tables_.conf); }

// The data-aware edits can only write once the settings record is in Insert (empty table) or Edit
// state; btGravar2Click, btCancelClick or leaving the page ends that state.
void TfPrincipal::btConfigClick() {
  PageControl1->SetActivePage(tabConf);
  dbLimite[0]->setFocus();
  if (tables_.conf.IsEmpty()) {
    tables_.conf.Insert();
  } else {
    tables_.conf.Edit();
  }
}

// Each label shows only the first five characters of the current person's field, so "08:00:00"
// becomes "08:00". The labels must be filled before ShowLimitWindows, which reads its times back
// from their text.
void TfPrincipal::tabConfShow() {
  const char* fields[4] = {"ENTRADA", "S_ALMOCO", "E_ALMOCO", "SAIDA"};
  QLabel* labels[4] = {lblEntrada, lblS_almoco, lblE_almoco, lblSaida};
  for (int i = 0; i < 4; ++i) {
    labels[i]->setText(
        FromAnsi(tables_.pessoas.FieldByName(fields[i]).AsString()).left(5));
  }
  ShowLimitWindows();
}

// Only an edit in progress is cancelled here.
void TfPrincipal::tabConfExit() {
  if (tables_.conf.State() == db::dsEdit) tables_.conf.Cancel();
}

void TfPrincipal::ShowLimitWindows() {
  QLabel* schedule[4] = {lblEntrada, lblS_almoco, lblE_almoco, lblSaida};
  // Example: schedule "08:00" with dbLimite[0] "00:10" gives a start of 07:50 in lblLimite[0];
  // with dbLimite[4] "00:15" the end is 08:15 in lblLimite[1].
  for (int i = 0; i < 4; ++i) {
    // Window i: starts at schedule - dbLimite(i+1), ends at schedule +
    // dbLimite(i+5); its labels are lblLimite(2i+1) and lblLimite(2i+2).
    platform::TDateTime start = TimeOfText(schedule[i]->text()) -
                                TimeOfText(dbLimite[i]->FieldText());
    lblLimite[2 * i]->setText(QString::fromStdString(WindowBoundText(start)));
    platform::TDateTime end = TimeOfText(schedule[i]->text()) +
                              TimeOfText(dbLimite[i + 4]->FieldText());
    lblLimite[2 * i + 1]->setText(
        QString::fromStdString(WindowBoundText(end)));
  }
}

// Example: an edit named "dbLimite6" sits at index 5, so kLabels gives 3 and lblLimite[3], the end
// of window 2. A null sender has an empty name and falls through to lblLimite[7].
QLabel* TfPrincipal::LimitLabelFor(QObject* sender) const {
  // dbLimite1..4 start windows 1..4, dbLimite5..7 end windows 1..3; anything
  // else counts as dbLimite8, the end of window 4.
  static const char* const kNames[7] = {"dbLimite1", "dbLimite2", "dbLimite3",
                                        "dbLimite4", "dbLimite5", "dbLimite6",
                                        "dbLimite7"};
  // Start edits map to the even labels and end edits to the odd ones, matching ShowLimitWindows'
  // 2i and 2i+1.
  static const int kLabels[7] = {0, 2, 4, 6, 1, 3, 5};
  const QString name = sender != nullptr ? sender->objectName() : QString();
  for (int i = 0; i < 7; ++i) {
    if (name == QLatin1String(kNames[i])) return lblLimite[kLabels[i]];
  }
  return lblLimite[7];
}

void TfPrincipal::dbLimiteEnter(QObject* sender) {
  SetLabelColor(LimitLabelFor(sender), Qt::blue);
}

void TfPrincipal::dbLimiteExit(QObject* sender) {
  // The edit has written its text into the field already.
  ShowLimitWindows();
  SetLabelColor(LimitLabelFor(sender), Qt::red);
}

// The post runs only while a record is being edited or inserted. The saved TAMANHO is then copied
// into edTamanho and applied as the card length, as FormActivate does at start-up. The page always
// returns to tabFunc.
void TfPrincipal::btGravar2Click() {
  if (tables_.conf.State() == db::dsEdit || tables_.conf.State() == db::dsInsert) {
    tables_.conf.Post();
    edTamanho->setText(dbTamanho->FieldText());
    SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
  }
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::btCancelClick() {
  tables_.conf.Cancel();
  PageControl1->SetActivePage(tabFunc);
}

}  // namespace app
