// An export file that appears under its name only when it is complete.
//
// The bytes go to a temporary file beside the chosen one
// ("<name>.<process id>.tmp", in the same folder, so the final rename never
// crosses file systems); Commit flushes and closes it and renames it over the
// chosen name, replacing an existing file. Until then the chosen name keeps
// whatever it held before. Destroying an uncommitted file removes the
// temporary one, so a failed export leaves nothing half-written behind.
//
// Failures raise the platform's EInOutError with the platform's texts:
//   2    "File not found"        a folder of the path does not exist
//   3    "Invalid filename"      empty or impossible name
//   4    "Too many open files"
//   5    "File access denied"    no right to write there, or the name is a
//                                folder
//   101  "Disk full"             no space left (or the file-size limit)
//   n    "I/O error n"           anything else, n the system's error number
//
// Writes are buffered (64 KiB). Not thread-safe.
#ifndef APP_ADMIN_EXPORT_FILE_H_
#define APP_ADMIN_EXPORT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/sysutils.h"

namespace app {

// The platform's input/output error for a system error number.
platform::EInOutError InOutError(int system_error);

class TExportFile {
 public:
  // Creates the temporary file. Throws EInOutError.
  explicit TExportFile(std::string file_name);
  ~TExportFile();
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  // Appends bytes. Throws EInOutError when the system refuses them.
  void Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize) Drain();
    buffer_.append(bytes);
  }
  // Where the next bytes may be appended in place (a line built piece by
  // piece); Appended() follows them.
  std::string& Tail() { return buffer_; }
  void Appended() {
    if (buffer_.size() >= kBufferSize) Drain();
  }
  // Writes what is buffered, closes the file and gives it its name.
  // Throws EInOutError; the chosen name is then untouched.
  void Commit();

  const std::string& FileName() const { return file_name_; }
  const std::string& TempName() const { return temp_name_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void Drain();
  void Discard();

  std::string file_name_;
  std::string temp_name_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  std::string buffer_;
};

}  // namespace app

#endif  // APP_ADMIN_EXPORT_FILE_H_
