// TDBNavigator: the bar of ten buttons that moves and edits a data source's
// dataset: first, prior, next, last, insert, delete, edit, post, cancel,
// refresh. Buttons are enabled as the dataset allows (no moving back at the
// beginning, post and cancel only while editing …).
#ifndef APP_DBCTRLS_DB_NAVIGATOR_H_
#define APP_DBCTRLS_DB_NAVIGATOR_H_

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "db/datasource.h"

class QToolButton;

namespace app {

enum TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};
inline constexpr int kNavigateButtons = 10;

class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(db::TDataSource* source);
  // Tooltips of the buttons, in button order.
  void SetHints(const QStringList& hints);
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // Asked before a delete; false keeps the record. Unset: no question.
  std::function<bool()> ConfirmDelete;

  // What a click on the button does (errors go to the error report).
  void BtnClick(TNavigateBtn button);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class TLink;
  void UpdateButtons();

  std::unique_ptr<TLink> link_;
  std::array<QToolButton*, kNavigateButtons> buttons_{};
};

}  // namespace app

#endif  // APP_DBCTRLS_DB_NAVIGATOR_H_
