// What the administrator's logic asks of the person at the window, behind
// one small interface: the window passes an adapter over its dialogs
// (qt_admin_dialogs.h), tests a scripted fake. Texts are single-byte text in
// the workstation's ANSI code page, like every text of the datasets.
//
// Implementations must not throw: the calls sit inside the window's event
// handlers.
#ifndef APP_CORE_ADMIN_DIALOGS_H_
#define APP_CORE_ADMIN_DIALOGS_H_

#include <optional>
#include <string>

namespace app {

// The two kinds of export file the save dialog offers.
enum TExportFormat { efText, efCsv };

class TAdminDialogs {
 public:
  virtual ~TAdminDialogs() = default;
  // A plain message box with one OK button.
  virtual void Message(const std::string& text) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // The modal password dialog, 20 characters shown as "*". Closed with Ok:
  // `value` becomes the typed text and the result is true; otherwise `value`
  // is left alone and the result is false.
  virtual bool PasswordQuery(const std::string& caption,
                             const std::string& prompt, std::string& value) = 0;
  // The save dialog, suggesting `suggested` with the filters "Texto (*.txt)"
  // and "Separado por ponto-e-virgula (*.csv)", the one of `format`
  // selected. The chosen path as the file system spells it (not ANSI text),
  // or nullopt when cancelled.
  virtual std::optional<std::string> SaveFileName(const std::string& suggested,
                                                  TExportFormat format) = 0;
};

}  // namespace app

#endif  // APP_CORE_ADMIN_DIALOGS_H_
