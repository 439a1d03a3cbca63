// The window on the offscreen platform, with scripted dialogs, a fixed
// clock and real tables in a temporary folder: start-up, the punch field as a
// card reader types into it, the Enter rule, the hidden pages and the settings
// page.
#include "app/window/Principal.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/components/BrixLinkLabel.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_radio_group.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "db/fields.h"
#include "index/dbf_idxfile.h"
#include "tests/app/fakes.h"
#include "tests/app/window_fixture.h"

namespace {

using app::TfPrincipal;

// Fixture for the punch side of the window: Punches reads mov.dbf back, and TypeCard types a card
// number key by key into the punch field, as a reader does.
class PrincipalTest : public app_test::WindowTest {
 protected:
  // What mov.dbf holds: "NUMERO DATA HORA TIPO" per record.
  std::vector<std::string> Punches() {
    // Each punch reads as "NUMERO DATA HORA TIPO", with the fields joined by spaces.
    return Rows(window->tbMov(), {"NUMERO", "DATA", "HORA", "TIPO"});
  }

  void TypeCard(const char* card) { QTest::keyClicks(window->edCartao, card); }
};

TEST_F(PrincipalTest, FirstStartCreatesTheSettingsRecordAndKeepsThePanel) {
  TfPrincipal& w = Window();
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
  std::set<std::string> files;
  // The first start creates the settings, punch and people tables, plus an index file for each of
  // the last two.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"conf.dbf", "mov.dbf", "mov.mdx",
                                          "pessoas.dbf", "pessoas.mdx"}));
  db::TDataSet& conf = w.tbConf();
  // A single settings record is created, holding the defaults checked below.
  ASSERT_EQ(conf.RecordCount(), 1);
  EXPECT_EQ(conf.FieldByName("TAMANHO").AsInteger(), 6);
  const std::pair<const char*, const char*> defaults[] = {
      {"LIMITE1", "01:00:00"}, {"LIMITE2", "00:10:00"}, {"LIMITE3", "00:49:00"},
      {"LIMITE4", "03:59:00"}, {"LIMITE5", "03:49:00"}, {"LIMITE6", "00:10:00"},
      {"LIMITE7", "01:00:00"}, {"LIMITE8", "12:59:00"}, {"NOTURNO", "18:00:00"},
      {"FORALIMITE", "E"},     {"EXTRA", "S"},          {"FLAG", ""}};
  for (const auto& [field, value] : defaults) {
    EXPECT_EQ(conf.FieldByName(field).AsString(), value) << field;
  }
  // No punch is stored yet, so the panel keeps the design's captions and an empty number.
  EXPECT_EQ(w.lblNumero->text(), "");
  EXPECT_EQ(w.lblNome->text(), "Nome");
  EXPECT_EQ(w.lblData->text(), "Data");
  EXPECT_EQ(w.lblHora->text(), "Hora");
  // The card field's length follows TAMANHO.
  EXPECT_EQ(w.edCartao->maxLength(), 6);
  EXPECT_EQ(w.edTamanho->text(), "6");
  EXPECT_EQ(QApplication::focusWidget(), w.edCartao);
  EXPECT_FALSE(w.LoggedIn());
  EXPECT_EQ(w.height(), 360);  // no PONTO.INI

  // Activating again reopens nothing.
  const storage::TDbfFile* file = w.tbMov().DbfFile();
  w.FormActivate();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&w, &activate);
  EXPECT_EQ(w.tbMov().DbfFile(), file);
  EXPECT_TRUE(dialogs.log.isEmpty());
}

TEST_F(PrincipalTest, StoredCardLengthZeroReadsAsSix) {
  // A stored length of 0 reads as 6 at start. A zero set through the spinner later removes the
  // limit instead.
  AddRecord(app::tiConf, {{"TAMANHO", "0"}});
  TfPrincipal& w = Window();
  EXPECT_EQ(w.edTamanho->text(), "6");
  EXPECT_EQ(w.CardLength(), 6);
  // The start reuses the existing settings record rather than adding another.
  EXPECT_EQ(w.tbConf().RecordCount(), 1);
}

