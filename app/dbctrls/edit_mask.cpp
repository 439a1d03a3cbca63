/*
 * Translates an edit mask written as "chars;literals;blank" into a Qt input mask. It also counts
 * its display positions, keeps its blank character, notes whether literals are saved and flags a
 * hh:mm:ss shape. MaskedValue, MaskComplete and the check functions walk the translated Qt mask
 * against an editor's display text. Each of them counts one display position per mask character,
 * and an escaped literal counts once for both its characters. MaskedEditText pads a stored value
 * out to the mask's length, ready for an editor.
 */
#include "app/dbctrls/edit_mask.h"

#include <QRegularExpression>
#include <string>

#include "app/dbctrls/text_codec.h"

namespace app {

namespace {

// The Qt mask letter for a mask character, or 0 for a literal.
char QtLetter(char c) {
  // The digit sense is swapped: '0' (required digit) becomes Qt's required '9', and '9' (optional
  // digit) becomes Qt's optional '0'.
  switch (c) {
    case '0':
      return '9';
    case '9':
      return '0';
    case '#':
      return '#';
    case 'L':
      return 'A';
    case 'l':
      return 'a';
    case 'A':
      return 'N';
    case 'a':
      return 'n';
    case 'C':
      return 'X';
    case 'c':
      return 'x';
    default:
      return 0;
  }
}

bool IsQtSpecial(QChar c) {
  // These are Qt mask syntax, so a literal equal to one of them must be escaped.
  static const QString kSpecial = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
  return kSpecial.contains(c);
}

}  // namespace

TEditMask TranslateEditMask(std::string_view mask) {
  TEditMask result;
  // An empty qt_mask is what the functions below treat as having no mask.
  if (mask.empty()) return result;
  // Split "chars;literals;blank". The blank may itself be ";" only as the
  // last character, so split from the left for the first two parts.
  std::string_view chars = mask;
  std::size_t first = mask.find(';');
  if (first != std::string_view::npos) {
    chars = mask.substr(0, first);
    std::string_view rest = mask.substr(first + 1);
    std::size_t second = rest.find(';');
    std::string_view literals = rest.substr(0, second);
    // For "000;0;_" this gives chars "000", save_literals false and blank '_'.
    result.save_literals = literals != "0";
    // The blank is set only when a character follows the second ';'; otherwise the default is
    // kept.
    if (second != std::string_view::npos && second + 1 < rest.size()) {
      result.blank = QLatin1Char(rest[second + 1]);
    }
  }
  QString qt;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char c = chars[i];
    if (c == '!') continue;  // blanks are shown in place anyway
    if (c == '<' && i + 1 < chars.size() && chars[i + 1] == '>') {
      qt += QLatin1Char('!');
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      qt += QLatin1Char(c);
      continue;
    }
    if (c == '\\' && i + 1 < chars.size())
      c = chars[++i];
    else if (char letter = QtLetter(c)) {
      qt += QLatin1Char(letter);
      ++result.length;
      continue;
    }
    // An underscore in the mask becomes a space literal.
    QChar literal = QChar::fromLatin1(c == '_' ? ' ' : c);
    if (IsQtSpecial(literal)) qt += QLatin1Char('\\');
    qt += literal;
    ++result.length;
  }
  // With "000;0;_" this yields qt_mask "999;_" and a length of 3.
  result.qt_mask = qt + QLatin1Char(';') + result.blank;
  // The shape of a time: Qt digit letters around two ":" literals.
  static const QRegularExpression kTimeShape(
      QStringLiteral("^[09]{2}:[09]{2}:[09]{2};"));
  // A mask such as "00:00:00" translates to "99:99:99;_", which matches.
  result.time_of_day = kTimeShape.match(result.qt_mask).hasMatch();
  return result;
}

