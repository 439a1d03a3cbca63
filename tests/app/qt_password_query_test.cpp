/*
 * Tests the password query dialog and the small adapters beside it. The dialog's size and
 * positions are checked in dialog units: horizontal units are quarters of the font's average
 * letter width, vertical units eighths of its height, each rounded to the nearest pixel. Other
 * tests check the password edit's look and its 20-character limit. They also drive the modal
 * PasswordQuery through a timer that waits for the dialog to appear, so Enter, Escape and Cancel
 * can be pressed while the call blocks. The last test covers ANSI text conversion and the export
 * file filters, whose first entry follows the chosen format.
 */
#include "app/window/qt_password_query.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/window/qt_admin_dialogs.h"

namespace app {
namespace {

class QtPasswordQueryTest : public testing::Test {};

// Runs `act` on the modal dialog once it is shown and active.
void WhenModalAppears(std::function<void(QWidget*)> act, int tries = 100) {
  // Polls every 20 ms, up to 100 more times, because the test's next call opens the dialog and
  // blocks. The timer fires inside that call's event loop.
  QTimer::singleShot(20, [act, tries] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Waits for activation so the keys sent by act reach the dialog, not a window that still
      // holds the focus.
      EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
      act(modal);
    } else if (tries > 0) {
      WhenModalAppears(act, tries - 1);
    } else {
      ADD_FAILURE() << "no modal dialog appeared";
    }
  });
}

TEST_F(QtPasswordQueryTest, SizesComeFromTheFontsAverageLetter) {
  TPasswordQueryDialog dialog(nullptr, "Senha de Acesso", "Digite a Senha",
                              "abc");
  const QFontMetrics metrics(dialog.font());
  // The average letter width is the advance of the 52 Latin letters divided by 52, using integer
  // division.
  const int cw = metrics.horizontalAdvance(QStringLiteral(
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                 52;
  const int ch = metrics.height();
  // Converts dialog units to pixels, adding half the divisor before dividing so the result rounds
  // to nearest. For example, 180 units with cw = 6 give (1080 + 2) / 4 = 270.
  auto x = [cw](int units) { return (units * cw + 2) / 4; };
  auto y = [ch](int units) { return (units * ch + 4) / 8; };
  EXPECT_EQ(dialog.size(), QSize(x(180), y(63)));
  EXPECT_EQ(dialog.PromptLabel()->pos(), QPoint(x(8), y(8)));
  EXPECT_EQ(dialog.PromptLabel()->text(), "Digite a Senha");
  EXPECT_EQ(dialog.Edit()->geometry().topLeft(), QPoint(x(8), y(19)));
  EXPECT_EQ(dialog.Edit()->width(), x(164));
  EXPECT_EQ(dialog.OkButton()->geometry(), QRect(x(38), y(41), x(50), y(14)));
  EXPECT_EQ(dialog.CancelButton()->geometry(),
            QRect(x(92), y(41), x(50), y(14)));
  EXPECT_EQ(dialog.windowTitle(), "Senha de Acesso");
  EXPECT_EQ(dialog.OkButton()->text(), "Ok");
  EXPECT_EQ(dialog.CancelButton()->text(), "Cancelar");
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  // Rounding to the nearest pixel.
  EXPECT_EQ(TPasswordQueryDialog::HorizontalPixels(1, 6), 2);  // 1.5
  EXPECT_EQ(TPasswordQueryDialog::HorizontalPixels(1, 5), 1);  // 1.25
  EXPECT_EQ(TPasswordQueryDialog::VerticalPixels(3, 13), 5);   // 4.875
}

TEST_F(QtPasswordQueryTest, EditHides20BlueCharactersBehindStars) {
  TPasswordQueryDialog dialog(nullptr, "c", "p", "inicial");
  QLineEdit* edit = dialog.Edit();
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                     nullptr, edit),
            '*');
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::blue));
  EXPECT_EQ(edit->maxLength(), 20);
  // The initial value starts selected, so the first typed key replaces it.
  EXPECT_EQ(edit->selectedText(), "inicial");
  edit->clear();
  // 24 digits are typed, maxLength stops the edit at 20, and every character shows as a star.
  QTest::keyClicks(edit, "123456789012345678901234");
  EXPECT_EQ(dialog.Value(), "12345678901234567890");
  EXPECT_EQ(edit->displayText(), QString(20, QChar('*')));
}

// PasswordQuery returns true and writes the edit's text back on Enter. Escape and the Cancel
// button return false and leave value untouched.
TEST_F(QtPasswordQueryTest, EnterKeepsTheTextEscapeLeavesTheValueAlone) {
  QString value = "antes";
  WhenModalAppears([](QWidget* modal) {
    // The edit is found by its object name, so renaming passwordEdit breaks this lookup.
    auto* edit = modal->findChild<QLineEdit*>("passwordEdit");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Nova Senha");  // replaces the selected value
    QTest::keyClick(edit, Qt::Key_Return);
  });
  // The timer armed above fires inside PasswordQuery's modal loop.
  EXPECT_TRUE(
      PasswordQuery(nullptr, "Senha de Acesso", "Digite a Senha", value));
  EXPECT_EQ(value, "Nova Senha");
  WhenModalAppears([](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QLineEdit*>("passwordEdit"), "xyz");
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_FALSE(
      PasswordQuery(nullptr, "Senha de Acesso", "Digite a Senha", value));
  EXPECT_EQ(value, "Nova Senha");
  WhenModalAppears([](QWidget* modal) {
    QTest::mouseClick(modal->findChild<QPushButton*>("cancelButton"),
                      Qt::LeftButton);
  });
  EXPECT_FALSE(PasswordQuery(nullptr, "c", "p", value));
  EXPECT_EQ(value, "Nova Senha");
}

TEST_F(QtPasswordQueryTest, AdapterTurnsAnsiTextsIntoQStrings) {
  // Compares the ANSI byte text with its UTF-8 counterpart, in both directions of the conversion.
  EXPECT_EQ(AnsiToQString("SENHA INV\xC1LIDA"),
            QString::fromUtf8("SENHA INVÁLIDA"));
  EXPECT_EQ(QStringToAnsi(QString::fromUtf8("Ação")), "A\xE7\xE3o");
  // The filter for the chosen format comes first, so the save dialog opens with that type
  // selected.
  EXPECT_EQ(ExportFileFilter(efText),
            "Texto (*.txt);;Separado por ponto-e-virgula (*.csv)");
  EXPECT_EQ(ExportFileFilter(efCsv),
            "Separado por ponto-e-virgula (*.csv);;Texto (*.txt)");
}

}  // namespace
}  // namespace app