TEST_F(PrincipalTest, CardTypedKeyByKeyStoresOnePunch) {
  AddPerson("000123", "JO\xC3O DA SILVA");
  TfPrincipal& w = Window();
  // Five of six characters: the number is not yet complete, so nothing is stored.
  TypeCard("00012");
  EXPECT_TRUE(Punches().empty());
  // The sixth character reaches the card length, and the punch is stored with the fixed clock's
  // time and type E.
  TypeCard("3");
  EXPECT_EQ(Punches(),
            std::vector<std::string>{"000123 15/03/2024 08:01:02 E"});
  EXPECT_EQ(w.lblNumero->text(), "000123");
  EXPECT_EQ(w.lblNome->text(), QStringLiteral("JOÃO DA SILVA"));
  EXPECT_EQ(w.lblData->text(), "15/03/2024");
  EXPECT_EQ(w.lblHora->text(), "08:01:02");
  // The field is cleared, ready for the next card.
  EXPECT_EQ(w.edCartao->text(), "");
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();

  // The reader's Enter is swallowed and the focus stays in the field.
  QTest::keyClick(w.edCartao, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), w.edCartao);

  // A second punch in the same minute is stored too; the last-punch panel
  // shows it after a refresh.
  clock.Set(2024, 3, 15, 8, 1, 40);
  TypeCard("000123");
  EXPECT_EQ(Punches().size(), 2u);
  // The panel shows the second punch only after btAtualiza.
  w.btAtualiza->click();
  EXPECT_EQ(w.lblHora->text(), "08:01:40");
}

// A stored punch's record is on the disk when the panel shows it; the punch
// index stays marked as not pushed until the punches pause, then is pushed
// and unmarked.
TEST_F(PrincipalTest, PunchIndexIsPushedOnceThePunchesPause) {
  AddPerson("000123", "JOAO");
  Window();
  // Reads the four bytes at idx::kPendingMarkOffset of mov.mdx.
  auto pending_mark = [this] {
    std::ifstream mdx(dir.File("mov.mdx"), std::ios::binary);
    mdx.seekg(idx::kPendingMarkOffset);
    std::string bytes(4, '\0');
    mdx.read(bytes.data(), 4);
    return bytes;
  };
  TypeCard("000123");
  ASSERT_EQ(Punches().size(), 1u);
  EXPECT_EQ(pending_mark(), "PEND");
  // The wait is the settle delay plus a 500 ms margin. After it the mark is four zero bytes.
  QTest::qWait(app::kSettleDelayMs + 500);
  EXPECT_EQ(pending_mark(), std::string(4, '\0'));
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
}

// Tables that could not be opened at start: a card is not called unknown;
// the start is tried again and says why again, and once the folder is
// mended the next card is stored.
TEST_F(PrincipalTest, CardWhileTheTablesAreClosedRetriesTheStart) {
  AddPerson("000123", "MARIA");
  const std::string mov = Folder() + "mov.dbf";
  // A folder named mov.dbf cannot be opened as a table, so the start fails.
  std::filesystem::create_directory(mov);  // a folder cannot be a table
  TfPrincipal& w = Window();
  ASSERT_EQ(dialogs.log.size(), 1);
  EXPECT_TRUE(dialogs.log[0].startsWith(QStringLiteral("error:")));
  // A card retries the start and repeats the same error, instead of reporting an unknown person.
  // The field is cleared.
  TypeCard("000123");
  ASSERT_EQ(dialogs.log.size(), 2);
  EXPECT_EQ(dialogs.log[1], dialogs.log[0]);
  EXPECT_EQ(w.edCartao->text(), "");
  // Once the folder is gone, the next card starts the tables and is stored without a new dialog.
  std::filesystem::remove(mov);
  TypeCard("000123");
  EXPECT_EQ(dialogs.log.size(), 2);
  EXPECT_EQ(w.lblNome->text(), "MARIA");
  EXPECT_EQ(Punches().size(), 1u);
}

