/*
 * Binds a line edit to one field through a TFieldDataLink. The link's data and active changes
 * redraw it through ShowField. Typing runs OnTextEdited, which enters edit state and marks the
 * link modified. The link's update-data callback validates the mask and writes Value() into the
 * field. Focus-out runs UpdateRecord, and emits exited only when that succeeds. While the window
 * shows but the edit does not, redraws are deferred through pending_ until showEvent or FieldText.
 * The showing_ flag stops the edit's own setText from counting as typing.
 */
#include "app/dbctrls/db_edit.h"

#include <QFocusEvent>
#include <QShowEvent>

#include "app/dbctrls/error_report.h"
#include "app/dbctrls/text_codec.h"
#include "db/fields.h"

namespace app {

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this](db::TFieldDataLink&) { ShowField(); };
  link_.OnActiveChange = [this](db::TFieldDataLink&) { ShowField(); };
  link_.OnUpdateData = [this](db::TFieldDataLink& link) {
    // No field is bound: there is nothing to write.
    if (link.Field() == nullptr) return;
    // An incomplete masked value, or a time no clock shows, is refused, on
    // leaving and on a post alike: the field keeps what it held and the
    // edit what was typed.
    CheckMaskedValue(mask_, displayText(), Caption());
    // The text is converted to ANSI before the field stores it.
    link.Field()->SetAsString(ToAnsi(Value()));
  };
  // textEdited fires only for user edits, not for setText.
  connect(this, &QLineEdit::textEdited, this, &TDBEdit::OnTextEdited);
}

void TDBEdit::SetDataSource(db::TDataSource* source) {
  link_.SetDataSource(source);
  ShowField();
}

void TDBEdit::SetDataField(std::string field_name) {
  link_.SetFieldName(std::move(field_name));
  ShowField();
}

QString TDBEdit::Value() const {
  return mask_.qt_mask.isEmpty() ? text() : MaskedValue(mask_, displayText());
}

QString TDBEdit::Caption() const {
  if (!caption_.isEmpty()) return caption_;
  return link_.Field() != nullptr ? FromAnsi(link_.Field()->FieldName())
                                  : QString();
}

QString TDBEdit::FieldText() {
  if (pending_) ShowFieldNow();
  return text();
}

void TDBEdit::ShowField() {
  // Deferred only while the window is visible and this edit is not; with the window hidden, the
  // edit is drawn at once.
  if (!isVisible() && window()->isVisible()) {
    pending_ = true;
    return;
  }
  ShowFieldNow();
}

void TDBEdit::showEvent(QShowEvent* event) {
  if (pending_) ShowFieldNow();
  QLineEdit::showEvent(event);
}

void TDBEdit::ShowFieldNow() {
  pending_ = false;
  showing_ = true;
  db::TField* field = link_.Field();
  TEditMask mask = TranslateEditMask(field ? field->EditMask() : "");
  // The input mask is set only when it changes.
  if (mask.qt_mask != mask_.qt_mask) {
    mask_ = mask;
    setInputMask(mask_.qt_mask);
  }
  if (mask_.qt_mask.isEmpty()) {
    // Setting the length sets the text again, even the same length.
    const int length = field != nullptr && field->DataType() == db::ftString
                           ? field->Size()
                           : 32767;
    if (maxLength() != length) setMaxLength(length);
  }
  QString value = field != nullptr ? FromAnsi(field->AsString()) : QString();
  QString shown = MaskedEditText(mask_, value);
  // Skips setText when the same value was last set and the edit still holds what it held after
  // that.
  if (shown != set_text_ || text() != held_text_) {
    setText(shown);
    set_text_ = shown;
    held_text_ = text();
  }
  showing_ = false;
}

void TDBEdit::OnTextEdited() {
  // Text set by ShowFieldNow or by the restore below is not typing.
  if (showing_) return;
  // Entering edit state re-reads the record, which shows the field again:
  // keep what the user typed.
  const QString typed = text();
  const int cursor = cursorPosition();
  bool editing = false;
  // When edit state is refused, or its error was reported, the field is shown again and the typed
  // text is dropped.
  RunReported([&] { editing = link_.Edit(); });
  if (!editing) {
    ShowField();
    return;
  }
  showing_ = true;
  // The restore runs under showing_ so it does not re-enter this handler.
  if (text() != typed) setText(typed);
  setCursorPosition(cursor);
  showing_ = false;
  // Marks the link modified, so focus-out and a post write the text.
  link_.Modified();
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  emit entered();
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Focus moving to another window or a popup is not leaving the edit: nothing is written and
  // exited is not emitted.
  if (event->reason() == Qt::ActiveWindowFocusReason ||
      event->reason() == Qt::PopupFocusReason) {
    return;
  }
  if (link_.IsModified()) {
    // A failed write was reported and exited is not emitted.
    if (!RunReported([this] { link_.UpdateRecord(); })) return;
  }
  emit exited();
}

}  // namespace app
