// The people register's rules, with no widgets: the default schedule of a
// new person, the card number check on leaving the number edit, the master
// user's protections, save or delete, and the search by name.
//
// Card numbers are zero-padded on the left to the card length stored in the
// settings record (TAMANHO of conf.dbf), never cut: with TAMANHO 6, "123" is
// stored as "000123", "1234567" as typed; TAMANHO 0 pads nothing.
//
// A new number is refused when it is already registered, either as typed or
// as it will be stored once padded: a card reader types the padded number,
// so "123" must not become a second "000123".
//
// The master user (NOME "MASTER") holds the access password: Alter sends
// every person whose name begins with those six letters to the password
// form, Delete only the one named exactly "MASTER".
//
// One thread (the window's). The people dataset is borrowed.
#ifndef APP_CORE_PEOPLE_RULES_H_
#define APP_CORE_PEOPLE_RULES_H_

#include <string>
#include <string_view>

#include "app/core/admin_dialogs.h"

namespace db {
class TDataSet;
}

namespace app {

std::string CardNumberTakenText();  // "NÚMERO JÁ CADASTRADO !" (ANSI)
std::string ConfirmDeleteText();    // "Confirma a EXCLUSÃO ?" (ANSI)

// Writes the default schedule of a new person: ENTRADA "08:00:00", SAIDA
// "18:00:00", S_ALMOCO "12:00:00", E_ALMOCO "13:00:00". The people table's
// insert hook (AfterInsert), run on every insert and append.
void SetDefaultSchedule(db::TDataSet& pessoas);
// The default of one schedule field ("ENTRADA" gives "08:00:00"); "" for
// any other field.
std::string DefaultScheduleTime(std::string_view field);
// Installs SetDefaultSchedule as the AfterInsert hook of `pessoas`.
void InstallDefaultScheduleHook(db::TDataSet& pessoas);

// Where a button of the people page leads.
enum TPeopleForm {
  pfPersonForm,    // the person form (edit, insert, or the delete form)
  pfPasswordForm,  // the master user: the password form instead
};

// What leaving the number edit did.
enum TNumberCheck {
  ncNothing,    // not inserting: the number is neither padded nor checked
  ncDuplicate,  // registered already: the message was shown and the
                // existing person is now in edit mode
  ncNewInsert,  // a new insert was started with the padded number in NUMERO
};

class TPeopleRules {
 public:
  // Borrows the people dataset (open, with the eight columns), the settings
  // dataset (open, on its record with TAMANHO) and the dialogs.
  TPeopleRules(db::TDataSet& pessoas, db::TDataSet& conf,
               TAdminDialogs& dialogs);

  // TAMANHO of the settings record; 0 when empty.
  int CardLength() const;
  // `typed` filled on the left with "0" to CardLength().
  std::string PaddedNumber(std::string_view typed) const;

  // Include: starts a new record (the insert hook writes the schedule).
  void Include();
  // Alter: the master user goes to the password form; anyone else is put in
  // edit mode.
  TPeopleForm Alter();
  // Delete: the master user goes to the password form; anyone else is shown
  // on the delete form, in browse mode.
  TPeopleForm Delete();
  // The form's button: posts an insert or edit; otherwise asks "Confirma a
  // EXCLUSÃO ?" and deletes the current person on Yes. Returns whether a
  // record was deleted. Errors of the dataset propagate with the table in
  // its mode.
  bool SaveOrDelete();
  // Cancels any pending change.
  void CancelChanges();

  // Whether a person with NUMERO exactly `number` exists. Cancels a pending
  // insert first and orders the table by NUMERO; a found person becomes the
  // current record.
  bool CardNumberExists(std::string_view number);
  // Leaving the number edit, whose text `typed` the edit has already put
  // into NUMERO. While inserting: a number registered already (as typed or
  // padded) shows "NÚMERO JÁ CADASTRADO !" and puts that person in edit
  // mode; otherwise the insert starts again (anything typed in the other
  // edits is dropped, the default schedule written anew) with the padded
  // number in NUMERO, which the window's edit then shows.
  TNumberCheck NumberEditExit(std::string_view typed);

  // Moves to the first person, in the current order, whose NOME begins with
  // `prefix` (case counts); stays put and returns false when none does.
  bool SearchByName(std::string_view prefix);

 private:
  db::TDataSet& pessoas_;
  db::TDataSet& conf_;
  TAdminDialogs& dialogs_;
};

}  // namespace app

#endif  // APP_CORE_PEOPLE_RULES_H_