TEST_F(PrincipalTest, UnknownCardShowsTheMessageAndStoresNothing) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  TypeCard("999999");
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral("message:PESSOA NÃO CADASTRADA!")});
  EXPECT_TRUE(Punches().empty());
  // The field is cleared, yet the panel keeps its captions because nothing was stored.
  EXPECT_EQ(w.edCartao->text(), "");
  EXPECT_EQ(w.lblNome->text(), "Nome");
  EXPECT_EQ(w.lblData->text(), "Data");
}

TEST_F(PrincipalTest, BlockedPunchIsRefusedWithTheExactText) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  // FORALIMITE "B" refuses punches that fall outside the windows. The clock is set to 05:00 below.
  SetField(w.tbConf(), "FORALIMITE", "B");
  clock.Set(2024, 3, 16, 5, 0, 0);
  TypeCard("000123");
  // The text is exact, including the carriage return and the trailing space.
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral(
                "information:FORA DO HORÁRIO DE TRABALHO !\r Bloqueada a "
                "entrada/Saída ")});
  EXPECT_TRUE(Punches().empty());
  // The panel shows only stored punches: still the design's captions.
  EXPECT_EQ(w.lblNome->text(), "Nome");
  EXPECT_EQ(w.lblData->text(), "Data");
  EXPECT_EQ(w.lblHora->text(), "Hora");
  EXPECT_EQ(w.edCartao->text(), "");
}

TEST_F(PrincipalTest, InvalidSettingLeavesNothingStoredAndKeepsTheField) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  SetField(w.tbConf(), "LIMITE3", "xx");
  TypeCard("000123");
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral("error:'xx' is not a valid time")});
  // Unlike an unknown card, a settings error leaves the card number in the field, and the punch
  // table is back in browse state.
  EXPECT_EQ(w.edCartao->text(), "000123");
  EXPECT_EQ(w.lblNome->text(), "Nome");
  EXPECT_EQ(w.lblData->text(), "Data");
  EXPECT_EQ(w.tbMov().State(), db::dsBrowse);

  // Corrected, the next punch stores exactly one record.
  SetField(w.tbConf(), "LIMITE3", "00:49:00");
  // The field must be emptied before retyping, or the new keys would exceed the card length.
  w.edCartao->clear();
  TypeCard("000123");
  EXPECT_EQ(Punches().size(), 1u);
}

TEST_F(PrincipalTest, EachPunchReadsTheSettingsAnotherStationSaved) {
  AddPerson("000123", "MARIA");
  clock.Set(2024, 3, 15, 3, 0, 0);  // outside every window
  TfPrincipal& w = Window();
  // A separate table set writes the settings file, as another station would. The window must read
  // it again at each punch.
  const auto save_elsewhere = [this](const char* field, const char* value) {
    app::TTableSet station;
    station.SetFilePath(Folder());
    station.conf.Open();
    SetField(station.conf, field, value);
  };
  save_elsewhere("FORALIMITE", "B");
  TypeCard("000123");
  EXPECT_TRUE(dialogs.log.join("|").startsWith("information:FORA DO HOR"))
      << dialogs.log.join("|").toStdString();
  EXPECT_TRUE(Punches().empty());

  // A bad limit saved elsewhere fails the punch; mended there, it holds.
  save_elsewhere("FORALIMITE", "S");
  save_elsewhere("LIMITE1", "xx");
  dialogs.log.clear();
  TypeCard("000123");
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral("error:'xx' is not a valid time")});
  save_elsewhere("LIMITE1", "01:00:00");
  w.edCartao->clear();
  dialogs.log.clear();
  TypeCard("000123");
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
  // With FORALIMITE "S", the punch at 03:00, outside every window, is stored with type S.
  EXPECT_EQ(Punches(),
            std::vector<std::string>{"000123 15/03/2024 03:00:00 S"});
}

// A clock that moves one millisecond at every reading once armed.
class TTickingClock : public platform::TClock {
 public:
  // Returns the current reading, then, once armed, advances by one millisecond (1/86400000 of a
  // day). `now` is mutable because Now is const.
  platform::TDateTime Now() const override {
    const platform::TDateTime reading = now;
    if (armed) now += 1 / 86400000.0;
    return reading;
  }
  mutable platform::TDateTime now = 0;
  bool armed = false;
};

