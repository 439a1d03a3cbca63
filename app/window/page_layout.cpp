/*
 * Builds the pieces the window's pages are made of: palette colours, captions at fixed points,
 * flat buttons that take no focus, fixed-height groups, a font shrunk to fit, a painted key icon
 * and data-bound edits. Each helper creates or changes one widget and keeps no state between
 * calls. New widgets are given a parent, so Qt deletes them with it.
 */
#include "app/window/page_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "app/dbctrls/db_edit.h"

namespace app {

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // Both roles are set so that labels, which paint with WindowText, and edits, which paint with
  // Text, take the colour alike.
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  // Without auto-fill, a plain widget leaves its Window colour unpainted.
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

void FitFont(QLabel* label, int largest, int smallest) {
  QFont font = label->font();
  const int room = label->contentsRect().width();
  // Sizes are tried from largest down, and the loop stops at the first that fits. For example, 14
  // to 9 with text fitting at 11 gives 11. When no size fits, the last size set, `smallest`,
  // stays.
  for (int size = largest; size >= smallest; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).horizontalAdvance(label->text()) <= room) break;
  }
  label->setFont(font);
}

QIcon KeyIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The key is drawn on a 24-unit grid scaled to the pixmap, so KeyIcon(16) scales by 2/3.
  painter.scale(size / 24.0, size / 24.0);
  // A round bow with a hole on the left, a shaft to the right with two bits.
  QPainterPath key;
  key.addEllipse(QPointF(7, 12), 5.5, 5.5);
  key.addRect(11, 10.5, 11, 3);
  key.addRect(17, 13.5, 2, 3.5);
  key.addRect(20, 13.5, 2, 4.5);
  key.setFillRule(Qt::WindingFill);
  QPainterPath hole;
  hole.addEllipse(QPointF(5.5, 12), 1.8, 1.8);
  painter.setPen(QPen(QColor(120, 84, 0), 1));
  painter.setBrush(QColor(222, 170, 30));
  // simplified() merges the overlapping bow, shaft and bits into one outline before the hole is
  // cut out, so no inner edges are stroked.
  painter.drawPath(key.simplified().subtracted(hole));
  painter.end();
  return QIcon(pixmap);
}

TDBEdit* DBEdit(QWidget* parent, db::TDataSource* source, const char* field,
                const char* name) {
  auto* edit = new TDBEdit(parent);
  // The name lets the window find the edit by name, as LimitLabelFor does.
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetDataSource(source);
  edit->SetDataField(field);
  return edit;
}

}  // namespace app
