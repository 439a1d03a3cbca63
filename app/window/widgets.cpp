/*
 * Implements the window's small widgets. AppFont turns a design font name into an installed face.
 * TPageControl keeps a tab bar and a page stack in step, with tab_pages_ mapping each tab index to
 * its page. Every page change, by code or by tab, goes through SetActivePage, which runs OnHide
 * and then OnShow. TUpDown steps the integer in its edit within bounds, and TDigitalClock redraws
 * the injected clock's time every second.
 */
#include "app/window/widgets.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/dbctrls/error_report.h"

namespace app {

QFont AppFont(const char* design_family, int pixel_size, bool bold) {
  // Any family not matched below, including an unknown one, falls back to DejaVu Sans.
  const char* family = "DejaVu Sans";  // MS Sans Serif, Verdana
  if (std::strcmp(design_family, "Arial") == 0) family = "Liberation Sans";
  // Liberation Serif, narrow like MS Serif: the settings page's line of
  // twelve times fits the window's width only in a narrow face.
  if (std::strcmp(design_family, "MS Serif") == 0) family = "Liberation Serif";
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

// ---- TPageControl ----

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent),
      tab_bar_(new QTabBar(this)),
      stack_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tab_bar_);
  layout->addWidget(stack_, 1);
  tab_bar_->setFocusPolicy(Qt::NoFocus);
  tab_bar_->setExpanding(false);
  stack_->setFrameShape(QFrame::StyledPanel);
  // A click on any tab, the current one included, leaves a hidden page.
  connect(tab_bar_, &QTabBar::tabBarClicked, this, &TPageControl::TabChosen);
  // A click on another tab emits both signals; the second finds that page already active and
  // SetActivePage returns at once.
  connect(tab_bar_, &QTabBar::currentChanged, this, &TPageControl::TabChosen);
}

void TPageControl::AddPage(QWidget* page, const QString& caption,
                           bool tab_visible) {
  stack_->addWidget(page);
  if (tab_visible) {
    // Adding the first tab makes it current and emits currentChanged; blocking that leaves
    // activation to the code below.
    tab_bar_->blockSignals(true);
    tab_bar_->addTab(caption);
    tab_bar_->blockSignals(false);
    tab_pages_.push_back(page);
  }
  // The first page added becomes active whether or not it has a tab, and OnShow is not run for it.
  if (active_ == nullptr) {
    active_ = page;
    stack_->setCurrentWidget(page);
  }
}

bool TPageControl::TabVisible(QWidget* page) const {
  return std::find(tab_pages_.begin(), tab_pages_.end(), page) !=
         tab_pages_.end();
}

void TPageControl::SetActivePage(QWidget* page) {
  if (page == active_) return;
  QWidget* left = active_;
  active_ = page;
  auto it = std::find(tab_pages_.begin(), tab_pages_.end(), page);
  if (it != tab_pages_.end()) {
    // Blocked so that syncing the tab bar does not re-enter TabChosen. A tabless page leaves the
    // bar's index unchanged, so leaving that page needs tabBarClicked.
    tab_bar_->blockSignals(true);
    tab_bar_->setCurrentIndex(static_cast<int>(it - tab_pages_.begin()));
    tab_bar_->blockSignals(false);
  }
  // The page being left hears OnHide before the stack switches, and the new page hears OnShow
  // after.
  if (left != nullptr && OnHide) OnHide(left);
  stack_->setCurrentWidget(page);
  if (OnShow) OnShow(page);
}

void TPageControl::TabChosen(int index) {
  // tabBarClicked gives -1 for a click beside the tabs.
  if (index < 0 || index >= static_cast<int>(tab_pages_.size())) return;
  RunReported([&] { SetActivePage(tab_pages_[index]); });
}

// ---- TUpDown ----

TUpDown::TUpDown(QLineEdit* associate, int min, int max, int position,
                 QWidget* parent)
    : QWidget(parent),
      associate_(associate),
      min_(min),
      max_(max),
      position_(position),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* button : {up_, down_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Click(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Click(false); });
}

void TUpDown::Click(bool up) {
  bool ok = false;
  int value = associate_->text().trimmed().toInt(&ok);
  // A readable edit overrides the stored position. With range 0..23 and text "23", up clamps 24 to
  // 23 and writes "23". A non-integer text steps the stored position but leaves the edit
  // unwritten.
  if (ok) position_ = std::clamp(value, min_, max_);
  position_ = std::clamp(position_ + (up ? 1 : -1), min_, max_);
  if (ok) associate_->setText(QString::number(position_));
  if (OnClick) OnClick();
}

// ---- TDigitalClock ----

TDigitalClock::TDigitalClock(const platform::TClock& clock, QWidget* parent)
    : QLCDNumber(8, parent), clock_(clock), timer_(new QTimer(this)) {
  // The eight digits given to QLCDNumber hold the eight characters of "hh:nn:ss".
  setSegmentStyle(QLCDNumber::Flat);
  setFrameShape(QFrame::NoFrame);
  connect(timer_, &QTimer::timeout, this, &TDigitalClock::Tick);
  timer_->start(1000);
  // The first reading is shown at once rather than a second later.
  Tick();
}

void TDigitalClock::Tick() {
  display(QString::fromStdString(
      platform::FormatDateTime("hh:nn:ss", clock_.Now())));
}

}  // namespace app
