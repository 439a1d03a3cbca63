// The window as a person uses it, with the mouse and the keyboard: the spin
// arrows beside the punch field, the time masks of the person form, a grid
// cell editor left open when the record is posted, the export dates typed
// and picked from the calendar, Alt chords, the Portuguese texts and the
// links of PONTO.INI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/components/BrixLinkLabel.h"
#include "app/dbctrls/db_edit.h"
#include "app/dbctrls/db_grid.h"
#include "app/dbctrls/db_navigator.h"
#include "app/dbctrls/text_codec.h"
#include "app/window/date_edit.h"
#include "app/window/qt_dialogs.h"
#include "app/window/widgets.h"
#include "db/dataset.h"
#include "tests/app/window_fixture.h"

namespace {

using app::TfPrincipal;

// Adds helpers that act on the window as input devices do: clicks on tabs and buttons, and keys
// sent to whichever widget has the focus. Other helpers read the tables through a second table
// set, to see what was written to the files.
class WindowUseTest : public app_test::WindowTest {
 protected:
  // Queues an empty password for the fake dialogs and then clicks the logoff button, which asks
  // for one. The assertion checks that the window took the empty answer as a login.
  void LogIn() {
    dialogs.passwords.push_back(QString());
    Window().btLogoff->click();
    ASSERT_TRUE(window->LoggedIn());
  }

  // Logs in on the people page and opens the movements page, which asks
  // for the password again.
  void OpenMovementsLoggedIn() {
    ClickTab(QStringLiteral("P&essoas"));
    LogIn();
    // Opening the movements page asks again, so a second answer is queued before the click.
    dialogs.passwords.push_back(QString());
    ClickTab(QStringLiteral("&Movimento"));
    ASSERT_TRUE(window->LoggedIn());
  }

  // Clicks the visible tab with `caption` ("&Movimento").
  void ClickTab(const QString& caption) {
    // Matches the caption including its & mnemonic marker. The click goes to the tab's centre, as
    // a mouse would, instead of setting the current index.
    QTabBar* bar = Window().PageControl1->TabBar();
    for (int i = 0; i < bar->count(); ++i) {
      if (bar->tabText(i) == caption) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        return;
      }
    }
    ADD_FAILURE() << "no tab " << caption.toStdString();
  }

  // Types into the widget that has the focus, as a keyboard does.
  static void Type(const QString& text) {
    // Sends to the current focus widget, so the order of earlier clicks and Tabs decides where the
    // text lands.
    QTest::keyClicks(QApplication::focusWidget(), text);
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, mods);
  }
  static void ClickInto(QWidget* edit) {
    // Clicks 4 px from the left edge at mid-height, so the caret lands near the start of the text.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
  }

  static QToolButton* NavButton(app::TDBNavigator* nav, const char* name) {
    // The navigator's buttons are looked up by object name, such as Edit, Post and Cancel.
    return nav->findChild<QToolButton*>(QString::fromLatin1(name));
  }

  // The people stored, read by another copy of the tables.
  int StoredPeople() {
    // A separate table set opened on the same folder. It counts only records already written to
    // the files, not the window's pending insert.
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    tables.pessoas.Open();
    return tables.pessoas.RecordCount();
  }

  // Whether a cell editor of `grid` is open (it has the focus).
  static bool EditorOpen(QWidget* grid) {
    QWidget* focus = QApplication::focusWidget();
    // An open cell editor is a QLineEdit inside the grid that holds the focus.
    return qobject_cast<QLineEdit*>(focus) != nullptr &&
           grid->isAncestorOf(focus);
  }

  QString Log() const { return dialogs.log.join("|"); }

  static std::string ReadFile(const std::string& path) {
    // Binary mode keeps the \r\n line ends exactly as written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

// Runs `act` on the modal dialog once it is shown and active.
void WhenModalAppears(std::function<void(QWidget*)> act, int tries = 100) {
  // Retries every 20 ms for up to 100 more tries, since the dialog opens inside a blocking call
  // made right after the timer is armed.
  QTimer::singleShot(20, [act, tries] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
      act(modal);
    } else if (tries > 0) {
      WhenModalAppears(act, tries - 1);
    } else {
      ADD_FAILURE() << "no modal dialog appeared";
    }
  });
}

// Clicking the spin arrows changes the card length in edTamanho, but must neither shorten what is
// already typed nor punch it. The new length applies once the field is emptied.
TEST_F(WindowUseTest, CardLengthArrowsNeitherCutTheFieldNorPunch) {
  AddPerson("123456", "ANA");
  TfPrincipal& w = Window();
  QTest::mouseClick(w.UpDown1->UpButton(), Qt::LeftButton);
  QTest::mouseClick(w.UpDown1->UpButton(), Qt::LeftButton);
  ASSERT_EQ(w.edTamanho->text(), "8");
  // Seven digits of an eight-digit card, then the length lowered to 6.
  QTest::keyClicks(w.edCartao, "1234567");
  QTest::mouseClick(w.UpDown1->DownButton(), Qt::LeftButton);
  QTest::mouseClick(w.UpDown1->DownButton(), Qt::LeftButton);
  EXPECT_EQ(w.edTamanho->text(), "6");
  EXPECT_EQ(w.CardLength(), 6);
  // Seven digits stay although the length is now 6, and no punch is made.
  EXPECT_EQ(w.edCartao->text(), "1234567");
  EXPECT_EQ(w.tbMov().RecordCount(), 0);
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  // Once the field is emptied, the new length holds: six digits punch.
  w.edCartao->selectAll();
  QTest::keyClick(w.edCartao, Qt::Key_Delete);
  // With length 6, eight typed digits make one punch of the first six, 123456, which is Ana's
  // number. The two left over stay in the field as the start of the next card.
  QTest::keyClicks(w.edCartao, "12345678");
  EXPECT_EQ(w.tbMov().RecordCount(), 1);
  EXPECT_EQ(w.lblNome->text(), "ANA");
  EXPECT_EQ(w.edCartao->text(), "78");
}

