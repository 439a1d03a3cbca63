// Edit masks of the fields, in the masked-edit notation the tables declare
// ("!90:00:00;1; "), and their behaviour in Qt line edits.
//
// Notation: mask characters, then optionally ";" and "1" (store the literals
// with the value) or "0", then ";" and the blank character shown for an
// unfilled position (default " "). Mask characters: "0" required digit, "9"
// optional digit, "#" optional digit or sign, "L"/"l" required/optional
// letter, "A"/"a" required/optional letter or digit, "C"/"c" required/
// optional character, ">" "<" "<>" case conversion, "\" takes the next
// character literally, a leading "!" shows optional positions as blanks;
// everything else is a literal (":" and "/" included).
//
// Qt's mask letters mean other things ("9" is required there, "0"
// optional), so masks are translated, never passed through. A translated
// edit's displayText() is the value as the field stores it: literals in
// place and the blank character for each unfilled position.
#ifndef APP_DBCTRLS_EDIT_MASK_H_
#define APP_DBCTRLS_EDIT_MASK_H_

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

struct TEditMask {
  QString qt_mask;  // for QLineEdit::setInputMask ("" without a mask)
  bool save_literals = true;
  QChar blank = QLatin1Char(' ');
  int length = 0;  // characters of the edit text
  // The mask holds a time of day: two digits, ":", two digits, ":", two
  // digits. Its values must be real times (CheckMaskedValue).
  bool time_of_day = false;
};

// Translates a field's edit mask; an empty mask gives an empty TEditMask.
TEditMask TranslateEditMask(std::string_view mask);

// The value a masked edit's display text stores: the text with literals
// (dropped when the mask does not save them) and blanks in place, or an
// empty text when no position is filled.
QString MaskedValue(const TEditMask& mask, const QString& display_text);

// Whether every required position of the mask holds a character (a
// position left as the blank character is unfilled). Optional positions
// may stay blank; a mask without required positions is always complete.
bool MaskComplete(const TEditMask& mask, const QString& display_text);

// A masked value with a required position left blank ("09:30:  " in a time
// mask), or a time that no clock shows ("25:00:00"): refused, so that it is
// never stored. what() is ANSI text, like
// every message of the datasets.
class EIncompleteValue : public std::runtime_error {
 public:
  explicit EIncompleteValue(const std::string& ansi_message)
      : std::runtime_error(ansi_message) {}
};

// Throws EIncompleteValue, naming what was typed, unless MaskComplete.
void CheckMaskComplete(const TEditMask& mask, const QString& display_text);

// Whether `value` (hours, ":", minutes, ":", seconds; a blank may stand for
// a leading zero of the hours) is a time of day from 00:00:00 to 23:59:59.
bool IsTimeOfDay(const QString& value);

// CheckMaskComplete, then, for a time-of-day mask, throws EIncompleteValue
// naming the field by `caption` unless the value is a real time of day.
void CheckMaskedValue(const TEditMask& mask, const QString& display_text,
                      const QString& caption);

// The text to give a masked edit for a stored value: the value padded with
// blanks to the mask's length.
QString MaskedEditText(const TEditMask& mask, const QString& value);

}  // namespace app

#endif  // APP_DBCTRLS_EDIT_MASK_H_
