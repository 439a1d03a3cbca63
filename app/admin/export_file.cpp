/*
 * Maps system error numbers onto the platform's input/output error codes and texts, and runs
 * TExportFile's temporary-file lifecycle. The constructor opens a temporary file beside the chosen
 * name, Commit drains the buffer, flushes, closes and renames that file over the chosen name, and
 * the destructor discards it when Commit never finished. Every failure goes through InOutError, so
 * callers catch one exception type whose code and text follow the table in the header.
 */
#include "app/admin/export_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace app {

namespace {

constexpr int kFileNotFound = 2;
constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;

// The platform's error number for a system error number.
int PlatformErrorCode(int system_error) {
  // Several system numbers fold into one platform code. For example, ENOENT gives 2, and EISDIR or
  // EROFS give 5. Any number not listed passes through unchanged, so InOutError reports it as "I/O
  // error n".
  switch (static_cast<std::errc>(system_error)) {
    case std::errc::no_such_file_or_directory:
      return kFileNotFound;
    case std::errc::not_a_directory:
    case std::errc::filename_too_long:
    case std::errc::invalid_argument:
    case std::errc::illegal_byte_sequence:
      return kInvalidFilename;
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
      return kTooManyOpenFiles;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system:
    case std::errc::is_a_directory:
    case std::errc::text_file_busy:
      return kAccessDenied;
    case std::errc::no_space_on_device:
    case std::errc::file_too_large:
      return kDiskFull;
    default:
      return system_error;
  }
}

}  // namespace

platform::EInOutError InOutError(int system_error) {
  const int code = PlatformErrorCode(system_error);
  // The texts are fixed per code. Only the default branch formats the number into the message.
  switch (code) {
    case kFileNotFound:
      return platform::EInOutError("File not found", code);
    case kInvalidFilename:
      return platform::EInOutError("Invalid filename", code);
    case kTooManyOpenFiles:
      return platform::EInOutError("Too many open files", code);
    case kAccessDenied:
      return platform::EInOutError("File access denied", code);
    case kDiskFull:
      return platform::EInOutError("Disk full", code);
    default:
      return platform::EInOutError(
          platform::FormatText("I/O error %d", {platform::IntToStr(code)}),
          code);
  }
}

TExportFile::TExportFile(std::string file_name)
    : file_name_(std::move(file_name)) {
  // An empty name, or one ending in a slash, names no file. It fails with EINVAL, which becomes
  // code 3, before anything is created on disk.
  if (file_name_.empty() || file_name_.back() == '/') {
    throw InOutError(EINVAL);
  }
  std::error_code error;
  // The error code is only there to avoid an exception. A path that does not exist just gives
  // false and goes on to fopen.
  if (std::filesystem::is_directory(file_name_, error))
    throw InOutError(EISDIR);
  // The process id in the name keeps two running instances from sharing one temporary file for the
  // same target.
  temp_name_ =
      file_name_ + "." + platform::IntToStr(platform::ProcessId()) + ".tmp";
  errno = 0;
  file_ = std::fopen(temp_name_.c_str(), "wb");
  // fopen need not set errno. A zero is turned into EIO so the exception never carries code 0.
  if (file_ == nullptr) throw InOutError(errno != 0 ? errno : EIO);
  buffer_.resize(kBufferSize);
}

TExportFile::~TExportFile() {
  if (!committed_) Discard();
}

void TExportFile::MakeRoom(std::size_t most) {
  Drain();
  if (most > buffer_.size()) buffer_.resize(most);
}

void TExportFile::Drain() {
  if (used_ == 0) return;
  errno = 0;
  const std::size_t written = std::fwrite(buffer_.data(), 1, used_, file_);
  // A short write throws before used_ is reset, so the unwritten bytes stay counted.
  if (written != used_) throw InOutError(errno != 0 ? errno : EIO);
  used_ = 0;
}

void TExportFile::Commit() {
  Drain();
  errno = 0;
  if (std::fflush(file_) != 0) throw InOutError(errno != 0 ? errno : EIO);
  // file_ is cleared before fclose. If fclose throws, the destructor's Discard does not close the
  // same handle a second time, but still removes the temporary file.
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(file) != 0) throw InOutError(errno != 0 ? errno : EIO);
  std::error_code error;
  // committed_ is set only after the rename succeeds. Any throw above leaves it false, so the
  // destructor removes the temporary file and the chosen name keeps its old contents.
  std::filesystem::rename(temp_name_, file_name_, error);
  if (error) throw InOutError(error.value());
  committed_ = true;
}

// Errors are ignored here because Discard runs from the destructor, which must not throw.
void TExportFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ignored;
  std::filesystem::remove(temp_name_, ignored);
}

}  // namespace app