// A partly typed schedule time is refused when the focus leaves the field and again on Gravar. The
// record stays in insert and nothing is written.
TEST_F(WindowUseTest, IncompleteScheduleTimeIsRefusedOnLeavingAndSaving) {
  TfPrincipal& w = Window();
  ClickTab(QStringLiteral("P&essoas"));
  LogIn();
  QTest::mouseClick(w.spIncluir, Qt::LeftButton);
  ASSERT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  Type(QStringLiteral("777"));
  Key(Qt::Key_Tab);
  Type(QStringLiteral("BIA"));
  ClickInto(w.dbEntrada);
  // Ctrl+A selects the whole mask, so the digits overwrite it from the first position.
  Key(Qt::Key_A, Qt::ControlModifier);
  Type(QStringLiteral("0930"));
  // Four digits fill the hours and minutes and leave the seconds blank.
  EXPECT_EQ(w.dbEntrada->displayText(), "09:30:  ");
  dialogs.log.clear();
  Key(Qt::Key_Tab);
  ASSERT_EQ(dialogs.log.size(), 1) << Log().toStdString();
  // The message quotes the value with its blanks shown as underscores.
  EXPECT_TRUE(dialogs.log[0].startsWith("error:VALOR INCOMPLETO: \"09:30:__\""))
      << Log().toStdString();
  // The field keeps 08:00:00, so the refused text never reaches the record.
  EXPECT_EQ(w.tbPessoas().FieldByName("ENTRADA").AsString(), "08:00:00");

  dialogs.log.clear();
  QTest::mouseClick(w.btGravar, Qt::LeftButton);
  EXPECT_TRUE(Log().startsWith("error:VALOR INCOMPLETO"))
      << Log().toStdString();
  // A refused save keeps the form page and the insert state, so the typed data is not lost.
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  EXPECT_EQ(w.tbPessoas().State(), db::dsInsert);
  EXPECT_EQ(StoredPeople(), 0);

  // Completed, it is stored.
  ClickInto(w.dbEntrada);
  Key(Qt::Key_A, Qt::ControlModifier);
  Type(QStringLiteral("093000"));
  dialogs.log.clear();
  QTest::mouseClick(w.btGravar, Qt::LeftButton);
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  // A stored person returns the window to the list page.
  EXPECT_EQ(w.PageControl1->ActivePage(), w.tabFunc);
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "NOME", "ENTRADA"}),
            std::vector<std::string>{"000777 BIA 09:30:00"});
}

TEST_F(WindowUseTest, CellEditorOpenAtPostIsStoredAndIncompleteTimeRefused) {
  // TIPO starts empty, so the typed E is the only change checked.
  AddRecord(app::tiMov, {{"NUMERO", "000111"},
                         {"DATA", "15/03/2024"},
                         {"HORA", "08:00:00"},
                         {"TIPO", ""}});
  TfPrincipal& w = Window();
  OpenMovementsLoggedIn();
  app::TDBGrid* grid = w.DBGrid2;
  // Edit on the navigator puts the table in edit state before a cell is typed into.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Edit"), Qt::LeftButton);
  ASSERT_EQ(w.tbMov().State(), db::dsEdit);
  // A click on the TIPO cell, "E" typed: the cell editor is open.
  const QRect cell = grid->visualRect(grid->model()->index(0, 3));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  // Typing a letter on the selected cell opens its editor holding that letter.
  QTest::keyClicks(grid, "E");
  ASSERT_TRUE(EditorOpen(grid));
  // A capturing lambda can't be a QtMessageHandler, so the list is static. It is cleared because
  // it outlives each run.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                const QString& text) { warnings << text; });
  // Posting with the editor open must commit the editor's text first. Qt logs a closeEditor
  // warning when a view is asked to close an editor it no longer holds, and none may appear.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Post"), Qt::LeftButton);
  // Lets queued events from closing the editor run before the previous handler is restored.
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter("closeEditor").isEmpty())
      << warnings.join("|").toStdString();
  EXPECT_EQ(w.tbMov().State(), db::dsBrowse);
  EXPECT_EQ(Rows(w.tbMov(), {"NUMERO", "HORA", "TIPO"}),
            std::vector<std::string>{"000111 08:00:00 E"});
  EXPECT_FALSE(Log().contains("error")) << Log().toStdString();

  // An incomplete time in the HORA editor: the post is refused.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Edit"), Qt::LeftButton);
  const QRect hora = grid->visualRect(grid->model()->index(0, 2));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, hora.center());
  // F2 opens the editor on the current cell without typing into it.
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(EditorOpen(grid));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "0930");
  dialogs.log.clear();
  // The four digits leave HORA's seconds blank, so the post is refused and the table stays in
  // edit.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Post"), Qt::LeftButton);
  EXPECT_TRUE(Log().startsWith("error:VALOR INCOMPLETO"))
      << Log().toStdString();
  EXPECT_EQ(w.tbMov().State(), db::dsEdit);
  // Cancel restores the stored 08:00:00.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Cancel"), Qt::LeftButton);
  EXPECT_EQ(Rows(w.tbMov(), {"HORA"}), std::vector<std::string>{"08:00:00"});

  // Leaving the page keeps what an open editor holds.
  QTest::mouseClick(NavButton(w.DBNavigator2, "Edit"), Qt::LeftButton);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::keyClicks(grid, "S");
  ASSERT_TRUE(EditorOpen(grid));
  // Switching page with the editor still open must write its S into the record.
  ClickTab(QStringLiteral("&Ponto"));
  EXPECT_EQ(w.tbMov().FieldByName("TIPO").AsString(), "S");
}

