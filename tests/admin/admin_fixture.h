// The window's three tables, declared on the table engine in a temporary
// folder, and a scripted stand-in for the administrator's dialogs.
#ifndef TESTS_ADMIN_ADMIN_FIXTURE_H_
#define TESTS_ADMIN_ADMIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/admin_dialogs.h"
#include "app/admin/people_rules.h"
#include "db/fields.h"
#include "platform/sysutils.h"
#include "storage/dbf.h"
#include "tests/support/support.h"

namespace admin_test {

inline void DeclareTable(storage::TDbf& t, const std::string& folder,
                         const char* name, const char* table) {
  t.SetName(name);
  t.SetFilePath(folder);
  t.SetTableName(table);
  t.SetOpenMode(storage::omAutoCreate);
  t.SetStoreDefs(true);
  t.SetTableLevel(4);
}

// pessoas.dbf with its tag PESSOAS01 on NUMERO and the default schedule hook.
inline void DeclarePessoas(storage::TDbf& t, const std::string& folder) {
  DeclareTable(t, folder, "tbPessoas", "pessoas.dbf");
  t.AddField<db::TStringField>("NUMERO", 20);
  t.AddField<db::TStringField>("NOME", 50);
  t.AddField<db::TStringField>("CARGO", 30);
  t.AddField<db::TStringField>("ENTRADA", 8);
  t.AddField<db::TStringField>("SAIDA", 8);
  t.AddField<db::TStringField>("E_ALMOCO", 8);
  t.AddField<db::TStringField>("S_ALMOCO", 8);
  t.AddField<db::TStringField>("OBS", 20);
  t.AddIndexDef("PESSOAS01", "NUMERO");
  t.SetIndexName("PESSOAS01");
  app::InstallDefaultScheduleHook(t);
}

// mov.dbf with its tag MOV01 on DTOS(DATA).
inline void DeclareMov(storage::TDbf& t, const std::string& folder) {
  DeclareTable(t, folder, "tbMov", "mov.dbf");
  t.AddField<db::TStringField>("NUMERO", 20);
  t.AddField<db::TDateField>("DATA");
  t.AddField<db::TStringField>("HORA", 8);
  t.AddField<db::TStringField>("TIPO", 1);
  t.AddIndexDef("MOV01", "DTOS(DATA)");
  t.SetIndexName("MOV01");
}

// conf.dbf with the card length only (the rest of its columns play no part
// here).
inline void DeclareConf(storage::TDbf& t, const std::string& folder) {
  DeclareTable(t, folder, "tbConf", "conf.dbf");
  t.AddField<db::TIntegerField>("TAMANHO");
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

}  // namespace admin_test

#endif  // TESTS_ADMIN_ADMIN_FIXTURE_H_
