// TfPrincipal: the settings page without a tab (tabConf). The limits of
// the four punch windows, with the windows they give, the decision for a
// punch outside every window, the card length and the night threshold.
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/conf_rules.h"
#include "app/core/people_rules.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_radio_group.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/Principal.h"
#include "app/window/page_layout.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"

namespace app {

namespace {
// Only the WindowText role is replaced, so the label's other palette colours stay as they were.
void SetLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

platform::TDateTime TimeOfText(const QString& text) {
  // The on-screen text goes through the ANSI conversion first, because StrToTime takes ANSI text.
  return platform::StrToTime(ToAnsi(text));
}
}  // namespace

void TfPrincipal::BuildConfPage() {
  // Vertical layout from top to bottom: the limits group, the radio group for the out-of-window
  // decision, the framed panel with the card length and night edits, then the buttons. The final
  // stretch keeps them all at the top.
  auto* layout = new QVBoxLayout(tabConf);
  layout->setContentsMargins(2, 2, 2, 2);
  grpLimites =
      FixedGroup(tabConf, QStringLiteral("Limites para horários:"), 182);
  Label(grpLimites, QStringLiteral("Antes"), 140, 16);
  Label(grpLimites, QStringLiteral("Depois"), 230, 16);
  const char16_t* row_captions[4] = {u"Entrada inicial:", u"Saída do Almoço:",
                                     u"Entrada do Almoço:", u"Saída:"};
  for (int row = 0; row < 4; ++row) {
    const int y = 32 + row * 24;
    Label(grpLimites, QString::fromUtf16(row_captions[row]), 8, y + 3);
    // Before: LIMITE1..4; after: LIMITE5..8. Created row by row, which is
    // the tab order.
    for (int side = 0; side < 2; ++side) {
      // n runs 0..3 for the Antes column and 4..7 for the Depois column. For example, row 1 (Saída
      // do Almoço) gives dbLimite2 and dbLimite6.
      const int n = row + side * 4;
      const std::string field = "LIMITE" + std::to_string(n + 1);
      const std::string name = "dbLimite" + std::to_string(n + 1);
      dbLimite[n] =
          Place(DBEdit(grpLimites, &dsConf, field.c_str(), name.c_str()),
                140 + side * 90, y, 70, 20);
      // chopped(1) drops the caption's trailing colon, so "Saída:" becomes "Saída (Depois)".
      dbLimite[n]->SetCaption(QString::fromUtf16(row_captions[row]).chopped(1) +
                              (side == 0 ? QStringLiteral(" (Antes)")
                                         : QStringLiteral(" (Depois)")));
    }
  }
  lblEntrada = new QLabel(QStringLiteral("08:00"));
  lblS_almoco = new QLabel(QStringLiteral("12:00"));
  lblE_almoco = new QLabel(QStringLiteral("13:00"));
  lblSaida = new QLabel(QStringLiteral("18:00"));
  for (int i = 0; i < 8; ++i) {
    // These texts show only until ShowLimitWindows, called from tabConfShow or from an edit's
    // exit, overwrites all eight with computed bounds.
    lblLimite[i] =
        new QLabel(i == 0 ? QStringLiteral("00:01") : QStringLiteral("01:00"));
    lblLimite[i]->setObjectName(QStringLiteral("lblLimite%1").arg(i + 1));
    SetTextColor(lblLimite[i], Qt::red);
  }
  QLabel* line[12] = {lblLimite[0], lblEntrada,   lblLimite[1], lblLimite[2],
                      lblS_almoco,  lblLimite[3], lblLimite[4], lblE_almoco,
                      lblLimite[5], lblLimite[6], lblSaida,     lblLimite[7]};
  // The array is ordered window by window (start bound, schedule time, end bound), and
  // PlaceWindowLine takes it in threes in that order.
  PlaceWindowLine(line);
  layout->addWidget(grpLimites);

  dbFora = new TDBRadioGroup(
      QStringLiteral(
          "Decisão para fora do Limites ( Campo Tipo de Movimento )"),
      tabConf);
  dbFora->setObjectName(QStringLiteral("dbFora"));
  // E, S and B are the values stored in FORALIMITE for the three captions, in the same order.
  dbFora->SetItems(
      {QStringLiteral("Entrada"), QStringLiteral("Saída"),
       QStringLiteral("Bloquear")},
      {QStringLiteral("E"), QStringLiteral("S"), QStringLiteral("B")}, 3);
  dbFora->SetDataSource(&dsConf);
  dbFora->SetDataField("FORALIMITE");
  layout->addWidget(dbFora);

  lblGeral = new QFrame(tabConf);
  lblGeral->setFrameShape(QFrame::StyledPanel);
  lblGeral->setFixedHeight(60);
  Label(lblGeral, QStringLiteral("Tamanho do Código do Funcionário:"), 8, 8);
  dbTamanho =
      Place(DBEdit(lblGeral, &dsConf, "TAMANHO", "dbTamanho"), 230, 5, 50, 20);
  Label(lblGeral, QStringLiteral("Considerar Noturno após:"), 8, 34);
  dbNoturno =
      Place(DBEdit(lblGeral, &dsConf, "NOTURNO", "dbNoturno"), 230, 31, 70, 20);
  dbNoturno->SetCaption(QStringLiteral("Considerar Noturno após"));
  layout->addWidget(lblGeral);

  auto* buttons = new QHBoxLayout;
  btGravar2 = new QPushButton(QStringLiteral("&Gravar"), tabConf);
  btCancel = new QPushButton(QStringLiteral("&Cancelar"), tabConf);
  buttons->addWidget(btGravar2);
  buttons->addWidget(btCancel);
  layout->addLayout(buttons);
  layout->addStretch(1);
  // Tab order: the limits row by row, the radio group, the two edits, the
  // buttons.
  QWidget* order[] = {dbLimite[0],     dbLimite[4], dbLimite[1], dbLimite[5],
                      dbLimite[2],     dbLimite[6], dbLimite[3], dbLimite[7],
                      dbFora->Item(0), dbTamanho,   dbNoturno,   btGravar2,
                      btCancel};
  // setTabOrder is chained pair by pair. The radio group joins the order only through its first
  // item.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }

  OnClick(btGravar2, &TfPrincipal::btGravar2Click);
  OnClick(btCancel, &TfPrincipal::btCancelClick);
  // Each handler runs inside Guard. The edit itself is passed as the sender, so LimitLabelFor can
  // find the bound label that belongs to it.
  for (TDBEdit* edit : dbLimite) {
    connect(edit, &TDBEdit::entered, this,
            [this, edit] { Guard([&] { dbLimiteEnter(edit); }); });
    connect(edit, &TDBEdit::exited, this,
            [this, edit] { Guard([&] { dbLimiteExit(edit); }); });
  }
}

void TfPrincipal::PlaceWindowLine(QLabel* const (&line)[12]) {
  // Four windows of three labels (start, schedule time, end), each label as
  // wide as a time, spread over the line: the windows stand further apart
  // than the labels inside one, and each window's heading is centred above
  // it.
  const QFont font = AppFont("MS Serif", 11);
  const QFontMetrics metrics(font);
  // Each label is one pixel wider than "00:00" drawn in the line's font.
  const int width = metrics.horizontalAdvance(QStringLiteral("00:00")) + 1;
  constexpr int kLeft = 4;
  constexpr int kRoom = 352;
  // The spare room is split into 17 parts: 8 one-part gaps inside the windows and 3 gaps of about
  // three parts between windows. Example: width 25 leaves spare 52, so inner is 3, outer is (52 -
  // 24) / 3 = 9 and span is 81. The windows then start at x 4, 94, 184 and 274.
  const int spare = std::max(kRoom - 12 * width, 0);
  const int inner = std::max(spare / 17, 1);  // a window's labels
  const int outer = (spare - 8 * inner) / 3;  // between windows
  const int span = 3 * width + 2 * inner;
  const char16_t* headings[4] = {u"Entrada", u"Saída Almoço", u"Entrada Almoço",
                                 u"Saída"};
  for (int window = 0; window < 4; ++window) {
    const int x = kLeft + window * (span + outer);
    QLabel* heading =
        Label(grpLimites, QString::fromUtf16(headings[window]), 0, 0);
    heading->setAlignment(Qt::AlignHCenter);
    // Each heading reaches half the outer gap to each side, clamped on the left to the group's
    // edge and on the right to kLeft + kRoom + 4.
    const int left = std::max(x - outer / 2, 0);
    const int right = std::min(x + span + outer / 2, kLeft + kRoom + 4);
    heading->setGeometry(left, 130, right - left, 18);
    for (int i = 0; i < 3; ++i) {
      QLabel* label = line[window * 3 + i];
      label->setParent(grpLimites);
      label->setFont(font);
      label->setAlignment(Qt::AlignCenter);
      label->setGeometry(x + i * (width + inner), 152, width, 16);
    }
  }
}

void TfPrincipal::SetConfDefaults() { app::SetConfDefaults(tables_.conf); }

void TfPrincipal::tabConfShow() {
  const char* fields[4] = {"ENTRADA", "S_ALMOCO", "E_ALMOCO", "SAIDA"};
  QLabel* labels[4] = {lblEntrada, lblS_almoco, lblE_almoco, lblSaida};
  // With nobody registered yet (a new installation) the windows are those
  // a new person would get: the default schedule.
  const bool nobody = tables_.pessoas.IsEmpty();
  for (int i = 0; i < 4; ++i) {
    // When people are registered, the times come from whichever record the people table is
    // currently on.
    const std::string time =
        nobody ? DefaultScheduleTime(fields[i])
               : tables_.pessoas.FieldByName(fields[i]).AsString();
    // left(5) keeps the hours and minutes, dropping any seconds the stored text carries.
    labels[i]->setText(FromAnsi(time).left(5));
  }
  ShowLimitWindows();
}

void TfPrincipal::tabConfExit() {
  // Leaving the page drops unsaved edits to the settings.
  if (tables_.conf.State() == db::dsEdit) tables_.conf.Cancel();
}

void TfPrincipal::ShowLimitWindows() {
  QLabel* schedule[4] = {lblEntrada, lblS_almoco, lblE_almoco, lblSaida};
  for (int i = 0; i < 4; ++i) {
    // Window i: starts at schedule - dbLimite(i+1), ends at schedule +
    // dbLimite(i+5); its labels are lblLimite(2i+1) and lblLimite(2i+2).
    platform::TDateTime start =
        TimeOfText(schedule[i]->text()) - TimeOfText(dbLimite[i]->FieldText());
    lblLimite[2 * i]->setText(QString::fromStdString(WindowBoundText(start)));
    // Example: a schedule of 08:00 with an Antes limit of 00:10 and a Depois limit of 00:15 gives
    // a window from 07:50 to 08:15.
    platform::TDateTime end = TimeOfText(schedule[i]->text()) +
                              TimeOfText(dbLimite[i + 4]->FieldText());
    lblLimite[2 * i + 1]->setText(QString::fromStdString(WindowBoundText(end)));
  }
}

QLabel* TfPrincipal::LimitLabelFor(QObject* sender) const {
  // dbLimite1..4 start windows 1..4, dbLimite5..7 end windows 1..3; anything
  // else counts as dbLimite8, the end of window 4.
  static const char* const kNames[7] = {"dbLimite1", "dbLimite2", "dbLimite3",
                                        "dbLimite4", "dbLimite5", "dbLimite6",
                                        "dbLimite7"};
  // Start bounds sit at even indices and end bounds at odd ones. For example, dbLimite2 starts
  // window 2 (label 2), and dbLimite5 ends window 1 (label 1).
  static const int kLabels[7] = {0, 2, 4, 6, 1, 3, 5};
  // A null sender, or one whose name is not in the list, falls through to lblLimite[7].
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

void TfPrincipal::btGravar2Click() {
  // A browsing table has nothing to post, and the page switches to tabFunc in either case.
  if (tables_.conf.State() == db::dsEdit ||
      tables_.conf.State() == db::dsInsert) {
    tables_.conf.Post();
    // The posted card length is copied into edTamanho and then applied through SetCardLength, so
    // the rest of the window uses the new length.
    edTamanho->setText(dbTamanho->FieldText());
    SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
  }
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::btCancelClick() {
  // Cancel is called whatever state the settings table is in.
  tables_.conf.Cancel();
  PageControl1->SetActivePage(tabFunc);
}

}  // namespace app
