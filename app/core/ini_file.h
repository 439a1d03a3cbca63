// A small reader of sections-and-keys settings files ("[SECTION]" lines,
// "KEY=value" lines). Section and key names compare without regard to case;
// a value is the rest of its line after the first "=", trimmed; the first
// occurrence of a key in a section counts; lines starting with ";" and lines
// without "=" are ignored. Text is taken as it is stored (single-byte).
#ifndef APP_CORE_INI_FILE_H_
#define APP_CORE_INI_FILE_H_

#include <map>
#include <string>
#include <string_view>

namespace app {

class TIniFile {
 public:
  // Parses settings text.
  static TIniFile FromText(std::string_view text);
  // Reads a file; throws the platform's EFOpenError when it cannot be read.
  static TIniFile FromFile(const std::string& path);

  // The value of `key` in `section`, or `default_value` when either is
  // missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

 private:
  std::map<std::string, std::string> values_;  // "SECTION\nKEY" upper-cased
};

}  // namespace app

#endif  // APP_CORE_INI_FILE_H_
