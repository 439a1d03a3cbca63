// TfPrincipal: wiring, start-up, keyboard, the punch page and closing.
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/Principal.h"
#include "app/components/BrixLinkLabel.h"
#include "app/conf_rules.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/text_codec.h"
#include "app/punch_rules.h"
#include "app/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"

namespace app {

// Each handler runs inside Guard, so an exception thrown by a handler is reported through the
// window's error path and does not escape the Qt slot.
void TfPrincipal::WireHandlers() {
  PageControl1->OnShow = [this](QWidget* page) { PageShown(page); };
  PageControl1->OnHide = [this](QWidget* page) { PageLeft(page); };
  connect(edCartao, &QLineEdit::textChanged, this,
          [this] { Guard([this] { edCartaoChange(); }); });
  UpDown1->OnClick = [this] { Guard([this] { UpDown1Click(); }); };
  connect(btAtualiza, &QToolButton::clicked, this,
          [this] { Guard([this] { btAtualizaClick(); }); });
  connect(btAjuda, &QToolButton::clicked, this,
          [this] { Guard([this] { btAjudaClick(); }); });
  for (TDBGrid* grid : {DBGrid1, DBGrid2}) {
    // While a grid has focus, key_preview_ is off, so FormKeyPress leaves Return to the grid
    // instead of moving focus.
    connect(grid, &TDBGrid::entered, this, [this] { key_preview_ = false; });
    connect(grid, &TDBGrid::exited, this, [this] { key_preview_ = true; });
  }
  connect(btConfig, &QPushButton::clicked, this,
          [this] { Guard([this] { btConfigClick(); }); });
  connect(btGravar2, &QPushButton::clicked, this,
          [this] { Guard([this] { btGravar2Click(); }); });
  connect(btCancel, &QPushButton::clicked, this,
          [this] { Guard([this] { btCancelClick(); }); });
  // Each limit edit passes itself as the sender, so LimitLabelFor can pick its label by object
  // name.
  for (TDBEdit* edit : dbLimite) {
    connect(edit, &TDBEdit::entered, this,
            [this, edit] { Guard([&] { dbLimiteEnter(edit); }); });
    connect(edit, &TDBEdit::exited, this,
            [this, edit] { Guard([&] { dbLimiteExit(edit); }); });
  }
  // The member-function pointer is captured by value, so one helper can wire any parameterless
  // handler.
  auto on_click = [this](QAbstractButton* button, void (TfPrincipal::*handler)()) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
  };
  on_click(btLogoff, &TfPrincipal::btLogoffClick);
  on_click(spSenha, &TfPrincipal::spSenhaClick);
  on_click(btIncluir, &TfPrincipal::btIncluirClick);
  on_click(spIncluir, &TfPrincipal::spIncluirClick);
  on_click(spAlterar, &TfPrincipal::spAlterarClick);
  on_click(spExcluir, &TfPrincipal::spExcluirClick);
  on_click(btGravar, &TfPrincipal::btGravarClick);
  on_click(btCancelar, &TfPrincipal::btCancelarClick);
  // Both cancel buttons share the same handler.
  on_click(btCancelar2, &TfPrincipal::btCancelarClick);
  on_click(btGerar, &TfPrincipal::btGerarClick);
  on_click(btCSV, &TfPrincipal::btCSVClick);
  connect(AlterarSenha1, &QAction::triggered, this,
          [this] { Guard([this] { AlterarSenha1Click(); }); });
  connect(dbNumero, &TDBEdit::exited, this,
          [this] { Guard([this] { dbNumeroExit(); }); });
  connect(edBuscar, &QLineEdit::textChanged, this,
          [this] { Guard([this] { edBuscarChange(); }); });
  // This filter is what lets eventFilter see edRelogio losing focus.
  edRelogio->installEventFilter(this);
}

// ---- Creation, activation, closing ----

void TfPrincipal::FormCreate() {
  // With no tabs, tabCadastro and tabConf are reached only through SetActivePage.
  PageControl1->SetActivePage(tabMarcar);
  // tabCadastro and tabConf were added without tabs.
  SetLoggedIn(false);
  // Each step has its own Guard, so a failure reading the key still lets the branding load.
  Guard([this] { ReadCipherKey(); });
  Guard([this] { LoadBranding(); });
}

void TfPrincipal::FormActivate() {
  // Activation comes again after every dialog and every return from another
  // program; the start-up steps run once, as the tables cannot move while
  // open.
  if (activated_) return;
  activated_ = true;
  // The folder must be set before Open. EnsureConfRecord must run before TAMANHO is read, so the
  // field has a record to come from.
  tables_.SetFilePath(folders_.data_dir);
  tables_.Open();
  EnsureConfRecord();
  const std::int32_t tamanho = tables_.conf.FieldByName("TAMANHO").AsInteger();
  edTamanho->setText(QString::fromStdString(CardLengthText(tamanho)));
  // The length goes through CardLengthText and back through StrToInt, so edTamanho and
  // card_length_ always hold the same value.
  SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
  ShowLastPunch();
  edCartao->setFocus();
}

void TfPrincipal::FormClose() {
  tables_.pessoas.Close();
  tables_.mov.Close();
}