TEST_F(WindowUseTest, TypedExportDatesStayAndTheCalendarOpensToday) {
  TfPrincipal& w = Window();
  dialogs.passwords.push_back(std::nullopt);  // exports need no login
  ClickTab(QStringLiteral("&Movimento"));
  struct Case {
    const char* typed;
    const char* shown;
    QDate date;
  };
  // Digits alone fill the DD/MM/AAAA mask, and typed slashes fall on the mask's own. 31/02/2026 is
  // kept as typed, but Date() gives a null QDate.
  const Case cases[] = {{"01032026", "01/03/2026", QDate(2026, 3, 1)},
                        {"01/03/2026", "01/03/2026", QDate(2026, 3, 1)},
                        {"31022026", "31/02/2026", QDate()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Clearing first makes each case start from an empty edit.
    w.dtInicial->clear();
    // A click in the middle of the empty edit: typing starts at the day.
    QTest::mouseClick(w.dtInicial, Qt::LeftButton, {},
                      QPoint(w.dtInicial->width() / 2, 5));
    Type(QString::fromLatin1(c.typed));
    Key(Qt::Key_Tab);  // the focus leaves
    EXPECT_NE(QApplication::focusWidget(), w.dtInicial);
    EXPECT_EQ(w.dtInicial->text(), c.shown);
    // An impossible day keeps its text on screen yet yields an invalid date, which the export
    // refuses below.
    EXPECT_EQ(w.dtInicial->Date(), c.date);
  }
  // Not a real date: the export says so and asks for no file.
  dialogs.log.clear();
  // The last case left 31/02/2026 in dtInicial, so Gerar reports the invalid date instead of
  // asking for a file.
  QTest::mouseClick(w.btGerar, Qt::LeftButton);
  EXPECT_EQ(Log(),
            "message:DATA INVÁLIDA: \"31/02/2026\". Digite dia, mês e "
            "ano (DD/MM/AAAA) ou deixe a data vazia.");

  // The calendar of an empty edit opens at today (the clock's 15/03/2024);
  // Enter on a day puts it into the edit.
  ASSERT_TRUE(w.dtFinal->IsEmpty());
  QTest::mouseClick(w.dtFinal->CalendarButton(), Qt::LeftButton);
  ASSERT_TRUE(w.dtFinal->Popup()->isVisible());
  QCalendarWidget* calendar = w.dtFinal->Calendar();
  // Today here is the fixed clock set in SetUp.
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 15));
  EXPECT_EQ(calendar->monthShown(), 3);
  EXPECT_EQ(calendar->yearShown(), 2024);
  calendar->setSelectedDate(QDate(2024, 3, 20));
  // Return is sent to the calendar's inner view, found by Qt's internal object name, because that
  // view receives keys in the popup.
  QTest::keyClick(
      calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")),
      Qt::Key_Return);
  EXPECT_FALSE(w.dtFinal->Popup()->isVisible());
  EXPECT_EQ(w.dtFinal->text(), "20/03/2024");
  // A date in the edit: the calendar opens there.
  QTest::mouseClick(w.dtFinal->CalendarButton(), Qt::LeftButton);
  // Reopening selects the edit's date instead of today.
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 20));
  w.dtFinal->Popup()->hide();
}

// With both export dates empty, only the punch without a DATA is exported and the dated one is
// left out.
TEST_F(WindowUseTest, BothDatesEmptyExportOnlyPunchesWithoutDate) {
  AddRecords(app::tiMov,
             {{{"NUMERO", "000111"}, {"HORA", "08:00:00"}, {"TIPO", "E"}},
              {{"NUMERO", "000222"},
               {"DATA", "15/03/2024"},
               {"HORA", "09:00:00"},
               {"TIPO", "S"}}});
  TfPrincipal& w = Window();
  const std::string path = dir.File("Moviment.txt");
  // The fake answers the save dialog with this path and the confirmation with yes.
  dialogs.save_answers.push_back(QString::fromStdString(path));
  dialogs.confirm_answers.push_back(true);
  QTest::mouseClick(w.btGerar, Qt::LeftButton);
  // The exact bytes of the one exported line, ending in CR LF.
  EXPECT_EQ(ReadFile(path), "000000000000111301299080000100500\r\n");
  EXPECT_TRUE(Log().endsWith("message:1 MOVIMENTOS GERADOS !"))
      << Log().toStdString();
}

// Alt with a letter must neither type the letter into the card or search edits nor trigger the
// panel's buttons on the pessoas page before login.
TEST_F(WindowUseTest, AltChordsTypeNothingAndMnemonicsStillWork) {
  TfPrincipal& w = Window();
  QTest::keyClicks(w.edCartao, "12");
  // Sent straight to the card edit as character clicks with Alt held.
  for (char c : {'i', 'a', 's', 'c'})
    QTest::keyClick(w.edCartao, c, Qt::AltModifier);
  EXPECT_EQ(w.edCartao->text(), "12");
  ClickTab(QStringLiteral("P&essoas"));
  ASSERT_FALSE(w.LoggedIn());  // no mnemonic of the panel is active
  ClickInto(w.edBuscar);
  for (char c : {'i', 'a', 's', 'c'})
    Key(Qt::Key(c - 'a' + Qt::Key_A), Qt::AltModifier);
  // Sent again as characters to the search edit.
  for (char c : {'i', 'a', 's', 'c'})
    QTest::keyClick(w.edBuscar, c, Qt::AltModifier);
  EXPECT_EQ(w.edBuscar->text(), "");
  // Logged in, Alt+I is the mnemonic of "&Incluir".
  LogIn();
  ClickInto(w.edBuscar);
  Key(Qt::Key_I, Qt::AltModifier);
  // A mnemonic clicks its button as a short animation.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w.PageControl1->ActivePage() == w.tabCadastro; }, 2000));
  EXPECT_EQ(w.tbPessoas().State(), db::dsInsert);
}

