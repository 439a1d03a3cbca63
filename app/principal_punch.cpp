// TfPrincipal: wiring, start-up, keyboard, the punch page and closing.
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    connect(grid, &TDBGrid::entered, this, [this] { key_preview_ = false; });
    connect(grid, &TDBGrid::exited, this, [this] { key_preview_ = true; });
  }
  connect(btConfig, &QPushButton::clicked, this,
          [this] { Guard([this] { btConfigClick(); }); });
  connect(btGravar2, &QPushButton::clicked, this,
          [this] { Guard([this] { btGravar2Click(); }); });
  connect(btCancel, &QPushButton::clicked, this,
          [this] { Guard([this] { btCancelClick(); }); });
  for (TDBEdit* edit : dbLimite) {
    connect(edit, &TDBEdit::entered, this,
            [this, edit] { Guard([&] { dbLimiteEnter(edit); }); });
    connect(edit, &TDBEdit::exited, this,
            [this, edit] { Guard([&] { dbLimiteExit(edit); }); });
  }
  connect(btLogoff, &QToolButton::clicked, this,
          [this] { Guard([this] { btLogoffClick(); }); });
}

// ---- Creation, activation, closing ----

void TfPrincipal::FormCreate() {
  PageControl1->SetActivePage(tabMarcar);
  // tabCadastro and tabConf were added without tabs.
  SetLoggedIn(false);
  Guard([this] { LoadBranding(); });
}

void TfPrincipal::FormActivate() {
  // Activation comes again after every dialog and every return from another
  // program; the start-up steps run once, as the tables cannot move while
  // open.
  if (activated_) return;
  activated_ = true;
  for (db::TDataSet* table : {tb_pessoas_.get(), tb_mov_.get(),
                              tb_conf_.get()}) {
    tables_.SetFilePath(*table, folders_.data_dir);
  }
  tb_pessoas_->Open();
  tb_mov_->Open();
  tb_conf_->Open();
  EnsureConfRecord();
  const std::int32_t tamanho = tb_conf_->FieldByName("TAMANHO").AsInteger();
  edTamanho->setText(QString::fromStdString(CardLengthText(tamanho)));
  SetCardLength(platform::StrToInt(ToAnsi(edTamanho->text())));
  ShowLastPunch();
  edCartao->setFocus();
}

void TfPrincipal::FormClose() {
  tb_pessoas_->Close();
  tb_mov_->Close();
}

void TfPrincipal::closeEvent(QCloseEvent* event) {
  Guard([this] { FormClose(); });
  QWidget::closeEvent(event);
}

bool TfPrincipal::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    Guard([this] { FormActivate(); });
  }
  return QWidget::event(event);
}

bool TfPrincipal::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblLogo && event->type() == QEvent::Resize) {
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

bool TfPrincipal::FormKeyPress(QWidget* target, int key) {
  (void)target;
  if (!key_preview_ || (key != Qt::Key_Return && key != Qt::Key_Enter)) {
    return false;
  }
  focusNextChild();
  return true;
}

void TfPrincipal::btAtualizaClick() {
  tb_mov_->Close();
  tb_mov_->Open();
  ShowLastPunch();
}

// ---- Punch page ----

void TfPrincipal::SetCardLength(int length) {
  card_length_ = length;
  // No limit for 0 (and nothing sensible below it).
  edCartao->setMaxLength(length > 0 ? std::min(length, 32767) : 32767);
}

void TfPrincipal::edCartaoChange() {
  if (edCartao->text().size() != std::max(card_length_, 0)) return;
  const std::string card = ToAnsi(edCartao->text());
  TPunchRecorder recorder(*tb_pessoas_, *tb_mov_, *tb_conf_, clock_);
  TPunchRecorder::TEvents events;
  events.person_found = [this](const TPunchResult& person) {
    lblNumero->setText(FromAnsi(person.numero));
    lblNome->setText(FromAnsi(person.nome));
  };
  events.refused = [this] {
    dialogs_.Information(this, FromAnsi(RefusedPunchText()));
  };
  const TPunchResult result = recorder.Record(card, events);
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
  tb_mov_->Last();
  lblNumero->setText(FromAnsi(tb_mov_->FieldByName("NUMERO").AsString()));
  if (!tb_pessoas_->Locate("Numero", db::TVariant(ToAnsi(lblNumero->text())),
                           {})) {
    return;
  }
  lblNome->setText(FromAnsi(tb_pessoas_->FieldByName("NOME").AsString()));
  lblData->setText(QString::fromStdString(
      platform::DateToStr(tb_mov_->FieldByName("DATA").AsDateTime())));
  lblHora->setText(FromAnsi(tb_mov_->FieldByName("HORA").AsString()));
}

void TfPrincipal::EnsureConfRecord() { app::EnsureConfRecord(*tb_conf_); }

// ---- Pages ----

void TfPrincipal::PageShown(QWidget* page) {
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
