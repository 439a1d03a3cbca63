/*
 * Implements the window's dialogs in two ways. TQtDialogs shows modal Qt message boxes with
 * Portuguese button texts, the run-time password dialog, Qt's own save dialog and the desktop's
 * URL opener. TConsoleDialogs prints each request to standard error and returns a fixed answer
 * without waiting for input. Before it runs, every Qt message box passes through KeepTitleWhole,
 * which widens it to fit its title.
 */
#include "app/window/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdio>

#include "app/window/qt_password_query.h"

namespace app {

namespace {

QString Title() { return ApplicationTitle(); }

// Keeps a box wide enough for its whole title: a window manager elides a
// title wider than the window ("Marc… onto"), and a box with a short text
// is narrow. The title bar's font is the desktop's; the application font in
// bold, with room for the bar's buttons, stands in for it.
void KeepTitleWhole(QMessageBox& box) {
  // A QMessageBox's layout is expected to be a grid. If it is not, the box keeps its natural
  // width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = QApplication::font();
  font.setBold(true);
  // Example: a title 200 pixels wide in bold gives a spacer 320 pixels wide, with the 120 pixels
  // as the allowance for the bar's buttons.
  const int width =
      QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 120;
  // The spacer sits in a new row spanning every column. It sets a minimum width without moving the
  // icon, the text or the buttons, and it has no height of its own.
  grid->addItem(
      new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
      grid->rowCount(), 0, 1, grid->columnCount());
}

void Box(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, Title(), text, QMessageBox::Ok, parent);
  KeepTitleWhole(box);
  box.exec();
}

}  // namespace

void TQtDialogs::Message(QWidget* parent, const QString& text) {
  Box(parent, QMessageBox::NoIcon, text);
}

void TQtDialogs::Information(QWidget* parent, const QString& text) {
  Box(parent, QMessageBox::Information, text);
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Title(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
  // No is the default button, so pressing Enter alone never confirms.
  box.setDefaultButton(QMessageBox::No);
  KeepTitleWhole(box);
  return box.exec() == QMessageBox::Yes;
}

TSaveAnswer TQtDialogs::AskSave(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Title(), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                  parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancelar"));
  box.setDefaultButton(QMessageBox::Cancel);
  // Cancel is both the default and the escape button, so Enter, Escape and closing the box all
  // give saCancel. Any result other than Yes or No falls to the default case.
  box.setEscapeButton(QMessageBox::Cancel);
  KeepTitleWhole(box);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return saSave;
    case QMessageBox::No:
      return saDiscard;
    default:
      return saCancel;
  }
}

bool TQtDialogs::PasswordQuery(QWidget* parent, const QString& caption,
                               const QString& prompt, QString& value) {
  return app::PasswordQuery(parent, caption, prompt, value);
}

std::optional<QString> TQtDialogs::SaveFileName(QWidget* parent,
                                                const QString& suggested,
                                                const QString& filter) {
  // Qt's own dialog, not the desktop's: it speaks the language of the
  // translations the program loads (qt_translations.h), whatever the
  // desktop's language.
  QString name =
      QFileDialog::getSaveFileName(parent, QString(), suggested, filter,
                                   nullptr, QFileDialog::DontUseNativeDialog);
  // Qt's save dialog returns an empty string when it is cancelled, and that becomes nullopt here.
  if (name.isEmpty()) return std::nullopt;
  return name;
}

void TQtDialogs::ShowException(QWidget* parent, const QString& message) {
  Box(parent, QMessageBox::Critical, message);
}

bool TQtDialogs::ShellOpen(QWidget* parent, const QString& verb,
                           const QString& target) {
  (void)parent;
  (void)verb;  // the desktop knows one verb: open
  // fromUserInput turns a local path into a file URL and a bare host name into a web URL, so the
  // same call opens both files and links.
  QUrl url = QUrl::fromUserInput(target);
  return QDesktopServices::openUrl(url);
}

// ---- TConsoleDialogs ----

namespace {
void Print(const char* kind, const QString& text) {
  // The text is written as UTF-8. `kind` names the kind of box and, in parentheses, the answer it
  // is given.
  std::fprintf(stderr, "%s: %s\n", kind, text.toUtf8().constData());
}
}  // namespace

void TConsoleDialogs::Message(QWidget*, const QString& text) {
  Print("mensagem", text);
}
void TConsoleDialogs::Information(QWidget*, const QString& text) {
  Print("informação", text);
}
bool TConsoleDialogs::Confirm(QWidget*, const QString& text) {
  // The console answers are fixed: false for a confirmation, saDiscard for the save question, a
  // cancel for the password and the file name, and false for opening.
  Print("confirmação (não)", text);
  return false;
}
TSaveAnswer TConsoleDialogs::AskSave(QWidget*, const QString& text) {
  Print("pergunta (não)", text);
  return saDiscard;
}
bool TConsoleDialogs::PasswordQuery(QWidget*, const QString& caption,
                                    const QString&, QString&) {
  Print("senha (cancelada)", caption);
  return false;
}
std::optional<QString> TConsoleDialogs::SaveFileName(QWidget*,
                                                     const QString& suggested,
                                                     const QString&) {
  Print("salvar (cancelado)", suggested);
  return std::nullopt;
}
void TConsoleDialogs::ShowException(QWidget*, const QString& message) {
  Print("erro", message);
}
bool TConsoleDialogs::ShellOpen(QWidget*, const QString&,
                                const QString& target) {
  Print("abrir (ignorado)", target);
  return false;
}

}  // namespace app
