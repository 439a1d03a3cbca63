// A small reader of sections-and-keys settings files ("[SECTION]" lines,
// "KEY=value" lines). Section and key names compare without regard to case;
// a value is the rest of its line after the first "=", trimmed; the first
// occurrence of a key in a section counts; lines starting with ";" and lines
// without "=" are ignored.
//
// Text. The file is code page 1252, as a Windows program writes it, or
// UTF-8 (with or without the byte-order mark), as Linux editors write it:
// a file that is valid UTF-8 and holds any byte above 127 is read as UTF-8,
// and its values come back in code page 1252 like any other (characters it
// cannot hold become "?"). Anything else, invalid UTF-8 included, is taken
// byte for byte as code page 1252.
//
// Hostile files. The file is a setting anyone may have mistyped or
// replaced, so reading it is bounded and never fails on its content:
//   - only its first kMaxFileBytes are read (the rest is ignored);
//   - a line longer than kMaxLineBytes is ignored (its key keeps its
//     default);
//   - a file holding a control byte that no text holds (NUL, escape...) is
//     not text (a picture, a program): it is ignored whole.
// Each of these is reported in Problems(), for the window to show.
#ifndef APP_CORE_INI_FILE_H_
#define APP_CORE_INI_FILE_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TIniFile {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMaxLineBytes = 4096;
  // Problems() names at most this many; one more line counts the rest.
  static constexpr std::size_t kMaxProblems = 5;

  // Parses settings text (at most kMaxFileBytes of it are expected).
  static TIniFile FromText(std::string_view text);
  // Reads a file; throws the platform's EFOpenError when it cannot be read.
  static TIniFile FromFile(const std::string& path);

  // The value of `key` in `section`, or `default_value` when either is
  // missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // Whether `section` holds `key` (an empty value counts).
  bool Contains(std::string_view section, std::string_view key) const;

  // What was ignored while reading and why, one Portuguese sentence each,
  // in code page 1252 ("linha 3: mais de 4096 caracteres; ignorada.").
  // Empty for a sound file.
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  void AddProblem(std::string text);

  std::map<std::string, std::string> values_;  // "SECTION\nKEY" upper-cased
  std::vector<std::string> problems_;
  std::size_t more_problems_ = 0;
};

}  // namespace app

#endif  // APP_CORE_INI_FILE_H_
