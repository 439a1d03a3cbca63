// TDBEdit: a one-line edit bound to one field of a data source. It shows
// the field of the current record, puts the dataset into edit state when
// the user types (the source's AutoEdit), and writes its text into the
// field when it loses the focus and before every post. A field with an edit
// mask gets the mask's behaviour (edit_mask.h); a text field without one
// limits the text to the field's size.
#ifndef APP_DBCTRLS_DB_EDIT_H_
#define APP_DBCTRLS_DB_EDIT_H_

#include <QLineEdit>
#include <string>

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
  // What messages call the field ("Entrada"); the field's name until set.
  void SetCaption(QString caption) { caption_ = std::move(caption); }
  QString Caption() const;
  // The value the text stands for: the masked value, or the plain text.
  QString Value() const;
  // The edit's text, brought up to date first if the edit was hidden
  // when the field last changed.
  QString FieldText();

 signals:
  // After the focus came in / after the text was written on leaving.
  void entered();
  void exited();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Shows the field, or, while the window is shown and the edit is not (a
  // page not in front), leaves it for the showEvent: laying the text out
  // is most of what a data event costs the window.
  void ShowField();
  void ShowFieldNow();
  void OnTextEdited();

  db::TFieldDataLink link_;
  TEditMask mask_;
  bool showing_ = false;
  bool pending_ = false;  // the field changed while the edit was hidden
  // The last text given to setText and what the edit held after it: the
  // same value shown again (every data event repeats it) is not set again,
  // which would lay the text out anew.
  QString caption_;
  QString set_text_;
  QString held_text_;
};

}  // namespace app

#endif  // APP_DBCTRLS_DB_EDIT_H_
