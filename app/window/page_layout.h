// Small helpers the pages of TfPrincipal are laid out with: captions,
// colours, fixed places and the kinds of control the design repeats.
#ifndef APP_WINDOW_PAGE_LAYOUT_H_
#define APP_WINDOW_PAGE_LAYOUT_H_

#include <QColor>
#include <QIcon>
#include <QString>

class QGroupBox;
class QLabel;
class QToolButton;
class QWidget;

namespace db {
class TDataSource;
}

namespace app {

class TDBEdit;

void SetTextColor(QWidget* widget, const QColor& color);
// A filled background of `color`.
void SetBackground(QWidget* widget, const QColor& color);
// A caption at (x, y), sized to its text.
QLabel* Label(QWidget* parent, const QString& text, int x, int y);
// A flat button without focus, with a tooltip.
QToolButton* FlatButton(QWidget* parent, const QString& text,
                        const QString& hint);
// A group box of a fixed height, for the pages' vertical layouts.
QGroupBox* FixedGroup(QWidget* parent, const QString& caption, int height);
// An edit bound to `field` of `source`, named `name`.
TDBEdit* DBEdit(QWidget* parent, db::TDataSource* source, const char* field,
                const char* name);

// Shrinks the font of `label` from `largest` pixels down to at most
// `smallest` until its text fits its width (a long name in a fixed place).
void FitFont(QLabel* label, int largest, int smallest = 9);

// The key drawn on the login button: drawn, not typed, as no font is sure
// to hold a key symbol.
QIcon KeyIcon(int size);

// Gives `widget` its geometry and returns it.
template <class T>
T* Place(T* widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace app

#endif  // APP_WINDOW_PAGE_LAYOUT_H_
