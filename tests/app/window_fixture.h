// The window on the offscreen platform over real tables in a temporary
// folder, with scripted dialogs and a fixed clock. Tables are seeded before
// the window opens them (AddRecord opens its own copies, as another copy of
// the program would).
#ifndef TESTS_APP_WINDOW_FIXTURE_H_
#define TESTS_APP_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tables.h"
#include "app/window/Principal.h"
#include "db/fields.h"
#include "tests/app/fakes.h"
#include "tests/support/support.h"

namespace app_test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { clock.Set(2024, 3, 15, 8, 1, 2, 250); }

  std::string Folder() const { return dir.Path() + "/"; }

  // The window, created, shown and activated on first use.
  app::TfPrincipal& Window() {
    if (!window) {
      window = std::make_unique<app::TfPrincipal>(
          dialogs, clock, app::TfPrincipal::TFolders{Folder(), Folder()});
      window->show();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    return *window;
  }

  // Appends records to a table of the folder: each maps field names to
  // texts (ANSI). The table's insert hook runs first, as in the window.
  void AddRecords(app::TTableId id,
                  const std::vector<std::map<std::string, std::string>>& rows) {
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    storage::TDbf& table = tables.Table(id);
    table.Open();
    for (const auto& values : rows) {
      table.Append();
      for (const auto& [field, value] : values) {
        table.FieldByName(field).SetAsString(value);
      }
      table.Post();
    }
  }
  void AddRecord(app::TTableId id,
                 const std::map<std::string, std::string>& values) {
    AddRecords(id, {values});
  }
  void AddPerson(const std::string& numero, const std::string& nome) {
    AddRecord(app::tiPessoas, {{"NUMERO", numero}, {"NOME", nome}});
  }

  // Changes a posted field of a table the window has open.
  static void SetField(db::TDataSet& table, const char* field,
                       const char* value) {
    table.Edit();
    table.FieldByName(field).SetAsString(value);
    table.Post();
  }

  // The rows of a table in its current order, chosen fields joined by
  // blanks.
  static std::vector<std::string> Rows(db::TDataSet& table,
                                       const std::vector<const char*>& fields) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row;
      for (const char* field : fields) {
        if (!row.empty()) row += " ";
        row += table.FieldByName(field).AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  testing_support::TempDir dir;
  TFakeDialogs dialogs;
  TFixedClock clock;
  std::unique_ptr<app::TfPrincipal> window;
};

}  // namespace app_test

#endif  // TESTS_APP_WINDOW_FIXTURE_H_
