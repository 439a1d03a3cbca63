/*
 * Adapts the core's administrator dialogs to the window's Qt dialogs. Each method converts its
 * ANSI strings to QString, passes them with the stored parent to the borrowed TDialogs, and
 * converts any answer back.
 */
#include "app/window/qt_admin_dialogs.h"

#include "platform/codepage.h"

namespace app {

QString AnsiToQString(std::string_view text) {
  return QString::fromStdString(
      platform::CodePageToUtf8(text, platform::AnsiCodePage()));
}

std::string QStringToAnsi(const QString& text) {
  return platform::Utf8ToCodePage(text.toStdString(), platform::AnsiCodePage());
}

QString ExportFileFilter(TExportFormat format) {
  const QString text = QStringLiteral("Texto (*.txt)");
  const QString csv = QStringLiteral("Separado por ponto-e-virgula (*.csv)");
  // For efCsv the CSV entry leads. Every other format puts the text entry first.
  return format == efCsv ? csv + QStringLiteral(";;") + text
                         : text + QStringLiteral(";;") + csv;
}

void TQtAdminDialogs::Message(const std::string& text) {
  dialogs_.Message(parent_, AnsiToQString(text));
}

bool TQtAdminDialogs::Confirm(const std::string& text) {
  return dialogs_.Confirm(parent_, AnsiToQString(text));
}

bool TQtAdminDialogs::PasswordQuery(const std::string& caption,
                                    const std::string& prompt,
                                    std::string& value) {
  // The edit opens showing the caller's current value. On cancel the function returns before the
  // assignment below, so `value` keeps what it had.
  QString text = AnsiToQString(value);
  if (!dialogs_.PasswordQuery(parent_, AnsiToQString(caption),
                              AnsiToQString(prompt), text)) {
    return false;
  }
  value = QStringToAnsi(text);
  return true;
}

std::optional<std::string> TQtAdminDialogs::SaveFileName(
    const std::string& suggested, TExportFormat format) {
  std::optional<QString> name = dialogs_.SaveFileName(
      parent_, AnsiToQString(suggested), ExportFileFilter(format));
  // A nullopt from the window's dialogs means no file was chosen, and it is passed on unchanged.
  if (!name) return std::nullopt;
  // A path on this system is UTF-8, not ANSI text.
  return name->toStdString();
}

}  // namespace app
