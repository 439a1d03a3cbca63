// The data-aware controls over real tables in a temporary folder: masks, the
// bound edit, the grid model (checked by QAbstractItemModelTester, rows fetched
// only when shown), the navigator and the radio group; the LED and link label.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/components/BrixLed.h"
#include "app/components/BrixLinkLabel.h"
#include "app/core/tables.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/db_radio_group.h"
#include "app/dbctrls/edit_mask.h"
#include "db/fields.h"
#include "storage/dbf.h"
#include "tests/app/fakes.h"
#include "tests/support/support.h"

namespace {

// A table in its own temporary folder, gone with the object.
struct TTempTable {
  // dir is declared before table, so the table is destroyed first, before its folder is removed.
  testing_support::TempDir dir;
  storage::TDbf table;
};

// A table of the program (app/core/tables.h) in its own folder, open, in
// physical order.
std::shared_ptr<storage::TDbf> OpenTable(app::TTableId id) {
  // The returned pointer uses the aliasing constructor: it points at the table but owns the whole
  // TTempTable, so the folder lasts as long as any copy.
  auto t = std::make_shared<TTempTable>();
  app::DeclareTable(id, t->table);
  t->table.SetFilePath(t->dir.Path() + "/");
  // An empty index name keeps records in the order they were appended.
  t->table.SetIndexName("");
  t->table.Open();
  return std::shared_ptr<storage::TDbf>(t, &t->table);
}

// A punch table with `count` records, open, on its first record.
std::shared_ptr<storage::TDbf> MovTable(int count) {
  // NUMERO runs from 100001 to 100000 + count; the other fields are the same in every record.
  auto mov = OpenTable(app::tiMov);
  for (int i = 1; i <= count; ++i) {
    mov->Append();
    mov->FieldByName("NUMERO").SetAsString(std::to_string(100000 + i));
    mov->FieldByName("DATA").SetAsString("15/03/2024");
    mov->FieldByName("HORA").SetAsString("08:00:00");
    mov->FieldByName("TIPO").SetAsString("E");
    mov->Post();
  }
  mov->First();
  return mov;
}

// In the time mask a blank stands for a place not typed: typing "8" gives "8 :  :  ", typing
// nothing gives "", and a whole entry gives the plain value.
TEST(EditMaskTest, TranslatesTheLettersAndKeepsBlanksInPlace) {
  app::TEditMask time = app::TranslateEditMask(app::kTimeEditMask);
  EXPECT_EQ(time.qt_mask, "09:99:99; ");
  EXPECT_EQ(time.length, 8);
  app::TEditMask date = app::TranslateEditMask(app::kDateEditMask);
  EXPECT_EQ(date.qt_mask, "00/00/0000; ");
  EXPECT_EQ(app::TranslateEditMask("").qt_mask, "");

  struct Typed {
    const char* mask;
    const char* keys;
    const char* value;
  };
  const Typed cases[] = {
      {app::kTimeEditMask, "083000", "08:30:00"},
      {app::kTimeEditMask, "8", "8 :  :  "},
      {app::kTimeEditMask, "", ""},
      {app::kDateEditMask, "15032024", "15/03/2024"},
      {app::kDateEditMask, "1503", "15/03/    "},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.keys);
    app::TEditMask mask = app::TranslateEditMask(c.mask);
    QLineEdit edit;
    edit.setInputMask(mask.qt_mask);
    // The cursor goes to the start so the keys fill the mask from its first place.
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, c.keys);
    EXPECT_EQ(app::MaskedValue(mask, edit.displayText()), c.value);
  }
}

TEST(DBEditTest, ShowsTheFieldAndWritesTheMaskedText) {
  auto mov = MovTable(2);
  db::TDataSource source(mov.get());
  app::TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("HORA");
  EXPECT_EQ(edit.displayText(), "08:00:00");
  edit.setCursorPosition(0);
  // Only hours and minutes are typed; the seconds keep the "00" already shown from the field,
  // giving 09:30:00, and typing puts the table in edit state.
  QTest::keyClicks(&edit, "0930");
  EXPECT_EQ(mov->State(), db::dsEdit);
  EXPECT_EQ(edit.displayText(), "09:30:00");
  EXPECT_TRUE(edit.DataLink().IsModified());
  mov->Post();
  EXPECT_EQ(mov->FieldByName("HORA").AsString(), "09:30:00");
  mov->Next();
  // Moving to the next record replaces the text with that record's value.
  EXPECT_EQ(edit.displayText(), "08:00:00");

  app::TDBEdit numero;
  numero.SetDataSource(&source);
  numero.SetDataField("NUMERO");
  EXPECT_EQ(numero.maxLength(), 20);
}

