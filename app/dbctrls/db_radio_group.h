// TDBRadioGroup: a group of radio buttons bound to one field. Each item
// stores its value; the item whose value equals the field's text is
// checked, and none when no value matches. Choosing an item puts the
// dataset into edit state; the value is written before the post.
#ifndef APP_DBCTRLS_DB_RADIO_GROUP_H_
#define APP_DBCTRLS_DB_RADIO_GROUP_H_

#include <QGroupBox>
#include <QStringList>
#include <string>
#include <vector>

#include "db/datasource.h"

class QButtonGroup;
class QRadioButton;

namespace app {

class TDBRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TDBRadioGroup(const QString& caption, QWidget* parent = nullptr);

  void SetDataSource(db::TDataSource* source);
  void SetDataField(std::string field_name);
  // The captions and the values they store (same count), laid out in
  // `columns` columns.
  void SetItems(const QStringList& items, const QStringList& values,
                int columns);
  // The checked item, -1 for none.
  int ItemIndex() const;
  QRadioButton* Item(int index) const { return buttons_.at(index); }
  db::TFieldDataLink& DataLink() { return link_; }

 private:
  void ShowField();
  void OnClicked(int index);

  db::TFieldDataLink link_;
  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
  QStringList values_;
  bool showing_ = false;
};

}  // namespace app

#endif  // APP_DBCTRLS_DB_RADIO_GROUP_H_