QString MaskedValue(const TEditMask& mask, const QString& display_text) {
  if (mask.qt_mask.isEmpty()) return display_text;
  // Walk the Qt mask to tell the literal positions from the input ones.
  QString value;
  bool filled = false;
  int pos = 0;
  const QString& m = mask.qt_mask;
  // This stops at the ';' before the blank character.
  for (int i = 0; i < m.size() && m[i] != QLatin1Char(';'); ++i) {
    QChar c = m[i];
    if (c == QLatin1Char('<') || c == QLatin1Char('>') ||
        c == QLatin1Char('!')) {
      continue;
    }
    bool literal = false;
    if (c == QLatin1Char('\\')) {
      ++i;
      literal = true;
    } else {
      literal = !QString::fromLatin1("AaNnXx90Dd#HhBb").contains(c);
    }
    // Positions past the end of the display text count as blank.
    QChar shown = pos < display_text.size() ? display_text[pos] : mask.blank;
    ++pos;
    if (literal) {
      if (mask.save_literals) value += shown;
    } else {
      if (shown != mask.blank) filled = true;
      value += shown;
    }
  }
  // If every input position is blank, the result is empty: with blank '_' and literals not saved,
  // "__/__" gives "" and "12/__" gives "12__".
  return filled ? value : QString();
}

bool MaskComplete(const TEditMask& mask, const QString& display_text) {
  int pos = 0;
  const QString& m = mask.qt_mask;
  for (int i = 0; i < m.size() && m[i] != QLatin1Char(';'); ++i) {
    const QChar c = m[i];
    if (c == QLatin1Char('<') || c == QLatin1Char('>') ||
        c == QLatin1Char('!')) {
      continue;
    }
    // An escaped literal takes one display position and is never required.
    if (c == QLatin1Char('\\')) {
      ++i;
      ++pos;
      continue;
    }
    // Qt's upper-case letters (and "9") are the required positions.
    const bool required = QStringLiteral("ANX9DHB").contains(c);
    const QChar shown =
        pos < display_text.size() ? display_text[pos] : mask.blank;
    ++pos;
    // With mask "99;_", the text "1_" fails here at its second position.
    if (required && shown == mask.blank) return false;
  }
  return true;
}

void CheckMaskComplete(const TEditMask& mask, const QString& display_text) {
  if (mask.qt_mask.isEmpty() || MaskComplete(mask, display_text)) return;
  QString shown = display_text;
  // Blanks are shown as '_' in the message, and EIncompleteValue is thrown so nothing is written.
  shown.replace(mask.blank, QLatin1Char('_'));
  throw EIncompleteValue(
      ToAnsi(QStringLiteral("VALOR INCOMPLETO: \"%1\". Preencha cada posição "
                            "marcada com \"_\". Nada foi gravado.")
                 .arg(shown)));
}

bool IsTimeOfDay(const QString& value) {
  if (value.size() != 8 || value[2] != QLatin1Char(':') ||
      value[5] != QLatin1Char(':')) {
    return false;
  }
  // This reads two digits and checks them against limit. A leading space in the hour counts as 0,
  // so " 9:30:00" passes while "24:00:00" fails. The unicode() bounds reject non-ASCII characters
  // that isDigit() accepts.
  const auto part = [&](int at, int limit) {
    QChar high = value[at];
    if (at == 0 && high == QLatin1Char(' ')) high = QLatin1Char('0');
    const QChar low = value[at + 1];
    if (!high.isDigit() || !low.isDigit() || high.unicode() > '9' ||
        low.unicode() > '9') {
      return false;
    }
    return (high.unicode() - '0') * 10 + (low.unicode() - '0') <= limit;
  };
  return part(0, 23) && part(3, 59) && part(6, 59);
}

void CheckMaskedValue(const TEditMask& mask, const QString& display_text,
                      const QString& caption) {
  CheckMaskComplete(mask, display_text);
  // Completeness is checked first, and the time range only for masks of the time shape.
  if (!mask.time_of_day || IsTimeOfDay(display_text)) return;
  throw EIncompleteValue(ToAnsi(
      QStringLiteral("HORÁRIO INVÁLIDO em \"%1\": \"%2\". Use um horário "
                     "de 00:00:00 a 23:59:59. Nada foi gravado.")
          .arg(caption, display_text.trimmed())));
}

QString MaskedEditText(const TEditMask& mask, const QString& value) {
  // A value shorter than the mask is padded with blanks: with length 8, "12:30" gets 3 blanks. A
  // value of the mask's length or longer is returned unchanged.
  if (mask.qt_mask.isEmpty() || value.size() >= mask.length) return value;
  return value + QString(mask.length - value.size(), mask.blank);
}

}  // namespace app