TEST_F(PrincipalTest, PunchAtTheLastMillisecondOfADayKeepsItsDate) {
  AddPerson("000123", "MARIA");
  TTickingClock ticking;
  // 86399999 of the 86400000 milliseconds of the day: the last millisecond before midnight.
  ticking.now = platform::EncodeDate(2024, 3, 15) + 86399999 / 86400000.0;
  // Built directly rather than through Window() so that the window uses the ticking clock.
  TfPrincipal w(dialogs, ticking, {Folder(), Folder()});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClicks(w.edCartao, "00012");
  // Arming before the last key makes the punch's first reading fall at 23:59:59.999 and every
  // later one on the next day. Date and time must therefore come from a single reading.
  ticking.armed = true;
  QTest::keyClicks(w.edCartao, "3");
  EXPECT_EQ(Rows(w.tbMov(), {"NUMERO", "DATA", "HORA"}),
            std::vector<std::string>{"000123 15/03/2024 23:59:59"});
  EXPECT_EQ(w.lblData->text(), "15/03/2024");
  EXPECT_EQ(w.lblHora->text(), "23:59:59");
}

TEST_F(PrincipalTest, EmptyScheduleTimeIsAnError) {
  AddRecord(app::tiPessoas,
            {{"NUMERO", "000123"}, {"NOME", "SEM HORARIO"}, {"ENTRADA", ""}});
  Window();
  TypeCard("000123");
  // An empty ENTRADA in the person's schedule fails the punch with this error, and nothing is
  // stored.
  EXPECT_EQ(
      dialogs.log,
      QStringList{QStringLiteral("error:'' is not a valid date and time")});
  EXPECT_TRUE(Punches().empty());
}

TEST_F(PrincipalTest, CardLengthZeroRemovesTheLimit) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  w.edTamanho->setText("1");
  // One click down from "1" gives 0, and a length of 0 means the field has no limit and never
  // completes a number by length.
  w.UpDown1->Click(false);
  EXPECT_EQ(w.edTamanho->text(), "0");
  EXPECT_EQ(w.CardLength(), 0);
  TypeCard("0001234567");
  EXPECT_EQ(w.edCartao->text(), "0001234567");
  EXPECT_TRUE(dialogs.log.isEmpty());
  // Emptying the field by hand looks the empty number up.
  w.edCartao->selectAll();
  QTest::keyClick(w.edCartao, Qt::Key_Delete);
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral("message:PESSOA NÃO CADASTRADA!")});
  EXPECT_TRUE(Punches().empty());
}

TEST_F(PrincipalTest, SpinControlWithTextThatIsNoNumber) {
  TfPrincipal& w = Window();
  w.edTamanho->setText("abc");
  w.UpDown1->Click(true);
  // Text that is not a number makes the spinner report an error, and the length stays 6.
  EXPECT_EQ(
      dialogs.log,
      QStringList{QStringLiteral("error:'abc' is not a valid integer value")});
  EXPECT_EQ(w.CardLength(), 6);
  w.edTamanho->setText("6");
  // From "6", one click up gives 7, and the card field's limit follows.
  w.UpDown1->Click(true);
  EXPECT_EQ(w.edTamanho->text(), "7");
  EXPECT_EQ(w.edCartao->maxLength(), 7);
}

TEST_F(PrincipalTest, LastPunchOfAnUnknownCardKeepsTheOtherCaptions) {
  AddRecord(app::tiMov, {{"NUMERO", "777777"},
                         {"DATA", "10/03/2024"},
                         {"HORA", "09:00:00"},
                         {"TIPO", "E"}});
  TfPrincipal& w = Window();
  // The last punch's card is not among the people, so only the number label changes.
  EXPECT_EQ(w.lblNumero->text(), "777777");
  EXPECT_EQ(w.lblNome->text(), "Nome");
  EXPECT_EQ(w.lblHora->text(), "Hora");
}

