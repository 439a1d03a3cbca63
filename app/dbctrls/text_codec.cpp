/*
 * Both conversions pass through UTF-8, the encoding of QString's std::string form, converting to
 * or from the workstation's ANSI code page.
 */
#include "app/dbctrls/text_codec.h"

#include "platform/codepage.h"

namespace app {

QString FromAnsi(std::string_view text) {
  return QString::fromStdString(
      platform::CodePageToUtf8(text, platform::AnsiCodePage()));
}

std::string ToAnsi(const QString& text) {
  return platform::Utf8ToCodePage(text.toStdString(), platform::AnsiCodePage());
}

}  // namespace app
