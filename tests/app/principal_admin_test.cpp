// The administrator's side of the window on the offscreen platform, over
// real tables: the login rules and the password form, the people register
// and the exports through the buttons.
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/components/BrixLed.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/window/date_edit.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "tests/app/window_fixture.h"

namespace {

using app::TfPrincipal;

// Fixture for the administrator's side of the window. Every dialog the window shows is recorded in
// dialogs.log as "kind:text", and its answers come from the queues the test fills beforehand:
// passwords, confirm_answers and save_answers.
class AdminWindowTest : public app_test::WindowTest {
 protected:
  // Logs in on an installation without a master user: an empty entry.
  void LogInWithoutMaster() {
    // With no master user registered, an empty entry is accepted, so an empty string is queued as
    // the answer to the login prompt.
    dialogs.passwords.push_back(QString());
    // While logged off, btLogoff asks for the password; while logged in, the same button logs off.
    Window().btLogoff->click();
    // ASSERT in a void helper only leaves the helper, so the calling test goes on after a failed
    // login.
    ASSERT_TRUE(window->LoggedIn());
  }

  // Registers `password` through the password form (logged in).
  void RegisterPassword(const QString& first, const QString& second) {
    TfPrincipal& w = Window();
    w.spSenha->click();
    QTest::keyClicks(w.edPsw1, first);
    QTest::keyClicks(w.edPsw2, second);
    // btIncluir compares the two entries. When they differ it shows a message and clears both
    // edits; when they match, the first becomes the master password and the people page is shown.
    w.btIncluir->click();
  }

  void ShowPage(QWidget* page) {
    // tabMarcar is shown first so that each call is a real change of page, also when `page` is
    // already the active one.
    Window().PageControl1->SetActivePage(window->tabMarcar);
    window->PageControl1->SetActivePage(page);
  }

  // Joins entries with "|", as in "password:Senha de Acesso|message:Senha incorreta", so a whole
  // sequence of dialogs is checked in one comparison.
  QString Log() const { return dialogs.log.join("|"); }

