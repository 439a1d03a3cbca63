#include "app/window/page_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include "app/dbctrls/db_edit.h"

namespace app {

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QToolButton* FlatButton(QWidget* parent, const QString& text,
                        const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QGroupBox* FixedGroup(QWidget* parent, const QString& caption, int height) {
  auto* group = new QGroupBox(caption, parent);
  group->setFixedHeight(height);
  return group;
}

TDBEdit* DBEdit(QWidget* parent, db::TDataSource* source, const char* field,
                const char* name) {
  auto* edit = new TDBEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetDataSource(source);
  edit->SetDataField(field);
  return edit;
}

}  // namespace app