TEST_F(WindowUseTest, QtTextsAndTitlesArePortuguese) {
  app::TQtDialogs real;
  QString title;
  QStringList buttons;
  // The title and visible buttons are captured before the dialog is rejected, so SaveFileName
  // returns no name.
  WhenModalAppears([&](QWidget* modal) {
    title = modal->windowTitle();
    for (QPushButton* b : modal->findChildren<QPushButton*>()) {
      if (b->isVisible()) buttons << b->text();
    }
    static_cast<QDialog*>(modal)->reject();
  });
  EXPECT_FALSE(real.SaveFileName(nullptr, QStringLiteral("Moviment"),
                                 QStringLiteral("Texto (*.txt)")));
  EXPECT_EQ(title, QString::fromUtf8("Salvar como"));
  // Either button text passes, with or without the & mnemonic marker.
  EXPECT_TRUE(buttons.contains(QStringLiteral("&Salvar")) ||
              buttons.contains(QStringLiteral("Salvar")))
      << buttons.join("|").toStdString();
  EXPECT_TRUE(buttons.contains(QStringLiteral("Cancelar")))
      << buttons.join("|").toStdString();

  WhenModalAppears([&](QWidget* modal) {
    title = modal->windowTitle();
    static_cast<QDialog*>(modal)->accept();
  });
  // Message blocks until the timer's callback accepts the box.
  real.Message(nullptr, QStringLiteral("PESSOA NÃO CADASTRADA!"));
  EXPECT_EQ(title, QString::fromUtf8("Marcação de Ponto"));

  // Month names of the calendar; the password form shows "*".
  TfPrincipal& w = Window();
  // The calendar's locale gives Portuguese month names.
  EXPECT_EQ(w.dtInicial->Calendar()->locale().monthName(3),
            QString::fromUtf8("março"));
  ClickTab(QStringLiteral("P&essoas"));
  LogIn();
  // spSenha opens the password form.
  QTest::mouseClick(w.spSenha, Qt::LeftButton);
  QTest::keyClicks(w.edPsw1, "abc");
  EXPECT_EQ(w.edPsw1->displayText(), "***");
  EXPECT_EQ(w.edPsw2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w.edPsw2->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                         nullptr, w.edPsw2),
            '*');
}

