/*
 * The people register's rules, applied to a borrowed people dataset, the settings dataset and the
 * dialogs. Include, Alter and Delete put the dataset in the mode a form needs, and SaveOrDelete
 * then posts or deletes. NumberEditExit checks a typed card number through CardNumberExists, which
 * cancels the pending insert and reorders the table.
 */
#include "app/core/people_rules.h"

#include "app/core/access_control.h"
#include "app/core/table_order.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "platform/sysutils.h"

namespace app {

std::string CardNumberTakenText() { return "N\xDAMERO J\xC1 CADASTRADO !"; }
std::string ConfirmDeleteText() { return "Confirma a EXCLUS\xC3O ?"; }

std::string DefaultScheduleTime(std::string_view field) {
  if (field == "ENTRADA") return "08:00:00";
  if (field == "SAIDA") return "18:00:00";
  if (field == "S_ALMOCO") return "12:00:00";
  if (field == "E_ALMOCO") return "13:00:00";
  return "";
}

void SetDefaultSchedule(db::TDataSet& pessoas) {
  for (const char* field : {"ENTRADA", "SAIDA", "S_ALMOCO", "E_ALMOCO"}) {
    pessoas.FieldByName(field).SetAsString(DefaultScheduleTime(field));
  }
}

void InstallDefaultScheduleHook(db::TDataSet& pessoas) {
  pessoas.AfterInsert = [](db::TDataSet& dataset) {
    SetDefaultSchedule(dataset);
  };
}

TPeopleRules::TPeopleRules(db::TDataSet& pessoas, db::TDataSet& conf,
                           TAdminDialogs& dialogs)
    : pessoas_(pessoas), conf_(conf), dialogs_(dialogs) {}

int TPeopleRules::CardLength() const {
  const db::TField& tamanho = conf_.FieldByName("TAMANHO");
  // A null TAMANHO gives 0, and PaddedNumber then leaves the number as typed.
  return tamanho.IsNull() ? 0 : tamanho.AsInteger();
}

std::string TPeopleRules::PaddedNumber(std::string_view typed) const {
  return platform::PadLeft(typed, '0', CardLength());
}

void TPeopleRules::Include() { pessoas_.Insert(); }

TPeopleForm TPeopleRules::Alter() {
  const std::string nome = pessoas_.FieldByName("NOME").AsString();
  // Only the first six bytes of NOME are compared with kMasterName, whereas Delete requires an
  // exact match.
  if (nome.compare(0, 6, kMasterName) == 0) return pfPasswordForm;
  pessoas_.Edit();
  return pfPersonForm;
}

TPeopleForm TPeopleRules::Delete() {
  if (pessoas_.FieldByName("NOME").AsString() == kMasterName) {
    return pfPasswordForm;
  }
  return pfPersonForm;
}

bool TPeopleRules::SaveOrDelete() {
  const db::TDataSetState state = pessoas_.State();
  if (state == db::dsEdit || state == db::dsInsert) {
    pessoas_.Post();
    return false;
  }
  if (!dialogs_.Confirm(ConfirmDeleteText())) return false;
  pessoas_.Delete();
  return true;
}

void TPeopleRules::CancelChanges() {
  const db::TDataSetState state = pessoas_.State();
  if (state == db::dsEdit || state == db::dsInsert) pessoas_.Cancel();
}

bool TPeopleRules::CardNumberExists(std::string_view number) {
  // The pending insert is cancelled before the search, so NumberEditExit has to start a new insert
  // when the number turns out to be free.
  if (pessoas_.State() == db::dsInsert) pessoas_.Cancel();
  SelectOrderBySortField(pessoas_, "NUMERO");
  return pessoas_.Locate("NUMERO", db::TVariant(number), {});
}

TNumberCheck TPeopleRules::NumberEditExit(std::string_view typed) {
  if (pessoas_.State() != db::dsInsert) return ncNothing;
  const std::string number(typed);
  const std::string padded = PaddedNumber(number);
  // The typed form is searched first, and the padded form only when it differs: with TAMANHO 6,
  // "123" checks "123" and then "000123".
  bool taken = CardNumberExists(number);
  if (!taken && padded != number) taken = CardNumberExists(padded);
  if (taken) {
    dialogs_.Message(CardNumberTakenText());
    // The found person is now the current record, so Edit opens that record rather than the
    // cancelled insert.
    pessoas_.Edit();
    return ncDuplicate;
  }
  // When the schedule hook is installed, this Insert writes the default schedule again before
  // NUMERO receives the padded number.
  pessoas_.Insert();
  pessoas_.FieldByName("NUMERO").SetAsString(padded);
  return ncNewInsert;
}

bool TPeopleRules::SearchByName(std::string_view prefix) {
  // loPartialKey makes any prefix of NOME a match; no case-insensitive option is passed.
  return pessoas_.Locate("NOME", db::TVariant(prefix), {db::loPartialKey});
}

}  // namespace app
