// TfPrincipal: the page without a tab that holds the person form and the
// password form (tabCadastro); one of the two group boxes shows at a time.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/people_rules.h"
#include "app/core/tables.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/Principal.h"
#include "app/window/page_layout.h"
#include "app/window/qt_password_query.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/sysutils.h"

namespace app {

void TfPrincipal::BuildPersonPage() {
  GroupBox7 =
      Place(new QGroupBox(QStringLiteral("Cadatro de Pessoas"), tabCadastro), 4,
            4, 356, 274);
  struct Row {
    TDBEdit** edit;
    const char* field;
    const char* name;
    const char16_t* caption;
    int width;
  };
  const Row rows[] = {
      {&dbNumero, "NUMERO", "dbNumero", u"Número", 150},
      {&dbNome, "NOME", "dbNome", u"Nome", 234},
      {&dbCargo, "CARGO", "dbCargo", u"Cargo", 200},
      {&dbEntrada, "ENTRADA", "dbEntrada", u"Entrada", 70},
      {&dbS_Almoco, "S_ALMOCO", "dbS_Almoco", u"Saída Almoço", 70},
      {&dbE_Almoco, "E_ALMOCO", "dbE_Almoco", u"Entrada Almoço", 70},
      {&dbSaida, "SAIDA", "dbSaida", u"Saída", 70},
      {&dbObs, "OBS", "dbObs", u"Observações", 150}};
  // One row a field, the caption beside its edit, so that the form and its
  // buttons fit the window's height.
  int y = 22;
  for (const Row& row : rows) {
    Label(GroupBox7, QString::fromUtf16(row.caption), 10, y + 3);
    *row.edit = Place(DBEdit(GroupBox7, &dsPessoas, row.field, row.name), 112,
                      y, row.width, 22);
    (*row.edit)->SetCaption(QString::fromUtf16(row.caption));
    y += 26;
  }
  y += 8;
  btGravar = Place(new QPushButton(QStringLiteral("&Gravar"), GroupBox7), 112,
                   y, 90, 26);
  btCancelar = Place(new QPushButton(QStringLiteral("&Cancelar"), GroupBox7),
                     212, y, 90, 26);

  GroupBox8 =
      Place(new QGroupBox(QStringLiteral("Cadastrar Senha"), tabCadastro), 4, 4,
            356, 274);
  Label(GroupBox8, QStringLiteral("Senha Atual:"), 10, 26);
  lblSenha = Label(GroupBox8, QString(), 130, 26);
  Label(GroupBox8, QStringLiteral("Nova Senha:"), 10, 56);
  edPsw1 = Place(new QLineEdit(GroupBox8), 130, 52, 100, 22);
  Label(GroupBox8, QStringLiteral("Digite Novamente:"), 10, 86);
  edPsw2 = Place(new QLineEdit(GroupBox8), 130, 82, 100, 22);
  for (QLineEdit* edit : {edPsw1, edPsw2}) {
    edit->setMaxLength(8);
    SetStarEcho(edit);
  }
  btIncluir =
      Place(new QPushButton(QStringLiteral("&Incluir Senha"), GroupBox8), 130,
            120, 110, 26);
  btCancelar2 = Place(new QPushButton(QStringLiteral("&Cancelar"), GroupBox8),
                      250, 120, 90, 26);
  GroupBox8->hide();

  OnClick(btGravar, &TfPrincipal::btGravarClick);
  OnClick(btCancelar, &TfPrincipal::btCancelarClick);
  OnClick(btIncluir, &TfPrincipal::btIncluirClick);
  OnClick(btCancelar2, &TfPrincipal::btCancelarClick);
  Wire(dbNumero, &TDBEdit::exited, &TfPrincipal::dbNumeroExit);
}

void TfPrincipal::ShowPersonForm() {
  PageControl1->SetActivePage(tabCadastro);
  GroupBox7->show();
  GroupBox8->hide();
}

void TfPrincipal::btGravarClick() {
  // A failed post or delete leaves the person page up with the table in its
  // mode (the error report has shown why).
  if (tables_.pessoas.State() == db::dsEdit) CheckAlteredNumber();
  people_->SaveOrDelete();
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::btCancelarClick() {
  people_->CancelChanges();
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::CheckAlteredNumber() {
  if (dbNumero->DataLink().IsModified()) dbNumero->UpdateRecord();
  const std::string number(
      platform::Trim(tables_.pessoas.FieldByName("NUMERO").AsString()));
  if (number == altered_number_) return;
  // Searched in a copy of the table of its own: a search in the edited one
  // would store the edit first.
  TTableSet others;
  others.SetFilePath(folders_.data_dir);
  others.pessoas.Open();
  // Alter stores the number as typed: that is the number checked.
  if (others.pessoas.Locate("NUMERO", db::TVariant(number), {})) {
    dialogs_.Message(this, FromAnsi(CardNumberTakenText()));
    dbNumero->setFocus();
    throw db::EAbort();
  }
}

void TfPrincipal::tabCadastroExit() { people_->CancelChanges(); }

void TfPrincipal::dbNumeroExit() {
  // The edit has written its text into NUMERO already.
  people_->NumberEditExit(ToAnsi(dbNumero->Value()));
}

void TfPrincipal::btIncluirClick() {
  const TRegisterOutcome outcome =
      access_->RegisterPassword(ToAnsi(edPsw1->text()), ToAnsi(edPsw2->text()));
  if (outcome == roStored) {
    PageControl1->SetActivePage(tabFunc);
    return;
  }
  edPsw1->clear();
  edPsw2->clear();
  edPsw1->setFocus();
}

}  // namespace app
