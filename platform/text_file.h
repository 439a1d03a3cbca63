// Files written front to back for other programs to read (the punch
// exports), through the C library's buffered streams. Every failure becomes
// the platform's EInOutError, with the platform's texts and numbers:
//
//   code  message                when
//   2     "File not found"       a folder of the path does not exist
//   3     "Invalid filename"     empty or impossible name
//   4     "Too many open files"
//   5     "File access denied"   no right to write there, or the name is a
//                                folder
//   101   "Disk full"            no space left (or the file-size limit)
//   n     "I/O error n"          anything else, n the system's error number
#ifndef PLATFORM_TEXT_FILE_H_
#define PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/sysutils.h"

namespace platform {

// The platform's input/output error for a system error number (errno).
EInOutError InOutError(int system_error);

// Throws EInOutError when `path` cannot name a file to be written: an empty
// name or one ending in "/" ("Invalid filename"), an existing folder ("File
// access denied").
void CheckWritableName(const std::string& path);

// A new file created for writing, written from its start. The destructor
// closes a file not closed yet and ignores any failure then. Not
// thread-safe.
class TTextFile {
 public:
  // Creates the file, which must not exist yet: a file or a symbolic link
  // under its name is refused, never written through. Throws EInOutError.
  explicit TTextFile(const std::string& path);
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Writes `size` bytes after those written before. Throws EInOutError when
  // the system takes fewer.
  void Write(const char* data, std::size_t size);
  // Pushes what the stream holds to the disk and closes the file. Throws
  // EInOutError; the file is closed in any case.
  void Close();

 private:
  std::FILE* file_;
};

// Renames `from` to `to` within one file system, replacing a file `to`,
// and pushes the folder to the disk. Throws EInOutError; `to` is then
// untouched.
void ReplaceFile(const std::string& from, const std::string& to);

}  // namespace platform

#endif  // PLATFORM_TEXT_FILE_H_
