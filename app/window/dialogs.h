// Everything modal the window shows, behind one interface: the three kinds
// of message box, the password dialog, the save dialog, the default error
// report and the shell's open verb. The window receives one at construction;
// tests give it a scripted fake, so no page ever blocks on a real dialog.
//
// Implementations must not throw: the calls sit inside Qt event handlers.
#ifndef APP_WINDOW_DIALOGS_H_
#define APP_WINDOW_DIALOGS_H_

#include <QString>
#include <optional>

class QWidget;

namespace app {

// The application's title: the main window's caption and the title of
// every message box.
inline QString ApplicationTitle() {
  return QStringLiteral("Marcação de Ponto");
}

// The answers of a question that may save, discard or stay.
enum TSaveAnswer { saSave, saDiscard, saCancel };

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A plain box with the text and one OK button.
  virtual void Message(QWidget* parent, const QString& text) = 0;
  // An information box (information icon, one OK button).
  virtual void Information(QWidget* parent, const QString& text) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
  // A question box with Sim, Não and Cancelar (the default).
  virtual TSaveAnswer AskSave(QWidget* parent, const QString& text) = 0;
  // The modal password dialog. Closed with Ok: `value` becomes the typed
  // text and the result is true; otherwise `value` is left alone.
  virtual bool PasswordQuery(QWidget* parent, const QString& caption,
                             const QString& prompt, QString& value) = 0;
  // The save dialog; nullopt when cancelled.
  virtual std::optional<QString> SaveFileName(QWidget* parent,
                                              const QString& suggested,
                                              const QString& filter) = 0;
  // The default error report: an error box with the message, after which
  // the window goes on.
  virtual void ShowException(QWidget* parent, const QString& message) = 0;
  // Asks the desktop to run `verb` ("open") on a file or an address. Failure
  // is reported only by the result, which callers may ignore.
  virtual bool ShellOpen(QWidget* parent, const QString& verb,
                         const QString& target) = 0;
};

}  // namespace app

#endif  // APP_WINDOW_DIALOGS_H_
