#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform {
namespace {

// The system's reason for the last failure, as the platform reports it.
std::string SystemReason(int error) {
  if (error == EAGAIN || error == EACCES) return kSharingViolation;
  return std::strerror(error);
}

// The reason for an open or create the system refused. A lock conflict
// is a sharing violation (SystemReason); here EACCES means rights.
std::string OpenRefusalReason(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) {
    return "Access is denied";
  }
  return std::strerror(error);
}

// One open-file-description lock call; `type` is F_RDLCK, F_WRLCK or F_UNLCK.
int OfdLock(int fd, int64_t offset, int64_t length, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool IsViolation(int error) { return error == EAGAIN || error == EACCES; }

// Takes the sharing lock of a new handle (see the header): a read lock for
// deny-none write access, a write lock for deny-write. Read-only deny-none
// handles take none.
bool TakeShareLock(int fd, TFileAccess access, TFileShare share) {
  if (share == fsDenyWrite)
    return OfdLock(fd, kShareLockOffset, 1, F_WRLCK) == 0;
  if (access == faReadWrite)
    return OfdLock(fd, kShareLockOffset, 1, F_RDLCK) == 0;
  return true;
}

}  // namespace

TOsFile::TOsFile(int fd, std::string path, TFileAccess access)
    : fd_(fd), path_(std::move(path)), access_(access) {}

TOsFile::~TOsFile() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// Why a name in the data folder is refused before anything touches it.
constexpr char kIsLink[] = "It is a symbolic link, which is not followed";
constexpr char kNotRegular[] = "It is not a regular file";

// Opens `path` with `flags` as a regular file only. A symbolic link at the
// end of the path is not followed, a FIFO is not waited for, and anything
// that is not a regular file (a FIFO, a device, a folder) is closed again
// untouched: a name planted in a folder other people share can never make
// the program read or write elsewhere. Returns the descriptor, or -1 with
// `reason` set.
int OpenRegular(const std::string& path, int flags, mode_t mode,
                std::string& reason) {
  int fd;
  do {
    fd =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = errno == ELOOP    ? kIsLink
             : errno == EISDIR ? kNotRegular
                               : OpenRefusalReason(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    reason = kNotRegular;
    return -1;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  return fd;
}

// What happens to a file once its sharing lock is held.
enum TAfterLock { alKeep, alEmpty };

// Opens `path` as OpenRegular does with `flags` and takes the sharing lock
// that `access` and `share` ask for; then empties the file if asked. A
// file this call created is removed again when the lock is refused.
// Throws EFOpenError "<failure> "%s". %s".
int OpenLocked(const std::string& path, int flags, TFileAccess access,
               TFileShare share, TAfterLock after, const char* failure) {
  std::string reason;
  const int fd = OpenRegular(path, flags, 0666, reason);
  if (fd < 0) {
    throw EFOpenError(FormatText("%s \"%s\". %s", {failure, path, reason}));
  }
  if (!TakeShareLock(fd, access, share) ||
      (after == alEmpty && ftruncate(fd, 0) != 0)) {
    const int error = errno;
    close(fd);
    if ((flags & O_EXCL) != 0) ::unlink(path.c_str());
    const std::string message =
        FormatText("%s \"%s\". %s", {failure, path, SystemReason(error)});
    if (IsViolation(error)) throw ESharingViolation(message, path);
    throw EFOpenError(message);
  }
  return fd;
}

constexpr char kCannotOpen[] = "Cannot open file";
constexpr char kCannotCreate[] = "Cannot create file";

}  // namespace

std::unique_ptr<TOsFile> TOsFile::Open(const std::string& path,
                                       TFileAccess access, TFileShare share) {
  const int fd = OpenLocked(path, access == faReadWrite ? O_RDWR : O_RDONLY,
                            access, share, alKeep, kCannotOpen);
  return std::unique_ptr<TOsFile>(new TOsFile(fd, path, access));
}

std::unique_ptr<TOsFile> TOsFile::Create(const std::string& path,
                                         TFileShare share) {
  // Emptied only once the sharing lock says the file may be touched at all.
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, faReadWrite, share, alEmpty,
                            kCannotCreate);
  return std::unique_ptr<TOsFile>(new TOsFile(fd, path, faReadWrite));
}

