#include "app/window/date_edit.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

namespace {
// Eight optional digits with the slashes in place: an empty edit is
// allowed, and a typed "/" right after a slash is taken as that slash.
constexpr const char kMask[] = "00/00/0000; ";
}  // namespace

TDateEdit::TDateEdit(std::function<QDate()> today, QWidget* parent)
    : QLineEdit(parent),
      today_(std::move(today)),
      button_(new QToolButton(this)),
      popup_(new QFrame(this, Qt::Popup)),
      calendar_(new QCalendarWidget(popup_)) {
  setInputMask(QString::fromLatin1(kMask));
  button_->setArrowType(Qt::DownArrow);
  button_->setCursor(Qt::ArrowCursor);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setAutoRaise(true);
  popup_->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(popup_);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(calendar_);
  calendar_->setGridVisible(true);
  connect(button_, &QToolButton::clicked, this, &TDateEdit::ShowCalendar);
  connect(calendar_, &QCalendarWidget::clicked, this, &TDateEdit::DayChosen);
  connect(calendar_, &QCalendarWidget::activated, this, &TDateEdit::DayChosen);
}

QDate TDateEdit::Date() const {
  // text() drops the blanks of unfilled positions: "1/3/2026" is a date too.
  return QDate::fromString(text(), QStringLiteral("d/M/yyyy"));
}

bool TDateEdit::IsEmpty() const { return text() == QStringLiteral("//"); }

void TDateEdit::SetDate(const QDate& date) {
  if (date.isValid()) {
    setText(date.toString(QStringLiteral("dd/MM/yyyy")));
  } else {
    clear();
  }
}

void TDateEdit::ShowCalendar() {
  const QDate shown = Date().isValid() ? Date() : today_();
  calendar_->setSelectedDate(shown);
  calendar_->setCurrentPage(shown.year(), shown.month());
  popup_->adjustSize();
  popup_->move(mapToGlobal(QPoint(0, height())));
  popup_->show();
  calendar_->setFocus();
}

void TDateEdit::DayChosen(const QDate& date) {
  popup_->hide();
  SetDate(date);
  setFocus();
}

// Typing into an empty edit starts at the day, wherever the click landed:
// a masked edit would otherwise fill the positions from the click on.
void TDateEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (IsEmpty()) setCursorPosition(0);
}

void TDateEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (IsEmpty()) setCursorPosition(0);
}

void TDateEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  const int side = height() - 2;
  button_->setGeometry(width() - side - 1, 1, side, side);
  setTextMargins(0, 0, side, 0);
}

}  // namespace app