void TfPrincipal::closeEvent(QCloseEvent* event) {
  // The tables are closed before the base class handles the close.
  Guard([this] { FormClose(); });
  QWidget::closeEvent(event);
}

bool TfPrincipal::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // A second WindowActivate is harmless because FormActivate returns at once once activated_ is
    // set.
    Guard([this] { FormActivate(); });
  } else if (event->type() == QEvent::Show && !activated_) {
    // Without a window manager (a kiosk X session) a shown window may never
    // be activated; the start-up steps must run all the same, once.
    QTimer::singleShot(0, this, [this] { Guard([this] { FormActivate(); }); });
  }
  return QWidget::event(event);
}

// The key handling applies only to widgets in this window and only with no modifier or the keypad
// modifier, so Shift+Enter and Ctrl+Enter pass through.
bool TfPrincipal::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edRelogio && event->type() == QEvent::FocusOut) {
    Guard([this] { edRelogioExit(); });
  }
  if (watched == lblLogo && event->type() == QEvent::Resize) {
    // lblEmpresa becomes an 18-pixel strip across the bottom of the logo; with a 200×100 logo its
    // geometry is (0, 82, 200, 18).
    lblEmpresa->setGeometry(0, lblLogo->height() - 18, lblLogo->width(), 18);
  }
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() == Qt::NoModifier ||
          key->modifiers() == Qt::KeypadModifier) {
        return FormKeyPress(target, key->key());
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Return or keypad Enter moves focus on like Tab and consumes the key. Any other key, or any key
// while a grid has turned key_preview_ off, returns false and reaches the widget.
bool TfPrincipal::FormKeyPress(QWidget* target, int key) {
  (void)target;
  if (!key_preview_ || (key != Qt::Key_Return && key != Qt::Key_Enter)) {
    return false;
  }
  focusNextChild();
  return true;
}

void TfPrincipal::btAtualizaClick() {
  // Closing and reopening re-reads the file, so punches written by other programs show up.
  tables_.mov.Close();
  tables_.mov.Open();
  ShowLastPunch();
}

// ---- Punch page ----

void TfPrincipal::SetCardLength(int length) {
  card_length_ = length;
  // No limit for 0 (and nothing sensible below it).
  edCartao->setMaxLength(length > 0 ? std::min(length, 32767) : 32767);
}

void TfPrincipal::edCartaoChange() {
  // The punch is recorded only when the text reaches exactly the configured length. With a length
  // of 8, the first seven characters do nothing and the eighth records.
  if (edCartao->text().size() != std::max(card_length_, 0)) return;
  const std::string card = ToAnsi(edCartao->text());
  // A recorder is built for each punch over the three tables and the clock. The callbacks fill the
  // number and name labels and show the refusal message while Record runs.
  TPunchRecorder recorder(tables_.pessoas, tables_.mov, tables_.conf, clock_);
  TPunchRecorder::TEvents events;
  events.person_found = [this](const TPunchResult& person) {
    lblNumero->setText(FromAnsi(person.numero));
    lblNome->setText(FromAnsi(person.nome));
  };
  events.refused = [this] {
    dialogs_.Information(this, FromAnsi(RefusedPunchText()));
  };
  const TPunchResult result = recorder.Record(card, events);
  // A punch shown as stored must survive a power cut.
  if (result.outcome == poStored) tables_.mov.FlushToDisk();
  // For an unknown card the last-punch labels keep their values.
  if (result.outcome == poUnknownCard) {
    dialogs_.Message(this, FromAnsi(UnknownCardText()));
    edCartao->clear();
    return;
  }
  lblData->setText(QString::fromStdString(
      platform::DateToStr(std::floor(clock_.Now()))));
  lblHora->setText(QString::fromStdString(
      platform::FormatDateTime("hh:nn:ss", result.now)));
  edCartao->clear();
}

void TfPrincipal::UpDown1Click() {
  SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
}

void TfPrincipal::ShowLastPunch() {
  // The labels show the number from the last record in mov. If no person has that number, the
  // name, date and hour labels keep their previous values.
  tables_.mov.Last();
  lblNumero->setText(FromAnsi(tables_.mov.FieldByName("NUMERO").AsString()));
  if (!tables_.pessoas.Locate("Numero", db::TVariant(ToAnsi(lblNumero->text())),
                           {})) {
    return;
  }
  lblNome->setText(FromAnsi(tables_.pessoas.FieldByName("NOME").AsString()));
  lblData->setText(QString::fromStdString(
      platform::DateToStr(tables_.mov.FieldByName("DATA").AsDateTime())));
  lblHora->setText(FromAnsi(tables_.mov.FieldByName("HORA").AsString()));
}

void TfPrincipal::EnsureConfRecord() { app::EnsureConfRecord(tables_.conf); }

// ---- Pages ----

void TfPrincipal::PageShown(QWidget* page) {
  // Only the pages listed here have show handlers.
  if (page == tabMarcar) {
    edCartao->setFocus();
  } else if (page == tabMov) {
    tabMovShow();
  } else if (page == tabFunc) {
    tabFuncShow();
  } else if (page == tabConf) {
    tabConfShow();
  }
}

void TfPrincipal::PageLeft(QWidget* page) {
  if (page == tabConf) tabConfExit();
}

}  // namespace app
