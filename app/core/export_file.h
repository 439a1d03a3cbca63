// An export file that appears under its name only when it is complete.
//
// The bytes go to a temporary file beside the chosen one
// ("<name>.<process id>.<random digits>.tmp", in the same folder, so the
// final rename never crosses file systems; made new, so nothing planted
// under its name is written through); Commit flushes and closes it and
// renames it over the chosen name, replacing an existing file. Until then the
// chosen name keeps whatever it held before. Destroying an uncommitted file
// removes the temporary one, so a failed export leaves nothing half-written
// behind.
//
// Failures raise the platform's EInOutError with the platform's texts and
// numbers (the table in platform/text_file.h).
//
// Writes are buffered (64 KiB). Not thread-safe.
#ifndef APP_CORE_EXPORT_FILE_H_
#define APP_CORE_EXPORT_FILE_H_

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace app {

class TExportFile {
 public:
  // Creates the temporary file. Throws EInOutError.
  explicit TExportFile(std::string file_name);
  ~TExportFile();
  TExportFile(const TExportFile&) = delete;
  TExportFile& operator=(const TExportFile&) = delete;

  // Appends bytes. Throws EInOutError when the system refuses them.
  void Write(std::string_view bytes) {
    char* at = Room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    Appended(at + bytes.size());
  }
  // Room for up to `most` bytes after what is buffered, for a line built in
  // place; Appended(end) then keeps the bytes written up to `end`. Throws
  // EInOutError when the buffer must be written out and the system refuses.
  char* Room(std::size_t most) {
    if (used_ + most > buffer_.size()) MakeRoom(most);
    return buffer_.data() + used_;
  }
  void Appended(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.data());
  }
  // Writes what is buffered, closes the file and gives it its name.
  // Throws EInOutError; the chosen name is then untouched.
  void Commit();

  const std::string& FileName() const { return file_name_; }
  const std::string& TempName() const { return temp_name_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void MakeRoom(std::size_t most);
  void Drain();
  void Discard();

  std::string file_name_;
  std::string temp_name_;
  std::unique_ptr<platform::TTextFile> file_;
  bool committed_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace app

#endif  // APP_CORE_EXPORT_FILE_H_
