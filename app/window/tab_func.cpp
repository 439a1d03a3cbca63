// TfPrincipal: the people page (tabFunc). The button panel that opens the
// person and password forms and the settings, the people grid, the search
// by name and the key button that logs in or off, with its LED. The rules
// live in app/core/ (people_rules.h, access_control.h).
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/BrixLed.h"
#include "app/core/access_control.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/Principal.h"
#include "app/window/page_layout.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/sysutils.h"

namespace app {

// Builds the page from top to bottom in one vertical layout: the button strip, then the grid
// (stretch 1, so it takes the spare height), then the search group. Handlers are wired only at the
// end, once every widget they touch exists.
void TfPrincipal::BuildPeoplePage() {
  auto* layout = new QVBoxLayout(tabFunc);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  Panel1 = new QFrame(tabFunc);
  Panel1->setFixedHeight(34);
  SetBackground(Panel1, QColor(192, 220, 192));
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(4, 2, 4, 2);
  const QFont button_font = AppFont("Verdana", 11, true);
  // Each entry holds the address of a member pointer, so the loop can store each new button in its
  // member (spIncluir and the rest). The '&' in a caption marks the Alt shortcut letter.
  struct Button {
    QToolButton** button;
    const char16_t* caption;
    const char16_t* hint;
  };
  // The list order is the left-to-right order in the strip. btConfig is added after the loop, so
  // it always sits last.
  for (const Button& b : {Button{&spIncluir, u"&Incluir", u"Incluir Pessoa"},
                          Button{&spAlterar, u"&Alterar", u"Alterar Pessoa"},
                          Button{&spExcluir, u"&Excluir", u"Excluir Pessoa"},
                          Button{&spSenha, u"&Senha", u"Cadastrar Senha"}}) {
    *b.button = FlatButton(Panel1, QString::fromUtf16(b.caption),
                           QString::fromUtf16(b.hint));
    (*b.button)->setFont(button_font);
    panel->addWidget(*b.button);
  }
  btConfig = new QPushButton(QStringLiteral("&Config"), Panel1);
  panel->addWidget(btConfig);
  layout->addWidget(Panel1);

  DBGrid1 = new TDBGrid(tabFunc);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetColumns({{"NUMERO", QStringLiteral("Número"), 80},
                       {"NOME", QStringLiteral("Nome"), 0},
                       {"CARGO", QStringLiteral("Cargo"), 0},
                       {"ENTRADA", QStringLiteral("Entrada"), 0},
                       {"S_ALMOCO", QStringLiteral("Saída_Almoço"), 0},
                       {"E_ALMOCO", QStringLiteral("Entrada_almoço"), 0},
                       {"SAIDA", QStringLiteral("Saída"), 0},
                       {"OBS", QStringLiteral("Observação"), 0}});
  // The master user's number is the enciphered access password: the grid
  // shows it to nobody.
  DBGrid1->Model().OnGetText =
      [this](db::TField& field) -> std::optional<QString> {
    // Returning nullopt lets the grid show the field's own text. An empty QString blanks the cell.
    // Only the NUMERO column is blanked, and only when the trimmed NOME of tables_.pessoas'
    // current record equals kMasterName.
    if (field.FieldName() != "NUMERO" ||
        platform::Trim(tables_.pessoas.FieldByName("NOME").AsString()) !=
            kMasterName) {
      return std::nullopt;
    }
    return QString();
  };
  DBGrid1->SetDataSource(&dsPessoas);
  layout->addWidget(DBGrid1, 1);

  // The search group uses fixed coordinates: Place and Label take x and y, and Place also takes
  // width and height, inside GroupBox6.
  GroupBox6 = FixedGroup(tabFunc, QString(), 46);
  Label(GroupBox6, QStringLiteral("Procurar:"), 8, 16);
  edBuscar = Place(new QLineEdit(GroupBox6), 64, 12, 180, 22);
  btLogoff = Place(
      FlatButton(GroupBox6, QString(), QStringLiteral("Logar ou Deslogar")),
      256, 10, 40, 26);
  btLogoff->setIcon(KeyIcon(22));
  btLogoff->setIconSize(QSize(22, 22));
  // The menu is a child of btLogoff. A right-click emits the position in button coordinates, and
  // popup needs screen coordinates, hence mapToGlobal.
  PopupMenu1 = new QMenu(btLogoff);
  AlterarSenha1 = PopupMenu1->addAction(QStringLiteral("Alterar Senha"));
  btLogoff->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(btLogoff, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) {
            PopupMenu1->popup(btLogoff->mapToGlobal(at));
          });
  // With auto on/off turned off, the LED changes only when SetIsOn is called. It starts red (off);
  // green means on.
  BrixLed1 = new TBrixLed(GroupBox6);
  BrixLed1->setGeometry(310, 12, 23, 23);
  BrixLed1->SetAutoOnOff(false);
  BrixLed1->SetColorOff(Qt::red);
  BrixLed1->SetColorOn(QColor(0, 128, 0));
  BrixLed1->SetIsOn(false);
  BrixLed1->SetStyle(lsEllipse);
  BrixLed1->setProperty("hint", QStringLiteral("Usuário Logado / Deslogado"));
  layout->addWidget(GroupBox6);