TEST_F(PrincipalTest, HiddenPagesAreOutOfReachOfTheKeyboard) {
  TfPrincipal& w = Window();
  // The bar has 3 tabs, so the settings and register pages have none.
  EXPECT_EQ(w.PageControl1->TabBar()->count(), 3);
  // Six rounds of Ctrl+Tab, Ctrl+PageDown and Tab, each sent to whatever has the focus, never land
  // on a hidden page.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                    Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown,
                    Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* page = w.PageControl1->ActivePage();
    EXPECT_NE(page, w.tabConf);
    EXPECT_NE(page, w.tabCadastro);
  }
  EXPECT_FALSE(w.tabConf->isVisible());
  EXPECT_FALSE(w.tabCadastro->isVisible());
}

TEST_F(PrincipalTest, EnterMovesOnLikeTabOutsideTheGrids) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  // Logged in on the people page, where btConfig opens the settings.
  w.SetLoggedIn(true);
  w.PageControl1->SetActivePage(w.tabFunc);
  w.btConfig->click();
  ASSERT_EQ(QApplication::focusWidget(), w.dbLimite[0]);
  QTest::keyClick(w.dbLimite[0], Qt::Key_Return);
  // Enter moves the focus to the next edit in tab order, dbLimite[4], not dbLimite[1], and it
  // types nothing.
  EXPECT_EQ(QApplication::focusWidget(), w.dbLimite[4]);
  EXPECT_EQ(w.dbLimite[0]->text(), "01:00:00");  // nothing typed

  // A grid gets Enter for itself.
  w.PageControl1->SetActivePage(w.tabFunc);
  w.DBGrid1->setFocus();
  // KeyPreview is off while a grid has the focus, so the grid gets Enter itself; it is on again
  // for an edit.
  EXPECT_FALSE(w.KeyPreview());
  w.edBuscar->setFocus();
  EXPECT_TRUE(w.KeyPreview());
}

TEST_F(PrincipalTest, SettingsPageShowsWindowsAndRecomputesBeforeSaving) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  w.SetLoggedIn(true);
  w.PageControl1->SetActivePage(w.tabFunc);
  w.btConfig->click();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabConf);
  EXPECT_EQ(w.tbConf().State(), db::dsEdit);
  QStringList line;
  for (QLabel* label : w.lblLimite) line << label->text();
  // The labels come from the entry 08:00 and exit 18:00 and the limits. Label 0 is 08:00 - 01:00 =
  // 07:00, and label 7 is 18:00 + 12:59 = 06:59.
  EXPECT_EQ(line, (QStringList{"07:00", "11:49", "11:50", "12:10", "12:11",
                               "14:00", "14:01", "06:59"}));
  EXPECT_EQ(w.lblEntrada->text(), "08:00");
  EXPECT_EQ(w.lblLimite[0]->palette().color(QPalette::WindowText),
            QColor(Qt::blue));

  // Change LIMITE1 and leave the edit: its window label changes at once.
  w.dbLimite[0]->selectAll();
  QTest::keyClicks(w.dbLimite[0], "02:00:00");
  w.dbLimite[4]->setFocus();
  // With LIMITE1 at 02:00:00, label 0 becomes 08:00 - 02:00 = 06:00 and turns red.
  EXPECT_EQ(w.lblLimite[0]->text(), "06:00");
  EXPECT_EQ(w.lblLimite[0]->palette().color(QPalette::WindowText),
            QColor(Qt::red));
  // The new value is already in the record being edited, before any save.
  EXPECT_EQ(w.tbConf().FieldByName("LIMITE1").AsString(), "02:00:00");

  // Card length applies on save; the people page comes back.
  w.dbTamanho->setFocus();
  w.dbTamanho->selectAll();
  QTest::keyClicks(w.dbTamanho, "8");
  w.btGravar2->click();
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  EXPECT_EQ(w.tbConf().State(), db::dsBrowse);
  // The new card length reaches the card field only on save.
  EXPECT_EQ(w.edTamanho->text(), "8");
  EXPECT_EQ(w.edCartao->maxLength(), 8);
  app::TTableSet others;
  others.SetFilePath(Folder());
  storage::TDbf& check = others.conf;
  // A separate table set shows that the saved values reached the file.
  check.Open();
  EXPECT_EQ(check.FieldByName("LIMITE1").AsString(), "02:00:00");
  EXPECT_EQ(check.FieldByName("TAMANHO").AsInteger(), 8);
}