TEST(DBEditTest, AnEditOnAHiddenPageShowsTheFieldWhenShown) {
  auto mov = MovTable(3);
  db::TDataSource source(mov.get());
  QWidget window;
  QStackedWidget pages(&window);
  auto* front = new QWidget;
  auto* back = new QWidget;
  pages.addWidget(front);
  pages.addWidget(back);
  auto* shown = new app::TDBEdit(front);
  auto* hidden = new app::TDBEdit(back);
  for (app::TDBEdit* edit : {shown, hidden}) {
    edit->SetDataSource(&source);
    edit->SetDataField("NUMERO");
  }
  window.show();
  mov->Last();
  // The edit on the shown page follows Last; the hidden one is asked through FieldText, which
  // reads the current record whatever is on screen.
  EXPECT_EQ(shown->text(), "100003");
  // Whoever asks the hidden edit gets the current record's value.
  EXPECT_EQ(hidden->FieldText(), "100003");
  mov->First();
  pages.setCurrentWidget(back);
  EXPECT_EQ(hidden->text(), "100001");
  // The same value shown again leaves what the user sees alone.
  hidden->setCursorPosition(2);
  mov->Refresh();
  EXPECT_EQ(hidden->text(), "100001");
  EXPECT_EQ(hidden->cursorPosition(), 2);
}

TEST(DBGridTest, ModelPassesTheTesterAndFollowsTheDataSet) {
  auto mov = MovTable(50);
  db::TDataSource source(mov.get());
  app::TDBGridModel model;
  // Warning mode makes the tester report a broken model rule through Qt warnings instead of
  // stopping the test.
  QAbstractItemModelTester tester(
      &model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.SetDataSource(&source);
  EXPECT_EQ(model.rowCount(), 50);
  EXPECT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole), "DATA");
  EXPECT_EQ(model.index(9, 0).data(), "100010");
  EXPECT_EQ(model.index(9, 1).data(), "15/03/2024");
  // Reading row 9 moves through the data set, and the model returns to record 1 afterwards.
  EXPECT_EQ(mov->RecNo(), 1);  // fetching came back to the current record
  mov->MoveBy(4);
  // MoveBy(4) from record 1 lands on record 5, row 4 counting from zero, and that row's header
  // shows the marker.
  EXPECT_EQ(model.CurrentRow(), 4);
  EXPECT_EQ(model.headerData(4, Qt::Vertical, Qt::DisplayRole), "\u25B6");

  // Editing in place goes through the field.
  EXPECT_TRUE(model.setData(model.index(7, 2), "10:15:00", Qt::EditRole));
  EXPECT_EQ(mov->State(), db::dsEdit);
  EXPECT_EQ(model.CurrentRow(), 7);
  mov->Post();
  EXPECT_EQ(model.index(7, 2).data(), "10:15:00");
  mov->Delete();
  EXPECT_EQ(model.index(0, 0).data(), "100001");
}

TEST(DBGridTest, RowsAreFetchedOnlyWhenShown) {
  // Twenty thousand records behind a 300-pixel-high grid: the row count is known at once, but at
  // most 64 records are read to show the first screen.
  auto mov = MovTable(20000);
  db::TDataSource source(mov.get());
  app::TDBGrid grid;
  grid.resize(360, 300);
  grid.SetDataSource(&source);
  grid.show();
  QApplication::processEvents();
  EXPECT_EQ(grid.Model().rowCount(), 20000);
  EXPECT_LE(grid.Model().FetchedRecords(), 64);
  mov->Last();
  QApplication::processEvents();
  EXPECT_EQ(grid.currentIndex().row(), 19999);
  EXPECT_EQ(grid.Model().index(19999, 0).data(), "120000");
  // Jumping to the last record reads the rows around it, not the 19,999 before it.
  EXPECT_LE(grid.Model().FetchedRecords(), 200);
}

