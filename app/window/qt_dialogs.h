// The real dialogs: Qt message boxes, the run-time password dialog, Qt's save
// dialog and the desktop's open service.
#ifndef APP_WINDOW_QT_DIALOGS_H_
#define APP_WINDOW_QT_DIALOGS_H_

#include <QString>

#include "app/window/dialogs.h"

namespace app {

class TQtDialogs : public TDialogs {
 public:
  void Message(QWidget* parent, const QString& text) override;
  void Information(QWidget* parent, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& text) override;
  TSaveAnswer AskSave(QWidget* parent, const QString& text) override;
  bool PasswordQuery(QWidget* parent, const QString& caption,
                     const QString& prompt, QString& value) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& suggested,
                                      const QString& filter) override;
  void ShowException(QWidget* parent, const QString& message) override;
  bool ShellOpen(QWidget* parent, const QString& verb,
                 const QString& target) override;
};

// Dialogs for a run without a window (`--screenshot`): every box is written
// to standard error and answered with its default.
class TConsoleDialogs : public TDialogs {
 public:
  void Message(QWidget* parent, const QString& text) override;
  void Information(QWidget* parent, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& text) override;
  TSaveAnswer AskSave(QWidget* parent, const QString& text) override;
  bool PasswordQuery(QWidget* parent, const QString& caption,
                     const QString& prompt, QString& value) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& suggested,
                                      const QString& filter) override;
  void ShowException(QWidget* parent, const QString& message) override;
  bool ShellOpen(QWidget* parent, const QString& verb,
                 const QString& target) override;
};

}  // namespace app

#endif  // APP_WINDOW_QT_DIALOGS_H_
