/*
 * Draws and drives the LED widget. Each setter stores its value and calls update(), so the next
 * paint shows the change. paintEvent fills an outer and an inner shape, both with FillColor, using
 * the stored pen. A left-button release inside the widget emits clicked, and it also toggles IsOn
 * when AutoOnOff is set.
 */
#include "app/components/BrixLed.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {

TBrixLed::TBrixLed(QWidget* parent) : QWidget(parent) { resize(15, 15); }

void TBrixLed::SetAutoOnOff(bool value) {
  auto_on_off_ = value;
  update();
}

void TBrixLed::SetColorOff(const QColor& value) {
  color_off_ = value;
  update();
}

void TBrixLed::SetColorOn(const QColor& value) {
  color_on_ = value;
  update();
}

void TBrixLed::SetIsOn(bool value) {
  is_on_ = value;
  update();
}

void TBrixLed::SetPen(const QPen& value) {
  pen_ = value;
  update();
}

void TBrixLed::SetStyle(TBrixLedStyle value) {
  style_ = value;
  update();
}

void TBrixLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen_);
  painter.setBrush(FillColor());
  // Outer shape from (0, 0) to (width, height), inner one 2 pixels in.
  const QRectF outer(0, 0, width() - 1, height() - 1);
  const QRectF inner(2, 2, width() - 5, height() - 5);
  if (style_ == lsEllipse) {
    painter.drawEllipse(outer);
    painter.drawEllipse(inner);
  } else {
    painter.drawRect(outer);
    painter.drawRect(inner);
  }
}

void TBrixLed::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the widget, or with another button, is passed on unchanged. Pressing and
  // then dragging off the LED therefore neither clicks nor toggles it.
  if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  emit clicked();
  // The toggle goes through SetIsOn, so the widget repaints in its new colour.
  if (auto_on_off_) SetIsOn(!is_on_);
}

}  // namespace app