  static std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as written, including the "\r\n" line ends the text export
    // produces.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

// ---- Login and the password form ----

TEST_F(AdminWindowTest, FirstPasswordIsRegisteredThroughAnEmptyEntry) {
  TfPrincipal& w = Window();
  EXPECT_FALSE(w.LoggedIn());
  // While logged off, the LED is red; after a login it turns green (0, 128, 0).
  EXPECT_EQ(w.BrixLed1->FillColor(), QColor(Qt::red));
  // Logged off: the people page shows without asking.
  ShowPage(w.tabFunc);
  // A logged-off window shows the people page without prompting, so the log stays empty.
  EXPECT_TRUE(dialogs.log.isEmpty());

  // Cancel on a new installation logs in as an empty entry does.
  dialogs.passwords.push_back(std::nullopt);
  w.btLogoff->click();
  EXPECT_TRUE(w.LoggedIn());
  // Exactly one prompt is shown, and no error message follows it.
  EXPECT_EQ(Log(), "password:Senha de Acesso");
  for (QWidget* control :
       {static_cast<QWidget*>(w.DBGrid2), static_cast<QWidget*>(w.DBNavigator2),
        static_cast<QWidget*>(w.DBGrid1), static_cast<QWidget*>(w.Panel1),
        static_cast<QWidget*>(w.GroupBox8)}) {
    // The object name in the failure message tells which control was left disabled.
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(w.BrixLed1->FillColor(), QColor(0, 128, 0));
  // Not switched: the export group, the search edit, the login button.
  w.btLogoff->click();
  EXPECT_FALSE(w.LoggedIn());
  EXPECT_TRUE(w.GroupBox3->isEnabled());
  EXPECT_TRUE(w.edBuscar->isEnabled());
  EXPECT_TRUE(w.btLogoff->isEnabled());

  // The password form: no current password, 8 characters each, stars.
  dialogs.log.clear();
  // The log was cleared first, so the only entry left afterwards is this login's prompt.
  LogInWithoutMaster();
  w.spSenha->click();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  EXPECT_TRUE(w.GroupBox8->isVisible());
  EXPECT_FALSE(w.GroupBox7->isVisible());
  // With no current password the label is empty. Once logged in with a password it shows one star
  // per character, e.g. "***" for "abc".
  EXPECT_EQ(w.lblSenha->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), w.edPsw1);
  EXPECT_EQ(w.edPsw1->echoMode(), QLineEdit::Password);
  // The edits hold 8 characters, so the last two of the ten typed keys are dropped.
  QTest::keyClicks(w.edPsw1, "abcdefghij");
  EXPECT_EQ(w.edPsw1->text(), "abcdefgh");
  QTest::keyClicks(w.edPsw2, "abcdefgh");
  w.btIncluir->click();
  // A successful save leaves the password form and shows the people page.
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  EXPECT_EQ(w.MasterPassword(), "abcdefgh");
  // The master password lives in tbPessoas, in a row whose name is MASTER.
  ASSERT_TRUE(w.tbPessoas().Locate("Nome", db::TVariant("MASTER"), {}));
  // NUMERO holds the password in a form other than the plain text.
  EXPECT_NE(w.tbPessoas().FieldByName("NUMERO").AsString(), "abcdefgh");
  EXPECT_EQ(w.tbPessoas().FieldByName("OBS").AsString(), "USU\xC1RIO MASTER");
  // The MASTER row also gets the default entry time, 08:00:00, like any new person.
  EXPECT_EQ(w.tbPessoas().FieldByName("ENTRADA").AsString(), "08:00:00");
  EXPECT_EQ(Log(), "password:Senha de Acesso");
  // The plain password is written nowhere in the table file.
  EXPECT_EQ(ReadFile(dir.File("pessoas.dbf")).find("abcdefgh"),
            std::string::npos);
}

TEST_F(AdminWindowTest, LoginTable) {
  LogInWithoutMaster();
  // The master becomes "abc" while TypedPassword is still the empty entry, so the first check in
  // the table below must prompt.
  RegisterPassword("abc", "abc");
  TfPrincipal& w = Window();
  ASSERT_EQ(w.MasterPassword(), "abc");
  dialogs.log.clear();

  // One scripted action, the answer queued for it, and the expected login state and whether a
  // prompt appears.
  struct Step {
    const char* action;  // "logoff", "people", "mov", "button"
    std::optional<QString> entry;
    bool logged_in_after;
    bool asked;
  };
  // Steps run in order and each starts from the state the previous one left. E.g. "  abc\t" logs
  // in because the entry is trimmed, "ABC" fails because case counts, and the 20-character entry
  // fails.
  const Step steps[] = {
      // TypedPassword is still the empty entry: the next login asks.
      {"mov", QStringLiteral("abc"), true, true},
      // Logged in with an unchanged password: nothing asked.
      {"mov", std::nullopt, true, false},
      {"people", std::nullopt, true, false},
      // Log off, then the people page asks at once.
      {"logoff", std::nullopt, false, false},
      {"people", QStringLiteral("  abc\t"), true, true},  // trimmed
      {"logoff", std::nullopt, false, false},
      {"people", QStringLiteral("ABC"), false, true},  // case counts
      {"button", QStringLiteral("abcdefghijklmnopqrst"), false, true},
      {"button", std::nullopt, false, true},  // Cancel
      {"button", QStringLiteral("abc"), true, true},
  };
  for (const Step& step : steps) {
    // The trace names the action and the entry ("-" when none), so a failure points at its step.
    SCOPED_TRACE(std::string(step.action) + " " +
                 (step.entry ? step.entry->toStdString() : "-"));
    dialogs.log.clear();
    // An answer is queued only for steps that expect a prompt.
    if (step.asked) dialogs.passwords.push_back(step.entry);
    const std::string action = step.action;
    if (action == "logoff") {
      w.btLogoff->click();
      // Logging off sets TypedPassword to "off", so the next check never matches the master and
      // must prompt.
      EXPECT_EQ(w.TypedPassword(), "off");
    } else if (action == "people") {
      ShowPage(w.tabFunc);
    } else if (action == "mov") {
      ShowPage(w.tabMov);
    } else {
      // "button" is the same click as "logoff", but it happens while logged off, so it prompts for
      // the password.
      w.btLogoff->click();
    }
    EXPECT_EQ(w.LoggedIn(), step.logged_in_after);
    // The movements grid and the LED follow the login state at each step.
    EXPECT_EQ(w.DBGrid2->isEnabled(), step.logged_in_after);
    EXPECT_EQ(w.BrixLed1->IsOn(), step.logged_in_after);
    QString expected;
    if (step.asked) expected = QStringLiteral("password:Senha de Acesso");
    // "Senha incorreta" follows only a typed entry that failed. Cancel, with no entry, adds no
    // message.
    if (step.asked && step.entry && !step.logged_in_after) {
      expected += QStringLiteral("|message:Senha incorreta");
    }
    EXPECT_EQ(Log(), expected);
    // Leftover answers are dropped so that a step which did not prompt cannot hand its answer to
    // the next one.
    dialogs.passwords.clear();
  }
}

TEST_F(AdminWindowTest, ChangedPasswordAsksAgainAndAWrongEntryLogsOff) {
  LogInWithoutMaster();
  RegisterPassword("abc", "abc");
  TfPrincipal& w = Window();
  // Answering "abc" to the prompt from the movements page makes TypedPassword match the master.
  dialogs.passwords.push_back(QStringLiteral("abc"));
  ShowPage(w.tabMov);
  ASSERT_TRUE(w.LoggedIn());

  // "Alterar Senha" while logged in with the password: straight to the form.
  dialogs.log.clear();
  // Logged in with the current password, the menu action goes straight to the form without a
  // prompt.
  w.AlterarSenha1->trigger();
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  // Three stars stand for the three characters of "abc".
  EXPECT_EQ(w.lblSenha->text(), "***");
  QTest::keyClicks(w.edPsw1, "aby");
  QTest::keyClicks(w.edPsw2, "abz");
  // Different entries: a message, both edits cleared, and the master left as it was.
  w.btIncluir->click();
  EXPECT_EQ(Log(), QStringLiteral("message:SENHAS DIGITADAS SÃO DIFERENTES !"));
  EXPECT_EQ(w.edPsw1->text(), "");
  EXPECT_EQ(w.edPsw2->text(), "");
  EXPECT_EQ(w.MasterPassword(), "abc");
  RegisterPassword("aby", "aby");
  EXPECT_EQ(w.MasterPassword(), "aby");

  // The typed password is no longer the master one: the movements page
  // asks, and a wrong entry logs off everywhere.
  dialogs.log.clear();
  // TypedPassword is still "abc" but the master is now "aby", so showing the movements page
  // prompts again.
  dialogs.passwords.push_back(QStringLiteral("abc"));
  ShowPage(w.tabMov);
  EXPECT_EQ(Log(), "password:Senha de Acesso|message:Senha incorreta");
  // A wrong entry logs off, and the controls that depend on the login are disabled.
  EXPECT_FALSE(w.LoggedIn());
  EXPECT_FALSE(w.DBNavigator2->isEnabled());
  EXPECT_FALSE(w.Panel1->isEnabled());

  // "Alterar Senha" logged off asks; a wrong entry opens nothing.
  dialogs.log.clear();
  dialogs.passwords.push_back(QStringLiteral("abc"));
  // While logged off, the action prompts first. After a wrong entry, the page does not change.
  w.AlterarSenha1->trigger();
  EXPECT_EQ(Log(), "password:Senha de Acesso|message:Senha incorreta");
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabMov);
}

TEST_F(AdminWindowTest, EmptyPasswordRegisteredLetsAnEmptyEntryIn) {
  LogInWithoutMaster();
  // Both entries empty is a match, so an empty master password is registered.
  RegisterPassword("", "");
  TfPrincipal& w = Window();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  w.btLogoff->click();
  // Once logged off, an empty entry matches the empty master and logs back in.
  dialogs.passwords.push_back(QString());
  w.btLogoff->click();
  EXPECT_TRUE(w.LoggedIn());
}

// ---- People register ----

TEST_F(AdminWindowTest, PeopleGridColumns) {
  TfPrincipal& w = Window();
  // Column titles in display order. They are compared against the model's header data.
  const QStringList titles = {"Número",  "Nome",         "Cargo",
                              "Entrada", "Saída_Almoço", "Entrada_almoço",
                              "Saída",   "Observação"};
  app::TDBGridModel& model = w.DBGrid1->Model();
  ASSERT_EQ(model.columnCount(), titles.size());
  for (int i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(model.headerData(i, Qt::Horizontal, Qt::DisplayRole), titles[i]);
  }
  // The grid takes its model, and so its widths, when it is shown.
  EXPECT_EQ(model.ConfiguredWidth(0), 80);
  EXPECT_TRUE(model.ReadOnly());
  EXPECT_EQ(w.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(AdminWindowTest, PeopleGridHidesTheEncipheredPassword) {
  AddPerson("000123", "ANA");
  LogInWithoutMaster();
  RegisterPassword("abc", "abc");
  TfPrincipal& w = Window();
  ASSERT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  // Processing events lets the grid fetch its rows before they are read.
  QApplication::processEvents();
  app::TDBGridModel& model = w.DBGrid1->Model();
  QStringList shown;
  for (int row = 0; row < model.rowCount(); ++row) {
    shown << model.index(row, 0).data().toString() + " " +
                 model.index(row, 1).data().toString();
  }
  // The sort makes the check independent of row order. MASTER shows with an empty number column.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{" MASTER", "000123 ANA"}));
  // The file keeps it, and the login reads it.
  ASSERT_TRUE(w.tbPessoas().Locate("NOME", db::TVariant("MASTER"), {}));
  // The grid hides MASTER's NUMERO, yet the record still holds a non-empty value there.
  EXPECT_FALSE(w.tbPessoas().FieldByName("NUMERO").AsString().empty());
}

TEST_F(AdminWindowTest, IncludePadsTheNumberAndRestartsTheInsert) {
  LogInWithoutMaster();
  TfPrincipal& w = Window();
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Numbers shorter than six characters get leading zeros ("123" becomes "000123"). Six or more
  // characters are stored as typed.
  const Case cases[] = {
      {"123", "000123"}, {"1234567", "1234567"}, {"654321", "654321"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each round starts a fresh insert: person form visible, save caption, insert state, focus in
    // the number edit.
    w.spIncluir->click();
    ASSERT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
    EXPECT_TRUE(w.GroupBox7->isVisible());
    EXPECT_EQ(w.btGravar->text(), "&Gravar");
    EXPECT_EQ(w.tbPessoas().State(), db::dsInsert);
    EXPECT_EQ(QApplication::focusWidget(), w.dbNumero);
    QTest::keyClicks(w.dbNumero, c.typed);
    // Leaving the number edit pads the number.
    w.dbNome->setFocus();
    EXPECT_EQ(w.dbNumero->text(), c.stored);
    QTest::keyClicks(w.dbNome, "PESSOA");
    // Saving returns to the people page and the table back to browse state.
    w.btGravar->click();
    EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
    EXPECT_EQ(w.tbPessoas().State(), db::dsBrowse);
  }
  // Each new person gets the default schedule, entry 08:00:00 and exit 18:00:00.
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "NOME", "ENTRADA", "SAIDA"}),
            (std::vector<std::string>{"000123 PESSOA 08:00:00 18:00:00",
                                      "1234567 PESSOA 08:00:00 18:00:00",
                                      "654321 PESSOA 08:00:00 18:00:00"}));
  // The only dialog was the login prompt from LogInWithoutMaster.
  EXPECT_TRUE(dialogs.log.size() == 1) << Log().toStdString();

  // Leaving the number edit again starts the insert afresh: what was typed
  // elsewhere goes, the default schedule comes back.
  w.spIncluir->click();
  // "55" is padded to "000055" when the focus moves on to the position edit.
  QTest::keyClicks(w.dbNumero, "55");
  w.dbCargo->setFocus();
  QTest::keyClicks(w.dbCargo, "CHEFE");
  w.dbEntrada->setFocus();
  w.dbEntrada->setCursorPosition(0);
  QTest::keyClicks(w.dbEntrada, "07");
  // Returning to the number edit and leaving it again restarts the insert. The position typed and
  // the changed entry time are dropped, and the default 08:00:00 is back.
  w.dbNumero->setFocus();
  w.dbNome->setFocus();
  EXPECT_EQ(w.dbNumero->text(), "000055");
  EXPECT_EQ(w.dbCargo->text(), "");
  EXPECT_EQ(w.tbPessoas().FieldByName("ENTRADA").AsString(), "08:00:00");
  // Cancel adds nothing, so the three saved rows remain.
  w.btCancelar->click();
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  EXPECT_EQ(w.tbPessoas().RecordCount(), 3);
}

TEST_F(AdminWindowTest, DuplicateNumberSwitchesToEditingTheExistingPerson) {
  AddPerson("000123", "ANA");
  AddPerson("777", "RUI");
  LogInWithoutMaster();
  TfPrincipal& w = Window();
  // As typed, and as it would be stored once padded.
  for (const char* typed : {"000123", "123"}) {
    SCOPED_TRACE(typed);
    dialogs.log.clear();
    w.spIncluir->click();
    QTest::keyClicks(w.dbNumero, typed);
    w.dbNome->setFocus();
    EXPECT_EQ(Log(), QStringLiteral("message:NÚMERO JÁ CADASTRADO !"));
    // The insert turns into an edit of the existing record, and the form shows its name.
    EXPECT_EQ(w.tbPessoas().State(), db::dsEdit);
    EXPECT_EQ(w.dbNome->text(), "ANA");
    // Cancel ends the edit before the next round starts.
    w.btCancelar->click();
  }
  // "777" is registered as typed; "000777" is not among the numbers.
  dialogs.log.clear();
  w.spIncluir->click();
  // "777" is matched as typed, because the stored number carries no padding.
  QTest::keyClicks(w.dbNumero, "777");
  w.dbNome->setFocus();
  EXPECT_EQ(Log(), QStringLiteral("message:NÚMERO JÁ CADASTRADO !"));
  w.btCancelar->click();
  // No round stored a new record.
  EXPECT_EQ(w.tbPessoas().RecordCount(), 2);
}

TEST_F(AdminWindowTest, AlterRefusesAnotherPersonsNumber) {
  AddPerson("001008", "ANA");
  AddPerson("000200", "RUI");
  LogInWithoutMaster();
  TfPrincipal& w = Window();
  // The edit starts on RUI's record, so the number typed next belongs to another person.
  ASSERT_TRUE(w.tbPessoas().Locate("NUMERO", db::TVariant("000200"), {}));
  w.spAlterar->click();
  // Selecting all makes the typed text replace the current number rather than extend it.
  w.dbNumero->selectAll();
  QTest::keyClicks(w.dbNumero, "001008");
  w.dbNome->selectAll();
  QTest::keyClicks(w.dbNome, "RUI SOUZA");
  dialogs.log.clear();
  // Saving with another person's number is refused. The form stays open and the record stays in
  // edit state.
  w.btGravar->click();
  EXPECT_EQ(Log(), QString::fromUtf8("message:NÚMERO JÁ CADASTRADO !"));
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  EXPECT_EQ(w.tbPessoas().State(), db::dsEdit);
  {
    // A separate table set reads the folder, showing that nothing reached the file.
    app::TTableSet others;
    others.SetFilePath(Folder());
    others.pessoas.Open();
    EXPECT_EQ(Rows(others.pessoas, {"NUMERO", "NOME"}),
              (std::vector<std::string>{"000200 RUI", "001008 ANA"}));
  }
  // Its own number, unchanged, is no obstacle.
  w.dbNumero->selectAll();
  // The record's own number does not count as a duplicate, so the save goes through silently.
  QTest::keyClicks(w.dbNumero, "000200");
  dialogs.log.clear();
  w.btGravar->click();
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "NOME"}),
            (std::vector<std::string>{"000200 RUI SOUZA", "001008 ANA"}));
}

