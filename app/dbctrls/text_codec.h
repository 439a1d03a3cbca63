// Text crosses between the window (QString) and the datasets (single-byte
// text in the workstation's ANSI code page) only through these two calls.
#ifndef APP_DBCTRLS_TEXT_CODEC_H_
#define APP_DBCTRLS_TEXT_CODEC_H_

#include <QString>
#include <string>
#include <string_view>

namespace app {

QString FromAnsi(std::string_view text);
std::string ToAnsi(const QString& text);

}  // namespace app

#endif  // APP_DBCTRLS_TEXT_CODEC_H_