// Escape on the save question must answer Cancel, and Cancelar must be the default button.
TEST_F(WindowUseTest, CloseQuestionOffersSimNaoCancelarAndEscapeStays) {
  app::TQtDialogs real;
  QStringList buttons;
  QString shown;
  WhenModalAppears([&](QWidget* modal) {
    for (QPushButton* b : modal->findChildren<QPushButton*>()) {
      if (b->isVisible()) buttons << b->text();
      if (b->isDefault()) shown = b->text();
    }
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_EQ(real.AskSave(nullptr, QStringLiteral("Gravar antes de sair?")),
            app::saCancel);
  // Sorted, so the comparison does not depend on the order in which the buttons are laid out.
  buttons.sort();
  EXPECT_EQ(buttons,
            (QStringList{QString::fromUtf8("&Não"), QStringLiteral("&Sim"),
                         QStringLiteral("Cancelar")}));
  EXPECT_EQ(shown, QStringLiteral("Cancelar"));
}

// The title width is measured in the bold application font, and the message box must be at least
// 120 px wider than that.
TEST_F(WindowUseTest, ShortMessagesKeepTheirTitleWhole) {
  app::TQtDialogs real;
  QFont bold = QApplication::font();
  bold.setBold(true);
  const int title =
      QFontMetrics(bold).horizontalAdvance(app::ApplicationTitle());
  int width = 0;
  WhenModalAppears([&](QWidget* modal) {
    width = modal->width();
    static_cast<QDialog*>(modal)->accept();
  });
  real.Message(nullptr, QStringLiteral("OK"));
  EXPECT_GE(width, title + 120);
}

// PONTO.INI's links section sets the shop and site labels. A label is hidden when its key is
// missing, empty or not accepted, and clicking a visible one sends an open request to the dialogs.
TEST_F(WindowUseTest, LinksComeFromPontoIniAndHideWhenNotConfigured) {
  struct Case {
    const char* ini;
    const char* shop;  // nullptr: hidden
    const char* site;
  };
  // Section and key names match in any case, and the shop host's capitals come out lowercase. A
  // bare mail address opens with mailto:, while values that are neither web nor mail addresses
  // hide both labels.
  const Case cases[] = {
      {"", nullptr, nullptr},
      {"[LINKS]\nLOJA=https://Loja.Exemplo.com.br/leitores\nSITE=\n",
       "https://loja.exemplo.com.br/leitores", nullptr},
      {"[links]\nsite=vendas@exemplo.com.br\n", nullptr,
       "vendas@exemplo.com.br"},
      {"[LINKS]\nLOJA=file:///etc/passwd\nSITE=/usr/bin/xterm\n", nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // The window reads PONTO.INI when it is created, so each case starts a new window.
    window.reset();
    dialogs.log.clear();
    std::filesystem::remove(dir.File("PONTO.INI"));
    // The empty case leaves no file at all.
    if (*c.ini != '\0') std::ofstream(dir.File("PONTO.INI")) << c.ini;
    TfPrincipal& w = Window();
    EXPECT_EQ(w.BrixLinkLabel2->isVisible(), c.shop != nullptr);
    EXPECT_EQ(w.Label15->isVisible(), c.shop != nullptr);
    EXPECT_EQ(w.BrixLinkLabel1->isVisible(), c.site != nullptr);
    if (c.shop != nullptr) {
      EXPECT_EQ(w.BrixLinkLabel2->text(), c.shop);
      QTest::mouseClick(w.BrixLinkLabel2, Qt::LeftButton);
      // The log entry for the link request is compared whole.
      EXPECT_EQ(Log(), QStringLiteral("open:open:") + c.shop);
    }
    if (c.site != nullptr) {
      QTest::mouseClick(w.BrixLinkLabel1, Qt::LeftButton);
      EXPECT_EQ(Log(), QStringLiteral("open:open:mailto:") + c.site);
    }
  }
}

// Every text a person sees on the window's active page fits its room in
// its font: labels, edits, buttons, group titles, grid titles and cells;
// and nothing stands past the window's edge.
void ExpectTextsFit(TfPrincipal& w, const char* page) {
  SCOPED_TRACE(page);
  const QRect window_rect = w.rect();
  // Uses isVisibleTo the window, so widgets on hidden pages are skipped even though the window
  // itself is shown.
  auto visible = [&w](QWidget* widget) { return widget->isVisibleTo(&w); };
  auto inside_window = [&](QWidget* widget) {
    // Each widget's rectangle is mapped into window coordinates and must lie wholly inside the
    // window.
    const QRect at(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(window_rect.contains(at))
        << widget->metaObject()->className() << " "
        << widget->objectName().toStdString() << " at " << at.x() << ","
        << at.y() << " " << at.width() << "x" << at.height();
  };
  // Counts the measurements made, so a page where nothing was measured fails at the end.
  int checked = 0;
  // No two captions of one parent cover each other.
  const QList<QLabel*> labels = w.findChildren<QLabel*>();
  for (QLabel* a : labels) {
    for (QLabel* b : labels) {
      // a < b compares pointers, so each pair is checked once.
      if (a < b && visible(a) && visible(b) && a->parent() == b->parent() &&
          !a->text().isEmpty() && !b->text().isEmpty()) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->text().toStdString() << " / " << b->text().toStdString();
      }
    }
  }
  for (QLabel* label : labels) {
    if (!visible(label) || label->text().isEmpty()) continue;
    const int margin = label->margin();
    // The room is the contents rectangle less the label's margin on each side.
    const QRect room =
        label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics(label->font());
    // A label that wraps may take more lines, all inside its room.
    const QRect needed =
        label->wordWrap()
            ? metrics.boundingRect(QRect(0, 0, room.width(), 1000),
                                   Qt::TextWordWrap, label->text())
            : QRect(0, 0, metrics.horizontalAdvance(label->text()),
                    metrics.height());
    EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
    EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
    inside_window(label);
    ++checked;
  }
  for (QLineEdit* edit : w.findChildren<QLineEdit*>()) {
    // Edits inside item views are cell editors, sized by the grid, so they are skipped here.
    if (!visible(edit) || qobject_cast<QAbstractItemView*>(edit->parent())) {
      continue;
    }
    const QMargins text = edit->textMargins();
    // 8 px of slack are required beyond the text and its margins.
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->displayText()) + 8,
              edit->width() - text.left() - text.right())
        << edit->objectName().toStdString() << " "
        << edit->displayText().toStdString();
    inside_window(edit);
  }
  for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
    if (!visible(button)) continue;
    if (!button->text().isEmpty()) {
      // A button is wide enough when its size hint fits its width.
      EXPECT_LE(button->sizeHint().width(), button->width())
          << button->text().toStdString();
      ++checked;
    }
    // Buttons parented to an item view are left out of the window-edge check.
    if (!qobject_cast<QAbstractItemView*>(button->parentWidget())) {
      inside_window(button);
    }
  }
  for (QGroupBox* group : w.findChildren<QGroupBox*>()) {
    if (!visible(group) || group->title().isEmpty()) continue;
    // 16 px beyond the title's width are required.
    EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16,
              group->width())
        << group->title().toStdString();
    inside_window(group);
  }
  for (app::TDBGrid* grid : w.findChildren<app::TDBGrid*>()) {
    if (!visible(grid)) continue;
    QAbstractItemModel* model = grid->model();
    ASSERT_NE(model, nullptr);
    const QFontMetrics metrics(grid->font());
    for (int column = 0; column < model->columnCount(); ++column) {
      const QString title =
          model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
      // Titles and cells are measured with the grid's own rules, TitleWidthFor and ColumnWidthFor,
      // so the check follows how the grid sizes its columns.
      EXPECT_LE(grid->TitleWidthFor(title), grid->columnWidth(column))
          << title.toStdString();
      for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, column).data().toString();
        EXPECT_LE(grid->ColumnWidthFor(metrics.horizontalAdvance(text)),
                  grid->columnWidth(column))
            << title.toStdString() << " " << text.toStdString();
        ++checked;
      }
    }
  }
  EXPECT_GE(checked, 5);
}

