// TfPrincipal: the movements page (tabMov). The punch grid with its
// navigator, and the export group: the clock number, the employee, the two
// dates and the text and semicolon files (the export itself lives in
// app/core/punch_export.h).
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/core/punch_export.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/Principal.h"
#include "app/window/date_edit.h"
#include "app/window/page_layout.h"
#include "db/dataset.h"

namespace app {

// Builds the page from top to bottom: a 16-pixel empty group, the navigator, the grid (stretch 1),
// the export group and a progress bar. All of them are bound to dsMov or wired at the end.
void TfPrincipal::BuildMovPage() {
  auto* layout = new QVBoxLayout(tabMov);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  GroupBox4 = FixedGroup(tabMov, QString(), 16);
  layout->addWidget(GroupBox4);
  DBNavigator2 = new TDBNavigator(tabMov);
  DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
  DBNavigator2->setFixedHeight(25);
  DBNavigator2->SetDataSource(&dsMov);
  // There are ten hints, in the order of the navigator's buttons, from first record to refresh.
  DBNavigator2->SetHints(
      {QStringLiteral("Primeiro Registro"), QStringLiteral("Registro Anterior"),
       QStringLiteral("Próximo Registro"), QStringLiteral("Último  Registro"),
       QStringLiteral("Incluir Movimento"), QStringLiteral("Deletar Movimento"),
       QStringLiteral("Alterar Movimento"),
       QStringLiteral("Salvar Alteração ou Inclusão"),
       QStringLiteral("Cancelar Alteração ou Inclusão"),
       QStringLiteral("Atualizar a Tela")});
  // The answer of the Yes/No dialog is handed back to the navigator as the delete decision.
  DBNavigator2->ConfirmDelete = [this] {
    return dialogs_.Confirm(this, QStringLiteral("Excluir registro?"));
  };
  layout->addWidget(DBNavigator2);
  DBGrid2 = new TDBGrid(tabMov);
  DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
  // Unlike the people grid, punches can be edited in place here.
  DBGrid2->SetReadOnly(false);
  DBGrid2->SetDataSource(&dsMov);
  layout->addWidget(DBGrid2, 1);

  GroupBox3 =
      FixedGroup(tabMov, QStringLiteral("Gerar Arquivo com Movimento"), 108);
  Label(GroupBox3, QStringLiteral("Nº Relógio:"), 8, 18);
  edRelogio =
      Place(new QLineEdit(QStringLiteral("005"), GroupBox3), 8, 34, 60, 22);
  // The clock number defaults to "005" and allows at most three characters; edRelogioExit pads it.
  edRelogio->setMaxLength(3);
  Label(GroupBox3, QStringLiteral("Nº do Funcionário:"), 100, 18);
  edNumero = Place(new QLineEdit(QStringLiteral("TODOS"), GroupBox3), 100, 34,
                   120, 22);
  // textEdited fires only for user input and not for setText, so the upper-casing does not call
  // itself again. setText moves the cursor to the end, so the cursor is put back: typing "t" in
  // the middle of the text leaves the cursor there.
  connect(edNumero, &QLineEdit::textEdited, edNumero, [this](const QString& t) {
    int cursor = edNumero->cursorPosition();
    edNumero->setText(t.toUpper());
    edNumero->setCursorPosition(cursor);
  });
  Label(GroupBox3, QStringLiteral("Data Inicial:"), 8, 58);
  Label(GroupBox3, QStringLiteral("Data Final:"), 120, 58);
  // The calendar opens at the clock's today.
  auto today = [this] {
    // Now() counts days from 1899-12-30, with the time as a fraction: 45000.75 is floored to
    // 45000, and that many days are added to the epoch.
    return QDate(1899, 12, 30)
        .addDays(static_cast<qint64>(std::floor(clock_.Now())));
  };
  dtInicial = new TDateEdit(today, GroupBox3);
  dtFinal = new TDateEdit(today, GroupBox3);
  dtInicial->setObjectName(QStringLiteral("dtInicial"));
  dtFinal->setObjectName(QStringLiteral("dtFinal"));
  dtInicial->setGeometry(8, 74, 104, 22);
  dtFinal->setGeometry(120, 74, 104, 22);
  btGerar = Place(new QPushButton(QStringLiteral("Arquivo .&TXT"), GroupBox3),
                  240, 30, 110, 26);
  // Set but not shown as a tooltip.
  btGerar->setProperty(
      "hint", QStringLiteral("Arquivo Texto para Programa de Apontamento."));
  btCSV = Place(new QPushButton(QStringLiteral("Arquivo .&CSV"), GroupBox3),
                240, 70, 110, 26);
  btCSV->setToolTip(
      QStringLiteral("Arquivo separado por ponto-e-vírgula para Excel"));
  layout->addWidget(GroupBox3);
  ProgressBar1 = new QProgressBar(tabMov);
  ProgressBar1->setFixedHeight(14);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  layout->addWidget(ProgressBar1);

  PauseKeyPreviewIn(DBGrid2);
  OnClick(btGerar, &TfPrincipal::btGerarClick);
  OnClick(btCSV, &TfPrincipal::btCSVClick);
  // Events of the clock-number field pass through this window's eventFilter.
  edRelogio->installEventFilter(this);
}

void TfPrincipal::tabMovShow() {
  tables_.mov.Last();
  Login();
}

// ---- Exports ----

void TfPrincipal::edRelogioExit() {
  // The text goes through ANSI and back so that PadRelogio works on bytes.
  edRelogio->setText(FromAnsi(PadRelogio(ToAnsi(edRelogio->text()))));
}

TExportOptions TfPrincipal::ExportOptions() const {
  // An empty (or unreadable) date edit gives day 0.
  auto day = [](const TDateEdit* edit) {
    const QDate date = edit->Date();
    return date.isValid() ? static_cast<platform::TDateTime>(
                                QDate(1899, 12, 30).daysTo(date))
                          : 0.0;
  };
  TExportOptions options;
  options.start = day(dtInicial);
  options.end = day(dtFinal);
  options.relogio = ToAnsi(edRelogio->text());
  options.numero = ToAnsi(edNumero->text());
  return options;
}

// Only the first bad date is reported and focused. An empty edit is allowed and becomes day 0 in
// ExportOptions.
void TfPrincipal::Export(TExportFormat format) {
  // A typed date that is no real date would silently widen the range to
  // day 0: say so and export nothing.
  for (TDateEdit* edit : {dtInicial, dtFinal}) {
    if (!edit->IsEmpty() && !edit->Date().isValid()) {
      dialogs_.Message(this, QStringLiteral("DATA INVÁLIDA: \"%1\". Digite "
                                            "dia, mês e ano (DD/MM/AAAA) ou "
                                            "deixe a data vazia.")
                                 .arg(edit->displayText()));
      edit->setFocus();
      return;
    }
  }
  TPunchExporter exporter(tables_.mov, tables_.pessoas);
  exporter.on_progress = [this](int position, int maximum) {
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setMaximum(std::max(maximum, 1));
    // repaint draws at once, unlike update, so the bar moves during the export instead of only
    // after it.
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
  };
  exporter.ExportWithDialogs(format, ExportOptions(), admin_dialogs_);
}

// Both buttons share Export and differ only in the format they pass.
void TfPrincipal::btGerarClick() { Export(efText); }

void TfPrincipal::btCSVClick() { Export(efCsv); }

}  // namespace app
