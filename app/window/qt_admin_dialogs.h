// The administrator's dialogs over the window's dialogs: texts cross from the
// ANSI code page of the datasets to QString here, and back.
#ifndef APP_WINDOW_QT_ADMIN_DIALOGS_H_
#define APP_WINDOW_QT_ADMIN_DIALOGS_H_

#include <QString>

#include "app/core/admin_dialogs.h"
#include "app/window/dialogs.h"

class QWidget;

namespace app {

// ANSI text to QString and back (characters the code page lacks become "?").
QString AnsiToQString(std::string_view text);
std::string QStringToAnsi(const QString& text);

// The save dialog's filter list for an export format: the format's own entry
// first, so the dialog starts on it ("Texto (*.txt)", "Separado por
// ponto-e-virgula (*.csv)").
QString ExportFileFilter(TExportFormat format);

class TQtAdminDialogs : public TAdminDialogs {
 public:
  // Borrows the window's dialogs and the parent of the boxes.
  TQtAdminDialogs(TDialogs& dialogs, QWidget* parent)
      : dialogs_(dialogs), parent_(parent) {}

  void Message(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  bool PasswordQuery(const std::string& caption, const std::string& prompt,
                     std::string& value) override;
  std::optional<std::string> SaveFileName(const std::string& suggested,
                                          TExportFormat format) override;

 private:
  TDialogs& dialogs_;
  QWidget* parent_;
};

}  // namespace app

#endif  // APP_WINDOW_QT_ADMIN_DIALOGS_H_