// Seeds long accented names and long links, then visits every page at the window's fixed 370×360
// size and checks that every text fits.
TEST_F(WindowUseTest, EveryPageIsReadableAtTheDesignedSize) {
  // Long link values make the label texts a real test of the room.
  std::ofstream(dir.File("PONTO.INI"))
      << "[LINKS]\nLOJA=https://www.exemplo.com.br/leitores\n"
         "SITE=https://www.loja-de-leitores-de-codigo-de-barras.com.br/"
         "ponto-eletronico\n";
  AddRecords(app::tiPessoas, {{{"NUMERO", "000123"},
                               {"NOME", "MARIA DA CONCEI\xC7\xC3O SILVA"},
                               {"CARGO", "CAIXA"},
                               {"OBS", "TURNO DA MANH\xC3"}},
                              {{"NUMERO", "000456"}, {"NOME", "JO\xC3O"}}});
  AddRecords(app::tiMov, {{{"NUMERO", "000456"},
                           {"DATA", "28/02/2026"},
                           {"HORA", "17:31:02"},
                           {"TIPO", "S"}},
                          {{"NUMERO", "000123"},
                           {"DATA", "02/03/2026"},
                           {"HORA", "07:58:12"},
                           {"TIPO", "E"}}});
  TfPrincipal& w = Window();
  EXPECT_EQ(w.size(), QSize(370, 360));
  const QRect screen = w.screen()->availableGeometry();
  // The window must be centred on the screen's available area to within one pixel.
  EXPECT_LE((w.geometry().center() - screen.center()).manhattanLength(), 1)
      << w.geometry().x() << "," << w.geometry().y();
  ASSERT_EQ(w.lblNome->text(), QString::fromUtf8("MARIA DA CONCEIÇÃO SILVA"));
  EXPECT_EQ(w.BrixLinkLabel1->toolTip(), w.BrixLinkLabel1->URL());
  ExpectTextsFit(w, "ponto");

  ClickTab(QStringLiteral("P&essoas"));
  // The logoff button shows an icon and no text.
  EXPECT_TRUE(w.btLogoff->text().isEmpty());
  EXPECT_FALSE(w.btLogoff->icon().isNull());
  LogIn();
  ExpectTextsFit(w, "pessoas");
  QTest::mouseClick(w.spAlterar, Qt::LeftButton);
  ASSERT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
  ExpectTextsFit(w, "pessoa");
  QTest::mouseClick(w.btCancelar, Qt::LeftButton);
  QTest::mouseClick(w.spSenha, Qt::LeftButton);
  ExpectTextsFit(w, "senha");
  QTest::mouseClick(w.btCancelar2, Qt::LeftButton);
  QTest::mouseClick(w.btConfig, Qt::LeftButton);
  ASSERT_EQ(w.PageControl1->ActivePage(), w.tabConf);
  ExpectTextsFit(w, "config");
  // The twelve window bounds stand apart, in their order along the line.
  QLabel* line[12] = {w.lblLimite[0], w.lblEntrada,  w.lblLimite[1],
                      w.lblLimite[2], w.lblS_almoco, w.lblLimite[3],
                      w.lblLimite[4], w.lblE_almoco, w.lblLimite[5],
                      w.lblLimite[6], w.lblSaida,    w.lblLimite[7]};
  // Starts far to the left, so the first label always passes.
  int previous_end = -1000;
  for (QLabel* label : line) {
    const int advance = label->fontMetrics().horizontalAdvance(label->text());
    // Each label's text is centred in its box: start = x + (width − advance) / 2. For example, x
    // 100, width 40 and advance 20 give 110. The next label must start at least 3 px after this
    // one ends.
    const int start = label->x() + (label->width() - advance) / 2;
    EXPECT_GE(start - previous_end, 3) << label->text().toStdString();
    previous_end = start + advance;
  }
  QTest::mouseClick(w.btCancel, Qt::LeftButton);

  // Movimento asks for the password again, so an answer is queued.
  dialogs.passwords.push_back(QString());
  ClickTab(QStringLiteral("&Movimento"));
  ExpectTextsFit(w, "movimento");
  EXPECT_TRUE(dialogs.log.filter("error").isEmpty()) << Log().toStdString();
}

// Each impossible six-digit time in Saída is refused, both on leaving and on saving, with a
// message naming the field, and SAIDA keeps 18:00:00.
TEST_F(WindowUseTest, ImpossibleScheduleTimesAreRefusedNamingTheField) {
  TfPrincipal& w = Window();
  ClickTab(QStringLiteral("P&essoas"));
  LogIn();
  QTest::mouseClick(w.spIncluir, Qt::LeftButton);
  Type(QStringLiteral("777"));
  Key(Qt::Key_Tab);
  Type(QStringLiteral("BIA"));
  // The cases are all nines, hour 25, minute 60 and second 60.
  for (const char* typed : {"999999", "250000", "126000", "120060"}) {
    SCOPED_TRACE(typed);
    ClickInto(w.dbSaida);
    Key(Qt::Key_A, Qt::ControlModifier);
    Type(QString::fromLatin1(typed));
    dialogs.log.clear();
    Key(Qt::Key_Tab);
    ASSERT_EQ(dialogs.log.size(), 1) << Log().toStdString();
    EXPECT_TRUE(dialogs.log[0].startsWith(
        QStringLiteral("error:HORÁRIO INVÁLIDO em \"Saída\"")))
        << Log().toStdString();
    EXPECT_EQ(w.tbPessoas().FieldByName("SAIDA").AsString(), "18:00:00");
    dialogs.log.clear();
    QTest::mouseClick(w.btGravar, Qt::LeftButton);
    EXPECT_TRUE(Log().startsWith(QStringLiteral("error:HORÁRIO INVÁLIDO")))
        << Log().toStdString();
    EXPECT_EQ(w.PageControl1->ActivePage(), w.tabCadastro);
    EXPECT_EQ(StoredPeople(), 0);
  }
  // The first and the last second of the day are times.
  ClickInto(w.dbSaida);
  Key(Qt::Key_A, Qt::ControlModifier);
  // 23:59:59 and 00:00:00 bound the valid range, and both are accepted.
  Type(QStringLiteral("235959"));
  ClickInto(w.dbEntrada);
  Key(Qt::Key_A, Qt::ControlModifier);
  Type(QStringLiteral("000000"));
  dialogs.log.clear();
  QTest::mouseClick(w.btGravar, Qt::LeftButton);
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "ENTRADA", "SAIDA"}),
            std::vector<std::string>{"000777 00:00:00 23:59:59"});
}