TEST_F(AdminWindowTest, AlterAndDeleteWithConfirmation) {
  AddPerson("000001", "ANA");
  AddPerson("000002", "RUI");
  LogInWithoutMaster();
  TfPrincipal& w = Window();
  dialogs.log.clear();
  ASSERT_TRUE(w.tbPessoas().Locate("NUMERO", db::TVariant("000002"), {}));
  w.spAlterar->click();
  EXPECT_EQ(w.tbPessoas().State(), db::dsEdit);
  EXPECT_EQ(QApplication::focusWidget(), w.dbNumero);
  // Alter neither pads nor checks the number.
  w.dbNumero->selectAll();
  // Altering stores "1" unpadded and does no duplicate check, so the save shows no dialog.
  QTest::keyClicks(w.dbNumero, "1");
  w.dbNome->selectAll();
  QTest::keyClicks(w.dbNome, "RUI SOUZA");
  w.btGravar->click();
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "NOME"}),
            (std::vector<std::string>{"000001 ANA", "1 RUI SOUZA"}));

  ASSERT_TRUE(w.tbPessoas().Locate("NUMERO", db::TVariant("000001"), {}));
  // The first pass answers no and the second yes. Both return to the people page, and only the
  // second removes ANA.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    dialogs.log.clear();
    w.spExcluir->click();
    EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
    // For a delete the save button's caption changes, and the table stays in browse state rather
    // than edit.
    EXPECT_EQ(w.btGravar->text(), "&Excluir");
    EXPECT_EQ(QApplication::focusWidget(), w.btGravar);
    EXPECT_EQ(w.tbPessoas().State(), db::dsBrowse);
    EXPECT_EQ(w.dbNome->text(), "ANA");
    dialogs.confirm_answers.push_back(yes);
    w.btGravar->click();
    EXPECT_EQ(Log(), QStringLiteral("confirm:Confirma a EXCLUSÃO ?"));
    EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  }
  EXPECT_EQ(Rows(w.tbPessoas(), {"NOME"}),
            (std::vector<std::string>{"RUI SOUZA"}));

  // On the delete form a changed field makes the button save instead.
  w.tbPessoas().First();
  w.spExcluir->click();
  w.dbCargo->setFocus();
  QTest::keyClicks(w.dbCargo, "GERENTE");
  w.btGravar->click();
  EXPECT_EQ(Rows(w.tbPessoas(), {"NOME", "CARGO"}),
            (std::vector<std::string>{"RUI SOUZA GERENTE"}));
}

