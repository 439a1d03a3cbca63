// TDateEdit: a date edit with a drop-down calendar, as the export group
// uses it. The edit holds DD/MM/YYYY with the slashes in place; digits are
// typed with or without the slashes ("01032026" and "01/03/2026" give the
// same text) and what was typed stays when the focus leaves. An empty edit
// holds no date. The arrow button opens a calendar at the edit's date, or
// at today's date when the edit holds none; choosing a day puts it into the
// edit.
#ifndef APP_WINDOW_DATE_EDIT_H_
#define APP_WINDOW_DATE_EDIT_H_

#include <QDate>
#include <QLineEdit>
#include <functional>

class QCalendarWidget;
class QFrame;
class QToolButton;

namespace app {

class TDateEdit : public QLineEdit {
  Q_OBJECT
 public:
  // `today` gives the date the calendar opens at for an empty edit.
  explicit TDateEdit(std::function<QDate()> today, QWidget* parent = nullptr);

  // The date shown; an invalid QDate when the edit is empty or holds no
  // real date ("31/02/2026", "12/3").
  QDate Date() const;
  // Whether nothing is typed.
  bool IsEmpty() const;
  // Shows `date`; an invalid one empties the edit.
  void SetDate(const QDate& date);

  QToolButton* CalendarButton() const { return button_; }
  // The calendar of the drop-down (hidden until opened).
  QCalendarWidget* Calendar() const { return calendar_; }
  QFrame* Popup() const { return popup_; }
  void ShowCalendar();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void DayChosen(const QDate& date);

  std::function<QDate()> today_;
  QToolButton* button_;
  QFrame* popup_;
  QCalendarWidget* calendar_;
};

}  // namespace app

#endif  // APP_WINDOW_DATE_EDIT_H_