  PauseKeyPreviewIn(DBGrid1);
  OnClick(spIncluir, &TfPrincipal::spIncluirClick);
  OnClick(spAlterar, &TfPrincipal::spAlterarClick);
  OnClick(spExcluir, &TfPrincipal::spExcluirClick);
  OnClick(spSenha, &TfPrincipal::spSenhaClick);
  OnClick(btConfig, &TfPrincipal::btConfigClick);
  OnClick(btLogoff, &TfPrincipal::btLogoffClick);
  Wire(AlterarSenha1, &QAction::triggered, &TfPrincipal::AlterarSenha1Click);
  Wire(edBuscar, &QLineEdit::textChanged, &TfPrincipal::edBuscarChange);
}

void TfPrincipal::tabFuncShow() { access_->PeoplePageShown(); }

void TfPrincipal::btLogoffClick() { access_->LogoffClick(); }

// The password form opens only when the access rules answer true.
void TfPrincipal::AlterarSenha1Click() {
  if (access_->AlterarSenhaClick()) spSenhaClick();
}

// The person and password forms share tabCadastro: GroupBox7 is hidden and GroupBox8 shown, and
// the mask text is converted from ANSI for display.
void TfPrincipal::spSenhaClick() {
  PageControl1->SetActivePage(tabCadastro);
  lblSenha->setText(FromAnsi(access_->PasswordMask()));
  lblSenha->adjustSize();
  GroupBox7->hide();
  GroupBox8->show();
  edPsw1->setFocus();
}

// The button caption is set back to Gravar, because spExcluirClick may have left it as Excluir.
void TfPrincipal::spIncluirClick() {
  ShowPersonForm();
  btGravar->setText(QStringLiteral("&Gravar"));
  people_->Include();
  dbNumero->setFocus();
}

void TfPrincipal::spAlterarClick() {
  // When the rules send the user to the password form, the person form is not shown at all.
  if (people_->Alter() == pfPasswordForm) {
    spSenhaClick();
    return;
  }
  // The current NUMERO is read before the form is shown, so altered_number_ holds the value from
  // before any editing.
  altered_number_ =
      platform::Trim(tables_.pessoas.FieldByName("NUMERO").AsString());
  ShowPersonForm();
  btGravar->setText(QStringLiteral("&Gravar"));
  dbNumero->setFocus();
}

// The save button becomes the delete confirmation: its caption reads Excluir and it gets the focus
// instead of the number field.
void TfPrincipal::spExcluirClick() {
  if (people_->Delete() == pfPasswordForm) {
    spSenhaClick();
    return;
  }
  ShowPersonForm();
  btGravar->setFocus();
  btGravar->setText(QStringLiteral("&Excluir"));
}

void TfPrincipal::edBuscarChange() {
  // Every keystroke, and clearing the field, runs a new search with the text converted to ANSI.
  people_->SearchByName(ToAnsi(edBuscar->text()));
}

void TfPrincipal::btConfigClick() {
  PageControl1->SetActivePage(tabConf);
  dbLimite[0]->setFocus();
  // Either way the conf table ends in insert or edit state, so the settings page always has a
  // record to write into.
  if (tables_.conf.IsEmpty()) {
    tables_.conf.Insert();
  } else {
    tables_.conf.Edit();
  }
}

}  // namespace app