TEST_F(AdminWindowTest, MasterUserIsProtected) {
  AddPerson("1", "MASTERSON");
  LogInWithoutMaster();
  RegisterPassword("abc", "abc");
  TfPrincipal& w = Window();
  struct Case {
    const char* nome;
    // The handlers are called directly, not through the buttons.
    void (TfPrincipal::*handler)();
    bool password_form;
  };
  // MASTER gets the password form both for alter and for delete. MASTERSON gets it for alter,
  // while its delete opens the person form.
  const Case cases[] = {
      {"MASTER", &TfPrincipal::spAlterarClick, true},
      {"MASTER", &TfPrincipal::spExcluirClick, true},
      {"MASTERSON", &TfPrincipal::spAlterarClick, true},
      {"MASTERSON", &TfPrincipal::spExcluirClick, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    ShowPage(w.tabFunc);
    ASSERT_TRUE(w.tbPessoas().Locate("NOME", db::TVariant(c.nome), {}));
    (w.*c.handler)();
    EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
    EXPECT_EQ(w.GroupBox8->isVisible(), c.password_form);
    EXPECT_EQ(w.GroupBox7->isVisible(), !c.password_form);
    EXPECT_EQ(w.tbPessoas().State(), db::dsBrowse);
    // Closing the form puts the window back before the next case.
    w.btCancelar2->click();
  }
  // Nothing asked along the way.
  EXPECT_EQ(dialogs.log.size(), 1) << Log().toStdString();
}

TEST_F(AdminWindowTest, IncludeIsOutOfReachWhileLoggedOff) {
  TfPrincipal& w = Window();
  ShowPage(w.tabFunc);
  // While logged off, the include button is disabled, and a real mouse click on it changes
  // nothing.
  EXPECT_FALSE(w.spIncluir->isEnabled());
  QTest::mouseClick(w.spIncluir, Qt::LeftButton);
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  EXPECT_EQ(w.tbPessoas().State(), db::dsBrowse);
}

TEST_F(AdminWindowTest, SearchByNameAsTheUserTypes) {
  AddPerson("000003", "MARIA");
  AddPerson("000001", "MARCOS");
  AddPerson("000002", "ANA");
  TfPrincipal& w = Window();  // logged off: the search works all the same
  ShowPage(w.tabFunc);
  struct Step {
    const char* keys;
    const char* current;
  };
  // In the order of the card numbers: MARCOS comes before MARIA.
  const Step steps[] = {{"M", "MARCOS"},
                        {"A", "MARCOS"},
                        {"R", "MARCOS"},
                        {"I", "MARIA"},
                        {"X", "MARIA"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    QTest::keyClicks(w.edBuscar, step.keys);
    EXPECT_EQ(w.tbPessoas().FieldByName("NOME").AsString(), step.current);
  }
  w.edBuscar->clear();  // the empty prefix: the first person
  EXPECT_EQ(w.tbPessoas().FieldByName("NOME").AsString(), "MARCOS");
  // Lower case matches none of the upper-case names, so the row does not move.
  QTest::keyClicks(w.edBuscar, "ana");  // case counts: no move
  EXPECT_EQ(w.tbPessoas().FieldByName("NOME").AsString(), "MARCOS");
  w.edBuscar->clear();
  QTest::keyClicks(w.edBuscar, "AN");
  EXPECT_EQ(w.tbPessoas().FieldByName("NOME").AsString(), "ANA");
  // In number order ANA (000002) sits between MARCOS and MARIA, so she is grid row 1.
  EXPECT_EQ(w.DBGrid1->currentIndex().row(), 1);
  EXPECT_TRUE(dialogs.log.isEmpty());
}

// ---- Exports through the buttons ----

TEST_F(AdminWindowTest, TextExportThroughTheButton) {
  // The punch of 000999 falls on a day before the range set below, so only the two of 000123 are
  // exported.
  AddRecords(app::tiMov, {{{"NUMERO", "000123"},
                           {"DATA", "16/03/2024"},
                           {"HORA", "17:59:00"},
                           {"TIPO", "S"}},
                          {{"NUMERO", "000123"},
                           {"DATA", "15/03/2024"},
                           {"HORA", "08:01:02"},
                           {"TIPO", "E"}},
                          {{"NUMERO", "000999"},
                           {"DATA", "14/03/2024"},
                           {"HORA", "08:00:00"},
                           {"TIPO", "E"}}});
  TfPrincipal& w = Window();
  ShowPage(w.tabMarcar);
  w.edRelogio->setFocus();
  // The focus must leave the clock edit for "7" to be padded to "007".
  w.edRelogio->setText("7");
  w.edNumero->setFocus();  // leaving pads the clock number
  EXPECT_EQ(w.edRelogio->text(), "007");
  w.dtInicial->SetDate(QDate(2024, 3, 15));
  w.dtFinal->SetDate(QDate(2024, 3, 16));
  const std::string path = dir.File("saida");
  // The path has no extension. The text export writes it as path + ".txt".
  dialogs.save_answers.push_back(QString::fromStdString(path));
  dialogs.confirm_answers.push_back(true);
  w.btGerar->click();
  // The order is save dialog, confirmation, then a message with the count of exported punches.
  EXPECT_EQ(dialogs.log,
            (QStringList{QStringLiteral("save:Moviment:Texto (*.txt);;Separado "
                                        "por ponto-e-virgula (*.csv)"),
                         QStringLiteral("confirm:Confirmar a Gravação do "
                                        "arquivo ?"),
                         QStringLiteral("message:2 MOVIMENTOS GERADOS !")}));
  // Stored order, not date order.
  EXPECT_EQ(ReadFile(path + ".txt"),
            "000000000000123160324175910100700\r\n"
            "000000000000123150324080100100700\r\n");
  // After the export the progress bar is back at 0, no index is selected, and the table's controls
  // are enabled again.
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  EXPECT_EQ(w.tbMov().IndexName(), "");
  EXPECT_FALSE(w.tbMov().ControlsDisabled());

  // No: nothing written. Cancel: nothing asked.
  dialogs.log.clear();
  // Answering no to the confirmation writes nothing. Cancelling the save dialog asks nothing more,
  // so the log has 2 + 1 = 3 entries.
  dialogs.save_answers.push_back(QString::fromStdString(dir.File("nao.csv")));
  dialogs.confirm_answers.push_back(false);
  w.btCSV->click();
  dialogs.save_answers.push_back(std::nullopt);
  w.btCSV->click();
  EXPECT_EQ(dialogs.log.size(), 3) << Log().toStdString();
  EXPECT_FALSE(std::filesystem::exists(dir.File("nao.csv")));
}

TEST_F(AdminWindowTest, FailedExportLeavesTheWindowAsItWas) {
  AddRecords(app::tiMov, {{{"NUMERO", "1"},
                           {"DATA", "15/03/2024"},
                           {"HORA", "08:00:00"},
                           {"TIPO", "E"}},
                          {{"NUMERO", "2"},
                           {"DATA", "15/03/2024"},
                           {"HORA", "09:00:00"},
                           {"TIPO", "E"}}});
  TfPrincipal& w = Window();
  // Showing the movements page prompts for the password. With no master registered, the empty
  // entry logs in.
  dialogs.passwords.push_back(QString());
  ShowPage(w.tabMov);
  w.dtInicial->SetDate(QDate(2024, 3, 1));
  w.dtFinal->SetDate(QDate(2024, 3, 31));
  dialogs.log.clear();
  dialogs.save_answers.push_back(
      QString::fromStdString(dir.File("no/such/folder/x.csv")));
  dialogs.confirm_answers.push_back(true);
  w.btCSV->click();
  ASSERT_EQ(dialogs.log.size(), 3) << Log().toStdString();
  EXPECT_EQ(dialogs.log[2], "error:File not found");
  // The failure still resets the progress bar and enables the controls of both tables again.
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  EXPECT_FALSE(w.tbMov().ControlsDisabled());
  EXPECT_FALSE(w.tbPessoas().ControlsDisabled());
  // The grid follows the punch table again.
  w.tbMov().First();
  EXPECT_EQ(w.DBGrid2->currentIndex().row(), 0);
  w.tbMov().Last();
  EXPECT_EQ(w.DBGrid2->currentIndex().row(), 1);
}

// ---- The movements grid over a large table ----

TEST_F(AdminWindowTest, MovementsGridWalksTheDateTagFetchingOnlyShownRows) {
  // One punch per day, numbered after its day, so in date order the numbers run 0 to 4999.
  constexpr int kPunches = 5000;
  std::vector<std::map<std::string, std::string>> rows;
  // Stored newest first, so the tag order is the reverse of the file's.
  for (int i = kPunches - 1; i >= 0; --i) {
    const platform::TDateTime day = platform::EncodeDate(2010, 1, 1) + i;
    rows.push_back({{"NUMERO", std::to_string(i)},
                    {"DATA", platform::DateToStr(day)},
                    {"HORA", "08:00:00"},
                    {"TIPO", "E"}});
  }
  AddRecords(app::tiMov, rows);
  TfPrincipal& w = Window();
  dialogs.passwords.push_back(QString());
  ShowPage(w.tabMov);
  app::TDBGrid& grid = *w.DBGrid2;
  app::TDBGridModel& model = grid.Model();
  // The punches on screen, top to bottom, once the grid has settled.
  auto shown = [&] {
    std::vector<std::string> numbers;
    for (int pass = 0; pass < 10; ++pass) {
      QApplication::processEvents();
      numbers.clear();
      for (int row = grid.rowAt(0); row >= 0 && row < model.rowCount(); ++row) {
        if (grid.isRowHidden(row)) continue;
        if (grid.rowViewportPosition(row) >= grid.viewport()->height()) break;
        numbers.push_back(model.index(row, 0).data().toString().toStdString());
      }
      if (std::find(numbers.begin(), numbers.end(), "") == numbers.end()) break;
    }
    return numbers;
  };
  // The row count is the tag's estimate; showing the page went to the
  // last punch by date.
  EXPECT_GE(model.rowCount(), kPunches);
  std::vector<std::string> bottom = shown();
  ASSERT_GE(bottom.size(), 5u);
  // The bottom row on screen and the current row are both the last punch by date, 4999.
  EXPECT_EQ(bottom.back(), std::to_string(kPunches - 1));
  EXPECT_EQ(model.index(grid.currentIndex().row(), 0).data(),
            QString::number(kPunches - 1));
  for (std::size_t i = 1; i < bottom.size(); ++i) {
    // Consecutive rows on screen follow the date order: each number is the one above plus 1.
    EXPECT_EQ(std::stoi(bottom[i]), std::stoi(bottom[i - 1]) + 1);
  }
  // The navigator's first button jumps to the top, where rows 0, 1, 2 and so on show punches 0, 1,
  // 2 in turn.
  w.DBNavigator2->Button(app::nbFirst)->click();
  std::vector<std::string> top = shown();
  ASSERT_GE(top.size(), 5u);
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i], std::to_string(i));
  }
  EXPECT_EQ(w.tbMov().FieldByName("DATA").AsString(), "01/01/2010");
  // Only rows near the shown positions are fetched: at most 400 of the 5000.
  EXPECT_LE(model.FetchedRecords(), 400);
}

}  // namespace
