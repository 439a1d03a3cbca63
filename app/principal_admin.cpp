// TfPrincipal: the administrator's side. The login state and the password
// form, the people register and the punch exports; the rules themselves
// live in app/admin/, this file ties them to the controls.
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/Principal.h"
#include "app/admin/cipher_key.h"
#include "app/components/BrixLed.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/text_codec.h"
#include "app/ini_file.h"
#include "app/widgets.h"
#include "db/dataset.h"
#include "platform/files.h"

namespace app {

void TfPrincipal::CreateAdmin() {
  access_ = std::make_unique<TAccessControl>(tables_.pessoas, BrixCripto,
                                             admin_dialogs_);
  access_->on_logged_in = [this](bool logged_in) {
    DBGrid2->setEnabled(logged_in);
    DBNavigator2->setEnabled(logged_in);
    DBGrid1->setEnabled(logged_in);
    Panel1->setEnabled(logged_in);
    GroupBox8->setEnabled(logged_in);
    BrixLed1->SetIsOn(logged_in);
  };
  people_ = std::make_unique<TPeopleRules>(tables_.pessoas, tables_.conf,
                                           admin_dialogs_);
}

void TfPrincipal::ReadCipherKey() {
  // The key is a setting of the installation, kept beside the branding.
  const std::string ini_path = folders_.config_dir + kBrandingFileName;
  std::string setting;
  if (platform::FileExists(ini_path)) {
    setting = TIniFile::FromFile(ini_path).ReadString(kCipherKeySection,
                                                      kCipherKeyName, "");
  }
  BrixCripto.SetKey(CipherKeyFromSetting(setting));
}

// ---- Login state ----

void TfPrincipal::SetLoggedIn(bool logged_in) {
  access_->SetLoggedIn(logged_in);
}

bool TfPrincipal::LoggedIn() const { return Panel1->isEnabled(); }

void TfPrincipal::Login() { access_->Login(); }

void TfPrincipal::btLogoffClick() { access_->LogoffClick(); }

void TfPrincipal::tabFuncShow() { access_->PeoplePageShown(); }

void TfPrincipal::AlterarSenha1Click() {
  if (access_->AlterarSenhaClick()) spSenhaClick();
}

void TfPrincipal::spSenhaClick() {
  PageControl1->SetActivePage(tabCadastro);
  lblSenha->setText(FromAnsi(access_->PasswordMask()));
  lblSenha->adjustSize();
  GroupBox7->hide();
  GroupBox8->show();
  edPsw1->setFocus();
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

// ---- People register ----

void TfPrincipal::ShowPersonForm() {
  PageControl1->SetActivePage(tabCadastro);
  GroupBox7->show();
  GroupBox8->hide();
}

void TfPrincipal::spIncluirClick() {
  ShowPersonForm();
  btGravar->setText(QStringLiteral("&Gravar"));
  people_->Include();
  dbNumero->setFocus();
}

void TfPrincipal::spAlterarClick() {
  if (people_->Alter() == pfPasswordForm) {
    spSenhaClick();
    return;
  }
  ShowPersonForm();
  btGravar->setText(QStringLiteral("&Gravar"));
  dbNumero->setFocus();
}

void TfPrincipal::spExcluirClick() {
  if (people_->Delete() == pfPasswordForm) {
    spSenhaClick();
    return;
  }
  ShowPersonForm();
  btGravar->setFocus();
  btGravar->setText(QStringLiteral("&Excluir"));
}

void TfPrincipal::btGravarClick() {
  // A failed post or delete leaves the person page up with the table in its
  // mode (the error report has shown why).
  people_->SaveOrDelete();
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::btCancelarClick() {
  people_->CancelChanges();
  PageControl1->SetActivePage(tabFunc);
}

void TfPrincipal::dbNumeroExit() {
  // The edit has written its text into NUMERO already.
  people_->NumberEditExit(ToAnsi(dbNumero->Value()));
}

void TfPrincipal::edBuscarChange() {
  people_->SearchByName(ToAnsi(edBuscar->text()));
}

// ---- Exports ----

void TfPrincipal::edRelogioExit() {
  edRelogio->setText(FromAnsi(PadRelogio(ToAnsi(edRelogio->text()))));
}

TExportOptions TfPrincipal::ExportOptions() const {
  // An empty date edit sits on its minimum date, day 0.
  auto day = [](const QDateEdit* edit) {
    return static_cast<platform::TDateTime>(
        QDate(1899, 12, 30).daysTo(edit->date()));
  };
  TExportOptions options;
  options.start = day(dtInicial);
  options.end = day(dtFinal);
  options.relogio = ToAnsi(edRelogio->text());
  options.numero = ToAnsi(edNumero->text());
  return options;
}

void TfPrincipal::Export(TExportFormat format) {
  TPunchExporter exporter(tables_.mov, tables_.pessoas);
  exporter.on_progress = [this](int position, int maximum) {
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar1->setMaximum(std::max(maximum, 1));
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
  };
  exporter.ExportWithDialogs(format, ExportOptions(), admin_dialogs_);
}

void TfPrincipal::btGerarClick() { Export(efText); }

void TfPrincipal::btCSVClick() { Export(efCsv); }

}  // namespace app
