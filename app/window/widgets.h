// Small widgets the window is built from: the page control whose hidden
// pages no key can reach, the spin arrows attached to an edit, the digital
// clock, and the fonts the window names.
#ifndef APP_WINDOW_WIDGETS_H_
#define APP_WINDOW_WIDGETS_H_

#include <QLCDNumber>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/clock.h"

class QLineEdit;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolButton;

namespace app {

// The fonts of the window by the names the design gives them; each maps to
// a font the set-up installs (DejaVu, Liberation), so the window looks the
// same on every machine. Sizes are in pixels.
QFont AppFont(const char* design_family, int pixel_size, bool bold = false);

// A page control: a tab bar over a stack of pages. Pages added without a
// tab can only be made active by the program: no key and no click reaches
// them, and clicking any tab leaves them.
class TPageControl : public QWidget {
  Q_OBJECT
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  void AddPage(QWidget* page, const QString& caption, bool tab_visible);
  QWidget* ActivePage() const { return active_; }
  // Makes `page` active: runs OnHide for the page left, shows `page`, then
  // runs OnShow for it. Errors of the handlers propagate (the page stays
  // changed).
  void SetActivePage(QWidget* page);
  bool TabVisible(QWidget* page) const;
  QTabBar* TabBar() const { return tab_bar_; }

  std::function<void(QWidget*)> OnShow;
  std::function<void(QWidget*)> OnHide;

 private:
  void TabChosen(int index);

  QTabBar* tab_bar_;
  QStackedWidget* stack_;
  std::vector<QWidget*> tab_pages_;  // page of each tab
  QWidget* active_ = nullptr;
};

// Up and down arrows attached to an edit holding an integer: a click moves
// the number by one within [min, max], writes it into the edit and then
// runs OnClick. A text that is not an integer is left as it is.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  TUpDown(QLineEdit* associate, int min, int max, int position,
          QWidget* parent = nullptr);
  int Position() const { return position_; }
  void Click(bool up);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  std::function<void()> OnClick;

 private:
  QLineEdit* associate_;
  int min_;
  int max_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

// The digital clock of the punch page: the time of the injected clock,
// refreshed every second.
class TDigitalClock : public QLCDNumber {
  Q_OBJECT
 public:
  TDigitalClock(const platform::TClock& clock, QWidget* parent = nullptr);
  void Tick();

 private:
  const platform::TClock& clock_;
  QTimer* timer_;
};

}  // namespace app

#endif  // APP_WINDOW_WIDGETS_H_