// Leaving the person form by another tab drops the unsaved insert or edit. A later punch, which
// posts the movements table, must not store it.
TEST_F(WindowUseTest, PersonFormLeftByATabIsDroppedAndNoPunchStoresIt) {
  AddPerson("000123", "ANA");
  TfPrincipal& w = Window();
  ClickTab(QStringLiteral("P&essoas"));
  LogIn();
  QTest::mouseClick(w.spIncluir, Qt::LeftButton);
  Type(QStringLiteral("777"));
  Key(Qt::Key_Tab);
  Type(QStringLiteral("Teste"));
  // The tab click cancels the insert, so the state returns to browse.
  ClickTab(QStringLiteral("&Ponto"));
  EXPECT_EQ(w.tbPessoas().State(), db::dsBrowse);
  QTest::keyClicks(w.edCartao, "000123");
  EXPECT_EQ(w.tbMov().RecordCount(), 1);
  // Still one person: the 777 typed before leaving was not written.
  EXPECT_EQ(StoredPeople(), 1);

  // Alterar, a name typed, another page: the person is as before.
  ClickTab(QStringLiteral("P&essoas"));
  QTest::mouseClick(w.spAlterar, Qt::LeftButton);
  ASSERT_EQ(w.tbPessoas().State(), db::dsEdit);
  ClickInto(w.dbNome);
  Key(Qt::Key_End);
  Type(QStringLiteral("XYZ"));
  ClickTab(QStringLiteral("&Ponto"));
  QTest::keyClicks(w.edCartao, "000123");
  EXPECT_EQ(w.tbMov().RecordCount(), 2);
  EXPECT_EQ(Rows(w.tbPessoas(), {"NUMERO", "NOME"}),
            std::vector<std::string>{"000123 ANA"});
  EXPECT_FALSE(Log().contains("error")) << Log().toStdString();
}

// The close question is asked once. Cancel keeps the window and the form, Não closes without
// storing, and Sim stores and then closes.
TEST_F(WindowUseTest, ClosingWithAnUnsavedFormAsksSimNaoCancelar) {
  struct Case {
    app::TSaveAnswer answer;
    bool closed;
    int stored;
  };
  for (const Case& c :
       {Case{app::saCancel, false, 0}, Case{app::saDiscard, true, 0},
        Case{app::saSave, true, 1}}) {
    SCOPED_TRACE(c.answer);
    window.reset();
    TfPrincipal& w = Window();
    ClickTab(QStringLiteral("P&essoas"));
    LogIn();
    QTest::mouseClick(w.spIncluir, Qt::LeftButton);
    Type(QStringLiteral("777"));
    Key(Qt::Key_Tab);
    Type(QStringLiteral("Teste"));
    dialogs.log.clear();
    // One queued answer per run.
    dialogs.save_questions = {c.answer};
    // close() returns false when the window ignores the close event.
    EXPECT_EQ(w.close(), c.closed);
    EXPECT_EQ(dialogs.log.size(), 1) << Log().toStdString();
    EXPECT_TRUE(Log().startsWith("ask:")) << Log().toStdString();
    EXPECT_EQ(StoredPeople(), c.stored);
    if (!c.closed) {
      EXPECT_EQ(w.tbPessoas().State(), db::dsInsert);
      EXPECT_EQ(w.dbNome->text(), "Teste");
      // Cancels the kept insert so the next run starts clean.
      QTest::mouseClick(w.btCancelar, Qt::LeftButton);
    }
  }
  app::TTableSet tables;
  tables.SetFilePath(Folder());
  tables.pessoas.Open();
  // Only the Sim run stored the person, so there is exactly one row.
  EXPECT_EQ(Rows(tables.pessoas, {"NUMERO", "NOME"}),
            std::vector<std::string>{"000777 Teste"});
  tables.pessoas.Close();
  // Nothing unsaved: no question.
  window.reset();
  dialogs.log.clear();
  // Without a pending form the window closes without asking.
  EXPECT_TRUE(Window().close());
  EXPECT_TRUE(dialogs.log.isEmpty()) << Log().toStdString();
}

// Punches 000001 … `count` of 15/03/2024 at 08:00:00 with no type.
std::vector<std::map<std::string, std::string>> Punches(int count) {
  std::vector<std::map<std::string, std::string>> rows;
  for (int i = 1; i <= count; ++i) {
    char numero[16];
    // Six-digit zero-padded numbers, so 1 gives 000001.
    std::snprintf(numero, sizeof numero, "%06d", i);
    rows.push_back({{"NUMERO", numero},
                    {"DATA", "15/03/2024"},
                    {"HORA", "08:00:00"},
                    {"TIPO", ""}});
  }
  return rows;
}

TEST_F(WindowUseTest, EveryWayOutOfACellStoresItAndEscapeCancels) {
  AddRecords(app::tiMov, Punches(3));
  TfPrincipal& w = Window();
  OpenMovementsLoggedIn();
  app::TDBGrid* grid = w.DBGrid2;
  QToolButton* post = NavButton(w.DBNavigator2, "Post");
  QToolButton* cancel = NavButton(w.DBNavigator2, "Cancel");
  // Opens the TIPO editor on a row by clicking and typing, and checks that Post and Cancel are
  // enabled while it is open.
  const auto type_into = [&](int row, const char* text) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClicks(grid, text);
    ASSERT_TRUE(EditorOpen(grid));
    EXPECT_TRUE(post->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
  };
  // What the file holds, read by another copy of the tables.
  const auto stored = [this] {
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    tables.mov.Open();
    return Rows(tables.mov, {"NUMERO", "TIPO"});
  };
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                const QString& text) { warnings << text; });

  type_into(1, "E");
  // Return ends the edit and stores the row, and the current row stays 1.
  Key(Qt::Key_Return);
  QApplication::processEvents();  // the editor ends Enter's edit queued
  EXPECT_FALSE(EditorOpen(grid));
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(w.tbMov().FieldByName("NUMERO").AsString(), "000002");
  // Only row 1 changed in the file.
  EXPECT_EQ(stored(),
            (std::vector<std::string>{"000001 ", "000002 E", "000003 "}));
  type_into(2, "S");
  // Tab ends the edit, and the current row stays 2.
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_EQ(stored()[2], "000003 S");
  type_into(0, "S");
  // Post on the navigator with the editor still open stores it.
  QTest::mouseClick(post, Qt::LeftButton);
  EXPECT_EQ(stored()[0], "000001 S");
  // Escape drops what was typed.
  type_into(1, "S");
  // Escape closes the editor and cancels the table edit, so the stored E remains.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(EditorOpen(grid));
  EXPECT_EQ(w.tbMov().State(), db::dsBrowse);
  EXPECT_EQ(stored()[1], "000002 E");
  // Another page stores it.
  type_into(1, "S");
  ClickTab(QStringLiteral("&Ponto"));
  EXPECT_EQ(stored()[1], "000002 S");
  // The previous handler is restored before the warnings are checked.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter("closeEditor").isEmpty())
      << warnings.join("|").toStdString();
  EXPECT_FALSE(Log().contains("error")) << Log().toStdString();
}