std::unique_ptr<TOsFile> TOsFile::CreateNew(const std::string& path,
                                            TFileShare share) {
  const int fd = OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, faReadWrite, share,
                            alKeep, kCannotCreate);
  return std::unique_ptr<TOsFile>(new TOsFile(fd, path, faReadWrite));
}

TReadResult TOsFile::Read(int64_t offset, void* buffer, int64_t count,
                          bool honour_locks) {
  TReadResult result;
  if (count <= 0) return result;
  if (honour_locks) {
    // Ask whether another handle holds a write lock over these bytes; the
    // probe is a read lock, which conflicts with write locks only.
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    if (fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
      result.lock_violation = true;
      return result;
    }
  }
  char* p = static_cast<char*>(buffer);
  while (result.count < count) {
    ssize_t n = pread(fd_, p + result.count, count - result.count,
                      offset + result.count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.count += n;
  }
  return result;
}

int64_t TOsFile::Write(int64_t offset, const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd_, p + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TOsFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

bool TOsFile::Truncate(int64_t size) { return ftruncate(fd_, size) == 0; }

bool TOsFile::Flush() { return fdatasync(fd_) == 0; }

TLockResult TOsFile::Lock(int64_t offset, int64_t length, bool exclusive) {
  if (OfdLock(fd_, offset, length, exclusive ? F_WRLCK : F_RDLCK) == 0) {
    return lrGranted;
  }
  return IsViolation(errno) ? lrViolation : lrFailed;
}

bool TOsFile::Unlock(int64_t offset, int64_t length) {
  return OfdLock(fd_, offset, length, F_UNLCK) == 0;
}

bool TOsFile::OthersCanWrite() const {
  // A write lock on the sharing byte would conflict with every other
  // handle that has write access; ask without taking it.
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockOffset;
  fl.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindFileIgnoringCase(const std::string& path) {
  if (FileExists(path)) return path;
  std::string folder = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  auto lower = [](std::string s) {
    for (char& c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string wanted = lower(name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           folder.empty() ? std::string(".") : folder, error)) {
    std::string candidate = entry.path().filename().string();
    if (lower(candidate) == wanted &&
        !std::filesystem::is_directory(entry.symlink_status(error))) {
      return folder + candidate;
    }
  }
  return std::string();
}

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(
           folder.empty() ? std::string(".") : folder, error)) {
    if (entry.is_regular_file(error)) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = '\0';
  return ExtractFilePath(buf);
}

std::string ExpandFileName(const std::string& path, const std::string& base) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::filesystem::path b = base.empty() ? std::filesystem::current_path()
                                           : std::filesystem::path(base);
    p = b / p;
  }
  return p.lexically_normal().string();
}

std::string ExtractFilePath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  std::string ext_now = ExtractFileExt(path);
  return path.substr(0, path.size() - ext_now.size()) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EFOpenError(
        FormatText("Cannot open file \"%s\". %s", {path, SystemReason(errno)}));
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ReadFileHead(const std::string& path, std::size_t limit,
                         bool* cut) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EFOpenError(
        FormatText("Cannot open file \"%s\". %s", {path, SystemReason(errno)}));
  }
  std::string content;
  char buffer[65536];
  *cut = false;
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (content.size() + got > limit) {
      content.append(buffer, limit - content.size());
      *cut = true;
      break;
    }
    content.append(buffer, got);
  }
  return content;
}

bool MayWrite(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string ComputerName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  std::string name(buf);
  if (name.size() > 16) name.resize(16);
  return name;
}

int ProcessId() { return static_cast<int>(getpid()); }

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string UnpredictableName() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      throw EInOutError("No random numbers to be had", errno);
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

}  // namespace platform
