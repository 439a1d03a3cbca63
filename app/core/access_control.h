// The access password and the login state of the window, with no widgets.
//
// One password guards the people register, the settings and the punch grid.
// It is kept enciphered (TBrixCriptografa) in NUMERO of the master user: the
// first record of the people table whose NOME is "MASTER", with OBS
// "USUÁRIO MASTER". The people grid lists that record like any other.
//
// Login state: two texts, both empty at start.
//   TypedPassword  the text last entered in the password dialog ("" when it
//                  was cancelled), or "off" after a log-off;
//   MasterPassword the deciphered master password as last read or
//                  registered.
// Logged in means the window's editing controls are enabled; the window
// gives SetLoggedIn the callback that enables them and lights the LED.
//
//   logged off --Login (CheckPassword true)--> logged in
//   logged in  --LogoffClick / Login (CheckPassword false)--> logged off
//
// Passwords compare exactly (case counts) after trimming: leading and
// trailing characters with codes up to 32 do not count. The dialog accepts
// 20 characters, the password form 8, so a longer entry never matches.
// While no master user exists (a new installation) an empty entry, or
// Cancel, logs in: that is how the first password gets registered.
//
// The plain password is never logged or shown; the password form shows one
// "*" per character (PasswordMask).
//
// One thread (the window's). The master user is read from the table at
// every check, so a password changed by another copy of the program counts
// at the next login.
#ifndef APP_CORE_ACCESS_CONTROL_H_
#define APP_CORE_ACCESS_CONTROL_H_

#include <functional>
#include <string>
#include <string_view>

#include "app/core/BrixCriptografa.h"
#include "app/core/admin_dialogs.h"

namespace db {
class TDataSet;
}

namespace app {

// Texts of the password rules (ANSI).
std::string PasswordsDifferText();  // "SENHAS DIGITADAS SÃO DIFERENTES !"
std::string PasswordInvalidText();  // "SENHA INVÁLIDA, ESCOLHA OUTRA !"
std::string WrongPasswordText();    // "Senha incorreta"
std::string MasterObsText();        // "USUÁRIO MASTER"
inline constexpr const char* kMasterName = "MASTER";
inline constexpr const char* kLoggedOffMarker = "off";
inline constexpr int kPasswordQueryMaxLength = 20;
inline constexpr int kPasswordFormMaxLength = 8;

// Outcome of registering a password on the password form.
enum TRegisterOutcome {
  roStored,    // posted; the window returns to the people page
  roMismatch,  // the two entries differ; nothing stored
  roInvalid,   // the enciphered form does not survive the column; nothing
               // stored
};

class TAccessControl {
 public:
  // Borrows the people dataset (open, fields NUMERO, NOME, OBS), the cipher
  // component (its key already set) and the dialogs.
  TAccessControl(db::TDataSet& pessoas, TBrixCriptografa& cripto,
                 TAdminDialogs& dialogs);

  // Called with the new state whenever SetLoggedIn runs; the window enables
  // or disables its editing controls and switches its LED.
  std::function<void(bool logged_in)> on_logged_in;

  const std::string& TypedPassword() const { return typed_password_; }
  const std::string& MasterPassword() const { return master_password_; }
  bool LoggedIn() const { return logged_in_; }

  // Records the state and tells on_logged_in.
  void SetLoggedIn(bool logged_in);

  // Searches the master user; when found, deciphers its NUMERO into
  // MasterPassword (trimmed). Whether `text` equals MasterPassword exactly.
  bool CheckPassword(std::string_view text);
  // The trimmed deciphered password of the master user; "" without one.
  std::string ReadMasterPassword();

  // Asks for the password unless the one typed last still is the master
  // password (and that is not empty), then logs in or off by CheckPassword
  // of the trimmed entry. Returns the new state.
  bool Login();
  // The login button: logs in when logged off, else logs off (TypedPassword
  // becomes "off"). Returns the new state.
  bool LogoffClick();
  // The people page was shown: after a log-off it asks at once.
  void PeoplePageShown();
  // The "Alterar Senha" menu item: re-reads the master password, logs in
  // (asking unless already entered) and answers whether the password form
  // may open.
  bool AlterarSenhaClick();

  // One "*" per character of MasterPassword, for the password form.
  std::string PasswordMask() const;

  // The password form's "Incluir Senha": checks that both entries are the
  // same, stores the trimmed entry enciphered in the master user (appending
  // it when missing) and checks that it reads back unchanged through the
  // column. Shows the form's message for a mismatch or an invalid password
  // (the window then empties both edits). Errors of the dataset (post,
  // append) propagate with the record cancelled.
  TRegisterOutcome RegisterPassword(std::string_view entry1,
                                    std::string_view entry2);

 private:
  bool LocateMaster();

  db::TDataSet& pessoas_;
  TBrixCriptografa& cripto_;
  TAdminDialogs& dialogs_;
  std::string typed_password_;
  std::string master_password_;
  bool logged_in_ = false;
};

}  // namespace app

#endif  // APP_CORE_ACCESS_CONTROL_H_
