// TBrixLed: a small LED drawn by hand, on (ColorOn) or off (ColorOff), as an
// ellipse or a rectangle with an inner ring, outlined with its own pen.
#ifndef APP_COMPONENTS_BRIXLED_H_
#define APP_COMPONENTS_BRIXLED_H_

#include <QColor>
#include <QPen>
#include <QWidget>

namespace app {

enum TBrixLedStyle { lsEllipse, lsRectangle };

class TBrixLed : public QWidget {
  Q_OBJECT
 public:
  // 15 by 15 pixels, off, gray when off, green when on, an ellipse, a click
  // toggles it.
  explicit TBrixLed(QWidget* parent = nullptr);

  bool AutoOnOff() const { return auto_on_off_; }
  void SetAutoOnOff(bool value);
  QColor ColorOff() const { return color_off_; }
  void SetColorOff(const QColor& value);
  QColor ColorOn() const { return color_on_; }
  void SetColorOn(const QColor& value);
  bool IsOn() const { return is_on_; }
  void SetIsOn(bool value);
  // The LED keeps its own pen; setting copies the given pen's attributes.
  const QPen& Pen() const { return pen_; }
  void SetPen(const QPen& value);
  TBrixLedStyle Style() const { return style_; }
  void SetStyle(TBrixLedStyle value);
  // The colour it is filled with now.
  QColor FillColor() const { return is_on_ ? color_on_ : color_off_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool auto_on_off_ = true;
  QColor color_off_{128, 128, 128};
  QColor color_on_{0, 128, 0};
  bool is_on_ = false;
  QPen pen_;
  TBrixLedStyle style_ = lsEllipse;
};

}  // namespace app

#endif  // APP_COMPONENTS_BRIXLED_H_