TEST_F(PrincipalTest, VisibleTabDiscardsTheEditAndCancelToo) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  w.SetLoggedIn(true);
  for (bool by_tab : {true, false}) {
    SCOPED_TRACE(by_tab ? "tab" : "cancel");
    w.PageControl1->SetActivePage(w.tabFunc);
    w.btConfig->click();
    // Each round changes two fields and then leaves, by a tab click or by Cancel.
    w.dbFora->Item(2)->click();  // Bloquear
    w.dbLimite[7]->selectAll();
    QTest::keyClicks(w.dbLimite[7], "00:00:00");
    if (by_tab) {
      emit w.PageControl1->TabBar()->tabBarClicked(0);
    } else {
      w.btCancel->click();
      EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
    }
    // Either way the edit is discarded: browse state, with the stored values back.
    EXPECT_EQ(w.tbConf().State(), db::dsBrowse);
    EXPECT_EQ(w.tbConf().FieldByName("FORALIMITE").AsString(), "E");
    EXPECT_EQ(w.tbConf().FieldByName("LIMITE8").AsString(), "12:59:00");
  }
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
}

TEST_F(PrincipalTest, ImpossibleLimitIsRefusedOnLeavingAndSavingAndStaysBlue) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  w.SetLoggedIn(true);
  w.PageControl1->SetActivePage(w.tabFunc);
  w.btConfig->click();
  // The limits carry the time mask: letters do not go in at all.
  w.dbLimite[0]->selectAll();
  QTest::keyClicks(w.dbLimite[0], "abc");
  // The mask rejects letters, so the edit shows only its empty mask.
  EXPECT_EQ(w.dbLimite[0]->displayText(), "  :  :  ");
  w.dbLimite[0]->selectAll();
  // "250000" fills the mask as 25:00:00, an hour out of range, which is refused when the focus
  // leaves the edit.
  QTest::keyClicks(w.dbLimite[0], "250000");
  w.dbLimite[4]->setFocus();
  EXPECT_EQ(dialogs.log,
            QStringList{QStringLiteral(
                "error:HORÁRIO INVÁLIDO em \"Entrada inicial (Antes)\": "
                "\"25:00:00\". Use um horário de 00:00:00 a 23:59:59. Nada "
                "foi gravado.")});
  // The stored value and the label colour stay as they were.
  EXPECT_EQ(w.tbConf().FieldByName("LIMITE1").AsString(), "01:00:00");
  EXPECT_EQ(w.lblLimite[0]->palette().color(QPalette::WindowText),
            QColor(Qt::blue));
  // The night threshold too, and saving is refused while either is wrong.
  w.dbNoturno->setFocus();
  w.dbNoturno->selectAll();
  // "186000" fills the mask as 18:60:00, with the minutes out of range.
  QTest::keyClicks(w.dbNoturno, "186000");
  dialogs.log.clear();
  w.btGravar2->click();
  // Saving reports a single error and stays on the settings page.
  ASSERT_EQ(dialogs.log.size(), 1) << dialogs.log.join("|").toStdString();
  EXPECT_TRUE(dialogs.log[0].startsWith("error:HORÁRIO INVÁLIDO em"));
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabConf);
  app::TTableSet others;
  others.SetFilePath(Folder());
  others.conf.Open();
  // The file still holds both old values.
  EXPECT_EQ(others.conf.FieldByName("LIMITE1").AsString(), "01:00:00");
  EXPECT_EQ(others.conf.FieldByName("NOTURNO").AsString(), "18:00:00");
}