TEST(DBNavigatorTest, ButtonsFollowTheStateAndAct) {
  auto mov = MovTable(3);
  db::TDataSource source(mov.get());
  app::TDBNavigator navigator;
  navigator.SetDataSource(&source);
  // On the first of three records Prior is off and Next on; after Last, Next is off.
  EXPECT_FALSE(navigator.Button(app::nbPrior)->isEnabled());
  EXPECT_TRUE(navigator.Button(app::nbNext)->isEnabled());
  navigator.Button(app::nbLast)->click();
  EXPECT_EQ(mov->RecNo(), 3);
  EXPECT_FALSE(navigator.Button(app::nbNext)->isEnabled());
  navigator.Button(app::nbEdit)->click();
  EXPECT_TRUE(navigator.Button(app::nbPost)->isEnabled());
  navigator.Button(app::nbCancel)->click();
  bool asked = false;
  // ConfirmDelete returns false after recording the question, so Delete is asked for and refused
  // and three records remain.
  navigator.ConfirmDelete = [&] { return asked = true, false; };
  navigator.Button(app::nbDelete)->click();
  EXPECT_TRUE(asked);
  EXPECT_EQ(mov->RecordCount(), 3);
  navigator.setEnabled(false);
  EXPECT_FALSE(navigator.Button(app::nbFirst)->isEnabled());
}

TEST(DBRadioGroupTest, SelectsByValueAndWritesTheChoice) {
  auto table = OpenTable(app::tiConf);
  storage::TDbf& conf = *table;
  conf.Append();
  conf.FieldByName("FORALIMITE").SetAsString("X");
  conf.Post();
  db::TDataSource source(&conf);
  app::TDBRadioGroup group(QStringLiteral("Decisão"));
  group.SetItems({"Entrada", "Saída", "Bloquear"}, {"E", "S", "B"}, 3);
  group.SetDataSource(&source);
  group.SetDataField("FORALIMITE");
  // "X" matches none of the values, so no item is selected.
  EXPECT_EQ(group.ItemIndex(), -1);  // "X" is none of them
  group.Item(1)->click();
  EXPECT_EQ(conf.State(), db::dsEdit);
  conf.Post();
  EXPECT_EQ(conf.FieldByName("FORALIMITE").AsString(), "S");
  EXPECT_EQ(group.ItemIndex(), 1);
}

TEST(ComponentsTest, LedTogglesOnlyWithAutoOnOff) {
  app::TBrixLed led;
  EXPECT_EQ(led.size(), QSize(15, 15));
  EXPECT_EQ(led.FillColor(), QColor(128, 128, 128));
  // A click switches the LED on, from grey to green; with AutoOnOff false a second click leaves it
  // on.
  QTest::mouseClick(&led, Qt::LeftButton);
  EXPECT_TRUE(led.IsOn());
  EXPECT_EQ(led.FillColor(), QColor(0, 128, 0));
  led.SetAutoOnOff(false);
  QTest::mouseClick(&led, Qt::LeftButton);
  EXPECT_TRUE(led.IsOn());
  led.SetStyle(app::lsRectangle);
  EXPECT_FALSE(led.grab().isNull());
}

TEST(ComponentsTest, LinkLabelLowerCaseAndMailto) {
  app_test::TFakeDialogs dialogs;
  app::TBrixLinkLabel label(
      [&dialogs](QWidget* window, const QString& verb, const QString& target) {
        return dialogs.ShellOpen(window, verb, target);
      });
  EXPECT_EQ(label.URL(), QString::fromLatin1(app::kDefaultLinkUrl));
  // The label shows its address in lower case; each click goes through the dialogs' ShellOpen with
  // the verb "open", and the e-mail address is opened with "mailto:" in front.
  label.SetURL("HTTPS://Loja.Example.com/X");
  EXPECT_EQ(label.text(), "https://loja.example.com/x");
  label.resize(200, 20);
  QTest::mouseClick(&label, Qt::LeftButton);
  label.SetURL("Vendas@Example.com");
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(dialogs.log, (QStringList{"open:open:https://loja.example.com/x",
                                      "open:open:mailto:vendas@example.com"}));
}

}  // namespace
