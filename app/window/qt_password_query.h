// PasswordQuery: the small modal password dialog, built at run time and
// sized in units of its font, as the dialogs of the original platform are.
//
// cw is the width of the 52 letters "A".."Z" "a".."z" drawn as one text,
// divided by 52 (remainder dropped); ch is that text's height. A horizontal
// unit is cw/4 pixels, a vertical one ch/8, each size rounded to the nearest
// pixel:
//
//   client area      180 x 63 units
//   prompt label     at (8, 8), sized to its text
//   edit             at (8, 19), 164 units wide; 20 characters, each shown
//                    as "*", blue text, the given value all selected
//   "Ok"             at (38, 41), 50 x 14; the default button (Enter)
//   "Cancelar"       at (92, 41), 50 x 14; Escape
#ifndef APP_WINDOW_QT_PASSWORD_QUERY_H_
#define APP_WINDOW_QT_PASSWORD_QUERY_H_

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TPasswordQueryDialog : public QDialog {
  Q_OBJECT

 public:
  TPasswordQueryDialog(QWidget* parent, const QString& caption,
                       const QString& prompt, const QString& value);

  QString Value() const;
  QLabel* PromptLabel() const { return prompt_; }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Dialog units to pixels, rounded to the nearest pixel.
  static int HorizontalPixels(int units, int char_width);
  static int VerticalPixels(int units, int char_height);

 private:
  QLabel* prompt_;
  QLineEdit* edit_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Makes `edit` a password edit that shows "*" for each character, whatever
// bullet the style would draw.
void SetStarEcho(QLineEdit* edit);

// Shows the dialog modally. Closed with Ok: `value` becomes the typed text
// and the result is true; otherwise `value` is unchanged and the result is
// false. The dialog is gone in both cases.
bool PasswordQuery(QWidget* parent, const QString& caption,
                   const QString& prompt, QString& value);

}  // namespace app

#endif  // APP_WINDOW_QT_PASSWORD_QUERY_H_
