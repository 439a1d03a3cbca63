/*
 * Builds the modal password dialog by hand. Each child is placed at fixed coordinates derived from
 * the font's average letter size, with no layout involved. SetStarEcho gives a password edit its
 * own proxy style. PasswordQuery creates the dialog on the stack, runs it, and copies the typed
 * text back only when the dialog is accepted.
 */
#include "app/window/qt_password_query.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

#include "app/core/access_control.h"

namespace app {

namespace {

// Shows every character of a password edit as "*", whatever the style's
// own choice of bullet.
class TStarEchoStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option,
                const QWidget* widget,
                QStyleHintReturn* return_data) const override {
    // Every other hint goes to the wrapped style, so only the echo character changes.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, return_data);
  }
};

}  // namespace

void SetStarEcho(QLineEdit* edit) {
  // The style is parented to the edit so that it is deleted with the edit, because setStyle does
  // not take ownership of the style.
  auto* style = new TStarEchoStyle;
  style->setParent(edit);
  edit->setStyle(style);
  edit->setEchoMode(QLineEdit::Password);
}

int TPasswordQueryDialog::HorizontalPixels(int units, int char_width) {
  // Adding half the divisor before the integer division rounds to the nearest pixel. Example:
  // x(38) with cw 7 gives (266 + 2) / 4 = 67, where the exact value 66.5 rounds up.
  return (units * char_width + 2) / 4;
}

int TPasswordQueryDialog::VerticalPixels(int units, int char_height) {
  // Example: y(63) with ch 16 gives (1008 + 4) / 8 = 126 pixels.
  return (units * char_height + 4) / 8;
}

TPasswordQueryDialog::TPasswordQueryDialog(QWidget* parent,
                                           const QString& caption,
                                           const QString& prompt,
                                           const QString& value)
    : QDialog(parent) {
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  const QFontMetrics metrics(font());
  const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int cw = metrics.horizontalAdvance(letters) / 52;
  const int ch = metrics.height();
  auto x = [cw](int units) { return HorizontalPixels(units, cw); };
  auto y = [ch](int units) { return VerticalPixels(units, ch); };

  // setFixedSize fixes the client area, so the 180 x 63 units do not include the window frame, and
  // the dialog cannot be resized.
  setFixedSize(x(180), y(63));

  prompt_ = new QLabel(prompt, this);
  prompt_->setObjectName(QStringLiteral("promptLabel"));
  prompt_->move(x(8), y(8));
  prompt_->adjustSize();

  edit_ = new QLineEdit(value, this);
  edit_->setObjectName(QStringLiteral("passwordEdit"));
  // Only the edit's height comes from its size hint; its position and width are in dialog units.
  edit_->setGeometry(x(8), y(19), x(164), edit_->sizeHint().height());
  edit_->setMaxLength(kPasswordQueryMaxLength);
  SetStarEcho(edit_);
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, Qt::blue);
  edit_->setPalette(palette);
  // With the starting text all selected, the first key typed replaces the old value.
  edit_->selectAll();

  ok_ = new QPushButton(QStringLiteral("Ok"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setGeometry(x(38), y(41), x(50), y(14));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  // QDialog closes with reject on Escape.
  cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setGeometry(x(92), y(41), x(50), y(14));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Without a parent, the dialog stays where the window system puts it.
  if (parent != nullptr) {
    const QRect frame = parent->window()->geometry();
    // The dialog is centred on the parent's top-level window, not on the parent widget itself.
    move(frame.center() - rect().center());
  }
  edit_->setFocus();
}

QString TPasswordQueryDialog::Value() const { return edit_->text(); }

bool PasswordQuery(QWidget* parent, const QString& caption,
                   const QString& prompt, QString& value) {
  TPasswordQueryDialog dialog(parent, caption, prompt, value);
  // Escape, Cancelar and closing the window all give Rejected, so `value` is left unchanged. The
  // dialog lives on the stack and is destroyed on return.
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.Value();
  return true;
}

}  // namespace app
