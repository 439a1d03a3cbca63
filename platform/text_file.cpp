#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

constexpr int kFileNotFound = 2;
constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;

// The platform's error number for a system error number.
int PlatformErrorCode(int system_error) {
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

// The error of the call that just failed; some C library calls fail
// without naming a reason.
EInOutError LastError() { return InOutError(errno != 0 ? errno : EIO); }

}  // namespace

EInOutError InOutError(int system_error) {
  const int code = PlatformErrorCode(system_error);
  switch (code) {
    case kFileNotFound:
      return EInOutError("File not found", code);
    case kInvalidFilename:
      return EInOutError("Invalid filename", code);
    case kTooManyOpenFiles:
      return EInOutError("Too many open files", code);
    case kAccessDenied:
      return EInOutError("File access denied", code);
    case kDiskFull:
      return EInOutError("Disk full", code);
    default:
      return EInOutError(FormatText("I/O error %d", {IntToStr(code)}), code);
  }
}

void CheckWritableName(const std::string& path) {
  if (path.empty() || path.back() == '/') throw InOutError(EINVAL);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw InOutError(EISDIR);
}

TTextFile::TTextFile(const std::string& path) {
  errno = 0;
  // Made new, so that no file or link left under the name is written
  // through.
  const int fd = ::open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw LastError();
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const EInOutError error = LastError();
    ::close(fd);
    ::unlink(path.c_str());
    throw error;
  }
}

TTextFile::~TTextFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void TTextFile::Write(const char* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) throw LastError();
}

void TTextFile::Close() {
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  // On the disk, not only handed to the system: a file renamed into place
  // after a power cut must not come back empty.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
    const EInOutError error = LastError();
    std::fclose(file);
    throw error;
  }
  errno = 0;
  if (std::fclose(file) != 0) throw LastError();
}

void ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) throw InOutError(error.value());
  // The new name is pushed to the disk with its folder; a folder that
  // cannot be pushed (some network file systems) keeps the rename all the
  // same.
  std::filesystem::path folder = std::filesystem::path(to).parent_path();
  if (folder.empty()) folder = ".";
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor >= 0) {
    ::fsync(descriptor);
    ::close(descriptor);
  }
}

}  // namespace platform
