/*
 * Provides two sets of the same dialog calls. TQtDialogs shows modal Qt boxes titled with the
 * application's display name. TConsoleDialogs writes each request to stderr and answers with the
 * negative or cancelled result, so nothing waits for input. TPasswordDialog is the masked one-line
 * entry that TQtDialogs::PasswordQuery runs.
 */
#include "app/qt_dialogs.h"

#include <cstdio>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace app {

namespace {

QString Title() { return QApplication::applicationDisplayName(); }

void Box(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  // Each box offers only Ok, and exec blocks until the box closes.
  QMessageBox box(icon, Title(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void TQtDialogs::Message(QWidget* parent, const QString& text) {
  Box(parent, QMessageBox::NoIcon, text);
}

void TQtDialogs::Information(QWidget* parent, const QString& text) {
  Box(parent, QMessageBox::Information, text);
}

// The buttons get Portuguese labels, and No is the default, so Enter declines.
bool TQtDialogs::Confirm(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Title(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
  box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// value goes both ways: it prefills the entry and is overwritten only when the dialog is accepted.
bool TQtDialogs::PasswordQuery(QWidget* parent, const QString& caption,
                               const QString& prompt, QString& value) {
  TPasswordDialog dialog(parent, caption, prompt, value);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.Value();
  return true;
}

std::optional<QString> TQtDialogs::SaveFileName(QWidget* parent,
                                                const QString& suggested,
                                                const QString& filter) {
  QString name =
      QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
  // A cancelled file dialog returns an empty name, which becomes nullopt.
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
  // fromUserInput turns a local path into a file URL and a bare host name into a web URL.
  QUrl url = QUrl::fromUserInput(target);
  return QDesktopServices::openUrl(url);
}

// ---- TConsoleDialogs ----

namespace {
void Print(const char* kind, const QString& text) {
  // Text is written as UTF-8 after a kind tag such as "erro".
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
  // Always declines, so no confirmed action runs.
  Print("confirmação (não)", text);
  return false;
}
bool TConsoleDialogs::PasswordQuery(QWidget*, const QString& caption,
                                    const QString&, QString&) {
  // Always cancels and leaves the value unchanged.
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

// ---- TPasswordDialog ----

TPasswordDialog::TPasswordDialog(QWidget* parent, const QString& caption,
                                 const QString& prompt, const QString& value)
    : QDialog(parent) {
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFont(QApplication::font("QMessageBox"));
  QFontMetrics metrics(font());
  const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // cw is the average width of the 52 letters. x converts horizontal dialog units, each a quarter
  // of that width, and y converts vertical ones, each an eighth of the font height, both rounded.
  // Example: with cw 6 and ch 16, x(180) is (1080+2)/4 = 270 and y(63) is (1008+4)/8 = 126.
  const int cw = metrics.horizontalAdvance(letters) / 52;
  const int ch = metrics.height();
  auto x = [cw](int units) { return (units * cw + 2) / 4; };
  auto y = [ch](int units) { return (units * ch + 4) / 8; };

  setFixedSize(x(180), y(63));
  auto* label = new QLabel(prompt, this);
  label->move(x(8), y(8));
  label->adjustSize();
  edit_ = new QLineEdit(value, this);
  edit_->setObjectName(QStringLiteral("passwordEdit"));
  edit_->setGeometry(x(8), y(19), x(164), edit_->sizeHint().height());
  // The entry takes at most 20 characters.
  edit_->setMaxLength(20);
  edit_->setEchoMode(QLineEdit::Password);
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, Qt::blue);
  edit_->setPalette(palette);
  edit_->selectAll();
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setGeometry(x(38), y(41), x(50), y(14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
  cancel->setGeometry(x(92), y(41), x(50), y(14));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The dialog is centred on the parent's top-level window; without a parent it keeps its default
  // position.
  if (parent != nullptr) {
    QRect frame = parent->window()->geometry();
    move(frame.center() - rect().center());
  }
}

QString TPasswordDialog::Value() const { return edit_->text(); }

}  // namespace app
