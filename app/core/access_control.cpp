/*
 * Keeps the login state against one master password stored enciphered in the people table. Each
 * check finds the master record, deciphers its NUMERO through the shared cipher object and
 * compares the result with the trimmed entry. Login asks through the dialogs only when needed and
 * reports the new state through on_logged_in. RegisterPassword keeps a new password only when it
 * survives a read-back through the column.
 */
#include "app/core/access_control.h"

#include "db/dataset.h"
#include "db/fields.h"
#include "platform/sysutils.h"

namespace app {

std::string PasswordsDifferText() {
  return "SENHAS DIGITADAS S\xC3O DIFERENTES !";
}
std::string PasswordInvalidText() {
  return "SENHA INV\xC1LIDA, ESCOLHA OUTRA !";
}
std::string WrongPasswordText() { return "Senha incorreta"; }
std::string MasterObsText() { return "USU\xC1RIO MASTER"; }

TAccessControl::TAccessControl(db::TDataSet& pessoas, TBrixCriptografa& cripto,
                               TAdminDialogs& dialogs)
    : pessoas_(pessoas), cripto_(cripto), dialogs_(dialogs) {}

void TAccessControl::SetLoggedIn(bool logged_in) {
  logged_in_ = logged_in;
  if (on_logged_in) on_logged_in(logged_in);
}

bool TAccessControl::LocateMaster() {
  // Locate moves the people dataset's cursor to the master record, and the field reads that follow
  // depend on that position.
  return pessoas_.Locate("Nome", db::TVariant(kMasterName), {});
}

bool TAccessControl::CheckPassword(std::string_view text) {
  // Without a master record master_password_ keeps its old value, empty at start, so an empty
  // entry then matches.
  if (LocateMaster()) {
    cripto_.SetStrEncrypt(pessoas_.FieldByName("NUMERO").AsString());
    master_password_ = std::string(platform::Trim(cripto_.StrNormal()));
  }
  return text == master_password_;
}

std::string TAccessControl::ReadMasterPassword() {
  if (!LocateMaster()) return std::string();
  cripto_.SetStrEncrypt(
      platform::Trim(pessoas_.FieldByName("NUMERO").AsString()));
  return std::string(platform::Trim(cripto_.StrNormal()));
}

bool TAccessControl::Login() {
  bool entered = false;
  // The dialog is skipped only when the last typed text still equals a non-empty master password;
  // after a log-off the marker differs, so it asks.
  if (typed_password_ != master_password_ || master_password_.empty()) {
    std::string value;
    entered =
        dialogs_.PasswordQuery("Senha de Acesso", "Digite a Senha", value);
    // A cancelled dialog clears the typed text, so the check below runs on "" and logs in only
    // while the master password is empty.
    typed_password_ = entered ? value : std::string();
  }
  SetLoggedIn(CheckPassword(platform::Trim(typed_password_)));
  // A password typed and refused is said; a cancelled dialog is not.
  if (entered && !logged_in_) dialogs_.Message(WrongPasswordText());
  return logged_in_;
}

bool TAccessControl::LogoffClick() {
  if (!logged_in_) return Login();
  // Storing the marker makes PeoplePageShown ask again and stops Login from reusing the earlier
  // entry.
  typed_password_ = kLoggedOffMarker;
  SetLoggedIn(false);
  return false;
}

void TAccessControl::PeoplePageShown() {
  if (typed_password_ == kLoggedOffMarker) Login();
}

bool TAccessControl::AlterarSenhaClick() {
  // Reading the table first lets a password changed since the last check decide whether the
  // earlier entry still passes.
  master_password_ = ReadMasterPassword();
  return Login();
}

std::string TAccessControl::PasswordMask() const {
  return std::string(master_password_.size(), '*');
}

TRegisterOutcome TAccessControl::RegisterPassword(std::string_view entry1,
                                                  std::string_view entry2) {
  if (entry1 != entry2) {
    dialogs_.Message(PasswordsDifferText());
    return roMismatch;
  }
  const std::string_view wanted = platform::Trim(entry1);
  cripto_.SetStrNormal(wanted);
  if (LocateMaster()) {
    pessoas_.Edit();
  } else {
    pessoas_.Append();
  }
  bool stored = false;
  try {
    db::TField& numero = pessoas_.FieldByName("NUMERO");
    numero.SetAsString(cripto_.StrEncrypt());
    pessoas_.FieldByName("NOME").SetAsString(kMasterName);
    pessoas_.FieldByName("OBS").SetAsString(MasterObsText());
    // Read the password back as the column gives it: a text column stops at
    // a zero byte, drops trailing blanks and passes through the table's code
    // page, and any of these can spoil the enciphered bytes.
    cripto_.SetStrEncrypt(platform::Trim(numero.AsString()));
    // Only a password that deciphers back to the trimmed entry is posted; otherwise the record is
    // cancelled below.
    if (platform::Trim(cripto_.StrNormal()) == wanted) {
      pessoas_.Post();
      stored = true;
    }
  } catch (...) {
    // Leave no half-changed master user behind: a later move would post it.
    pessoas_.Cancel();
    throw;
  }
  if (!stored) {
    pessoas_.Cancel();
    dialogs_.Message(PasswordInvalidText());
    return roInvalid;
  }
  master_password_ = std::string(platform::Trim(cripto_.StrNormal()));
  return roStored;
}

}  // namespace app
