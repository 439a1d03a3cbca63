// The time clock's tables, declared as the program declares them
// (app/core/tables.h) in a temporary folder, and a scripted stand-in for the
// administrator's dialogs.
#ifndef TESTS_CORE_CORE_FIXTURE_H_
#define TESTS_CORE_CORE_FIXTURE_H_

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/core/admin_dialogs.h"
#include "app/core/tables.h"
#include "db/fields.h"
#include "platform/sysutils.h"
#include "storage/dbf.h"
#include "tests/support/support.h"

namespace core_test {

// Table `id` of the program (fields, tag, insert hook) in `folder`, closed.
inline void Declare(app::TTableId id, storage::TDbf& t,
                    const std::string& folder) {
  app::DeclareTable(id, t);
  t.SetFilePath(folder);
}
inline void DeclarePessoas(storage::TDbf& t, const std::string& folder) {
  Declare(app::tiPessoas, t, folder);
}
inline void DeclareMov(storage::TDbf& t, const std::string& folder) {
  Declare(app::tiMov, t, folder);
}
inline void DeclareConf(storage::TDbf& t, const std::string& folder) {
  Declare(app::tiConf, t, folder);
}

// The people and punch tables, open, in a folder of their own.
struct TOpenTables {
  TOpenTables() {
    DeclarePessoas(pessoas, dir.Path());
    DeclareMov(mov, dir.Path());
    pessoas.Open();
    mov.Open();
  }
  testing_support::TempDir dir;
  storage::TDbf pessoas;
  storage::TDbf mov;
};

inline void AddPerson(storage::TDbf& t, const std::string& numero,
                      const std::string& nome) {
  t.Append();
  t.FieldByName("NUMERO").SetAsString(numero);
  t.FieldByName("NOME").SetAsString(nome);
  t.Post();
}

// DATA "" leaves the date empty.
inline void AddPunch(storage::TDbf& t, const std::string& numero,
                     const std::string& data, const std::string& hora,
                     const std::string& tipo) {
  t.Append();
  t.FieldByName("NUMERO").SetAsString(numero);
  if (!data.empty()) {
    t.FieldByName("DATA").SetAsDateTime(platform::StrToDate(data));
  }
  t.FieldByName("HORA").SetAsString(hora);
  t.FieldByName("TIPO").SetAsString(tipo);
  t.Post();
}

// Answers from queues and a log of every call ("message:TEXT",
// "confirm:TEXT", "password:CAPTION/PROMPT", "save:SUGGESTED/FORMAT"). A
// missing answer fails the test and answers No / Cancel.
class TFakeAdminDialogs : public app::TAdminDialogs {
 public:
  std::deque<bool> confirm_answers;
  // nullopt: Cancel; a text: typed and Ok.
  std::deque<std::optional<std::string>> password_answers;
  std::deque<std::optional<std::string>> save_answers;
  std::vector<std::string> log;

  void Message(const std::string& text) override {
    log.push_back("message:" + text);
  }
  bool Confirm(const std::string& text) override {
    log.push_back("confirm:" + text);
    if (confirm_answers.empty()) {
      ADD_FAILURE() << "unexpected confirmation: " << text;
      return false;
    }
    bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
  }
  bool PasswordQuery(const std::string& caption, const std::string& prompt,
                     std::string& value) override {
    log.push_back("password:" + caption + "/" + prompt);
    if (password_answers.empty()) {
      ADD_FAILURE() << "unexpected password dialog";
      return false;
    }
    std::optional<std::string> answer = password_answers.front();
    password_answers.pop_front();
    if (!answer) return false;
    value = *answer;
    return true;
  }
  std::optional<std::string> SaveFileName(const std::string& suggested,
                                          app::TExportFormat format) override {
    log.push_back("save:" + suggested + "/" +
                  (format == app::efCsv ? "csv" : "txt"));
    if (save_answers.empty()) {
      ADD_FAILURE() << "unexpected save dialog";
      return std::nullopt;
    }
    std::optional<std::string> answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }
};

}  // namespace core_test

#endif  // TESTS_CORE_CORE_FIXTURE_H_