TEST_F(PrincipalTest, SettingsPageOfANewInstallationShowsTheDefaultWindows) {
  TfPrincipal& w = Window();
  w.SetLoggedIn(true);
  w.PageControl1->SetActivePage(w.tabFunc);
  w.btConfig->click();
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabConf);
  EXPECT_EQ(w.tbConf().State(), db::dsEdit);
  EXPECT_EQ(w.lblEntrada->text(), "08:00");
  EXPECT_EQ(w.lblSaida->text(), "18:00");
  QStringList line;
  for (QLabel* label : w.lblLimite) line << label->text();
  EXPECT_EQ(line, (QStringList{"07:00", "11:49", "11:50", "12:10", "12:11",
                               "14:00", "14:01", "06:59"}));
  // Each default limit passes the edit's time mask.
  for (app::TDBEdit* edit : w.dbLimite) {
    EXPECT_TRUE(edit->hasAcceptableInput())
        << edit->displayText().toStdString();
  }
  w.btGravar2->click();
  EXPECT_TRUE(dialogs.log.isEmpty()) << dialogs.log.join("|").toStdString();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
}

TEST_F(PrincipalTest, WindowBoundsShowTheTimeOfDay) {
  AddPerson("000123", "MARIA");
  TfPrincipal& w = Window();
  // Only the entry label changes, so label 7, built from the exit (18:00 + 12:59), stays at 06:59.
  w.lblEntrada->setText("00:30");
  w.ShowLimitWindows();
  EXPECT_EQ(w.lblLimite[0]->text(), "00:30");  // 00:30 - 01:00
  EXPECT_EQ(w.lblLimite[7]->text(), "06:59");  // 18:00 + 12:59
}

TEST_F(PrincipalTest, LimitLabelMappingByName) {
  TfPrincipal& w = Window();
  // dbLimite[i] maps to lblLimite[expected[i]]. The first four limits take the even labels and the
  // last four the odd ones, e.g. LIMITE5 maps to label 1.
  const int expected[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(w.LimitLabelFor(w.dbLimite[i]), w.lblLimite[expected[i]]) << i;
  }
  // The save button also maps to label 7.
  EXPECT_EQ(w.LimitLabelFor(w.btGravar2), w.lblLimite[7]);
}

TEST_F(PrincipalTest, TableThatCannotOpenIsReportedAndTheWindowGoesOn) {
  // A punch table that is no table: the steps after opening it are not run.
  std::ofstream(dir.File("mov.dbf")) << "not a table";
  TfPrincipal& w = Window();
  ASSERT_EQ(dialogs.log.size(), 1) << dialogs.log.join("|").toStdString();
  EXPECT_TRUE(dialogs.log[0].startsWith("error:"));
  // The people table opens before the punch table fails. The settings table is left closed, and
  // the window still shows.
  EXPECT_TRUE(w.tbPessoas().Active());
  EXPECT_FALSE(w.tbMov().Active());
  EXPECT_FALSE(w.tbConf().Active());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(PrincipalTest, HelpAndLinksGoThroughTheShell) {
  std::ofstream(dir.Path() + "/PONTO.INI")
      << "[LINKS]\nSITE=https://www.exemplo.com.br/ponto\n";
  TfPrincipal& w = Window();
  w.btAjuda->click();
  QTest::mouseClick(w.BrixLinkLabel1, Qt::LeftButton);
  ASSERT_EQ(dialogs.log.size(), 2);
  // The help button opens the help file in the folder through the shell with the "Open" verb.
  EXPECT_EQ(dialogs.log[0], QStringLiteral("open:Open:") +
                                QString::fromStdString(dir.Path()) +
                                "/Tarniq.hlp");
  // The link label opens the address read from PONTO.INI with the "open" verb.
  EXPECT_TRUE(dialogs.log[1].startsWith("open:open:https://"));
}

TEST_F(PrincipalTest, LoginStateSwitchesControlsAndLed) {
  TfPrincipal& w = Window();
  EXPECT_FALSE(w.DBGrid2->isEnabled());
  EXPECT_FALSE(w.Panel1->isEnabled());
  // SetLoggedIn enables the grids without changing the page.
  w.SetLoggedIn(true);
  EXPECT_TRUE(w.DBGrid2->isEnabled());
  EXPECT_TRUE(w.DBGrid1->isEnabled());
  EXPECT_TRUE(w.LoggedIn());
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabMarcar);
  // Called directly while logged in, the handler logs off and sets TypedPassword to "off".
  w.btLogoffClick();
  EXPECT_FALSE(w.LoggedIn());
  EXPECT_EQ(w.TypedPassword(), "off");
}

}  // namespace