// With 320 punches the grid shows the last ones. A double-click near the bottom must open the HORA
// editor on that same row without the rows moving, and the new time must reach only that punch.
TEST_F(WindowUseTest, DoubleClickEditsThePunchUnderThePointer) {
  AddRecords(app::tiMov, Punches(320));
  TfPrincipal& w = Window();
  OpenMovementsLoggedIn();
  app::TDBGrid* grid = w.DBGrid2;
  QTest::qWait(100);  // painted, and the rows without a record hidden
  // After opening, the table stands on the last record.
  ASSERT_EQ(w.tbMov().FieldByName("NUMERO").AsString(), "000320");
  // A row a few rows above the last one shown, its HORA cell.
  const QPoint point(grid->columnViewportPosition(2) + 10,
                     grid->viewport()->height() - 5 * grid->rowHeight(0));
  const int row = grid->rowAt(point.y());
  ASSERT_GE(row, 0);
  const QString numero = grid->model()->index(row, 0).data().toString();
  // Through the window, as the system delivers a double-click: press,
  // release, press (made a double-click), release.
  QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {},
                     grid->viewport()->mapTo(&w, point));
  ASSERT_TRUE(EditorOpen(grid));
  EXPECT_EQ(grid->rowAt(point.y()), row);  // the rows stood still
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  editor->selectAll();
  // 23:59:59 appears in no seeded punch, so it marks the changed one.
  QTest::keyClicks(editor, "235959");
  Key(Qt::Key_Return);
  QApplication::processEvents();
  app::TTableSet tables;
  tables.SetFilePath(Folder());
  tables.mov.Open();
  std::vector<std::string> changed;
  // Collects every stored row holding the new time. There must be exactly one, with the clicked
  // row's number.
  for (const std::string& punch : Rows(tables.mov, {"NUMERO", "HORA"})) {
    if (punch.find("23:59:59") != std::string::npos) changed.push_back(punch);
  }
  EXPECT_EQ(changed,
            std::vector<std::string>{numero.toStdString() + " 23:59:59"});
}

// A long name in the last-punch box wraps onto lines in a smaller font, never below 11 px, and
// stays inside the group. A short name goes back to one line at 15 px.
TEST_F(WindowUseTest, LongNameIsShownWholeInTheLastPunch) {
  // 38 and 50 characters.
  const char* names[] = {"MARIA CONCEI\xC7\xC3O SOUZA DOS SANTOS PEREIRA",
                         "ANA MARIA DE JESUS CONCEI\xC7\xC3O SOUZA DOS SANTOS"
                         " LIMA"};
  AddRecords(app::tiPessoas, {{{"NUMERO", "000001"}, {"NOME", names[0]}},
                              {{"NUMERO", "000002"}, {"NOME", names[1]}}});
  TfPrincipal& w = Window();
  const auto expect_whole = [&](const char* name) {
    // FromAnsi converts the seeded ANSI bytes for the comparison.
    EXPECT_EQ(w.lblNome->text(), app::FromAnsi(name));
    EXPECT_GE(w.lblNome->font().pixelSize(), 11);
    // The label's bottom must lie within the group's height.
    EXPECT_LE(w.lblNome->geometry().bottom(), w.grpUltimo->height());
    ExpectTextsFit(w, "ponto");  // whole, on its lines
  };
  QTest::keyClicks(w.edCartao, "000002");
  expect_whole(names[1]);
  QTest::keyClicks(w.edCartao, "000001");
  expect_whole(names[0]);
  // A shorter name afterwards is on one line again, in the largest font.
  SetField(w.tbPessoas(), "NOME", "ANA");
  QTest::keyClicks(w.edCartao, "000001");
  EXPECT_EQ(w.lblNome->text(), "ANA");
  EXPECT_FALSE(w.lblNome->wordWrap());
  EXPECT_EQ(w.lblNome->font().pixelSize(), 15);
}

// Uses the real dialogs. A card with an unknown number opens a message, and keys typed while it is
// open, ended by Enter, must close it and punch that next card.
TEST_F(WindowUseTest, CardPassedWhileAMessageIsOpenIsPunchedWhenItCloses) {
  AddPerson("000123", "ANA");
  app::TQtDialogs real;
  TfPrincipal w(real, clock, {Folder(), Folder()});
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QString shown;
  WhenModalAppears([&](QWidget* modal) {
    shown =
        modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    // The next card, ended by Enter as the reader ends it.
    QTest::keyClicks(modal, "000123");
    // Return closes the message box, and the digits typed into it are expected to punch after it
    // closes.
    QTest::keyClick(modal, Qt::Key_Return);
  });
  // 999999 is not registered, so the message appears during this call.
  QTest::keyClicks(w.edCartao, "999999");
  EXPECT_EQ(shown, QString::fromUtf8("PESSOA NÃO CADASTRADA!"));
  // A short wait lets the deferred punch run.
  QTest::qWait(50);
  EXPECT_EQ(Rows(w.tbMov(), {"NUMERO"}), std::vector<std::string>{"000123"});
  EXPECT_EQ(w.lblNome->text(), "ANA");
  // The card field is empty after the punch.
  EXPECT_EQ(w.edCartao->text(), "");
}

}  // namespace
