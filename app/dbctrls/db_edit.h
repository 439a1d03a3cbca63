// TDBEdit: a one-line edit bound to one field of a data source. It shows
// the field of the current record, puts the dataset into edit state when
// the user types (the source's AutoEdit), and writes its text into the
// field when it loses the focus and before every post. A field with an edit
// mask gets the mask's behaviour (edit_mask.h); a text field without one
// limits the text to the field's size.
#ifndef APP_DBCTRLS_DB_EDIT_H_
#define APP_DBCTRLS_DB_EDIT_H_

#include <string>

#include <QLineEdit>

#include "app/dbctrls/edit_mask.h"
#include "db/datasource.h"

namespace app {

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

  void SetDataSource(db::TDataSource* source);
  void SetDataField(std::string field_name);
  db::TField* Field() const { return link_.Field(); }
  db::TFieldDataLink& DataLink() { return link_; }

  // Writes the edit's text into the field when it was changed (the link's
  // UpdateRecord). Throws what the field throws.
  void UpdateRecord() { link_.UpdateRecord(); }
  // The value the text stands for: the masked value, or the plain text.
  QString Value() const;

 signals:
  // After the focus came in / after the text was written on leaving.
  void entered();
  void exited();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void OnTextEdited();

  db::TFieldDataLink link_;
  TEditMask mask_;
  bool showing_ = false;
};

}  // namespace app

#endif  // APP_DBCTRLS_DB_EDIT_H_
