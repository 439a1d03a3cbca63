// Files with the access and sharing rules of a Windows workstation, and
// byte-range locks, on POSIX.
//
// Sharing. Windows lets an open deny other handles write access. Here every
// handle with write access holds a read lock on one reserved byte
// (kShareLockOffset); an exclusive (deny-write) open takes a write lock on
// that byte instead. So an exclusive open fails while any other handle has
// write access, and once held it makes every later write-access open fail;
// read-only opens take no lock there and always succeed. The byte lies far
// above 4 GiB, beyond any dBase record lock (0xEFFFFFFE - N) and any page.
//
// Locks are open-file-description locks (F_OFD_SETLK): they belong to the
// handle, so two handles in one process conflict like two processes, and
// closing one descriptor never drops another's locks (the classic POSIX
// trap). Reads are never refused by the kernel; TOsFile::Read with
// `honour_locks` reports a lock violation when another handle holds a write
// lock over the bytes, which is how a page-locked file behaves on Windows.
#ifndef PLATFORM_FILES_H_
#define PLATFORM_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysutils.h"

namespace platform {

enum TFileAccess : std::uint8_t { faRead, faReadWrite };
enum TFileShare : std::uint8_t { fsDenyNone, fsDenyWrite };

// Result of a lock attempt: granted, refused because another handle holds a
// conflicting lock (the distinguishable lock violation), or failed for
// another reason.
enum TLockResult : std::uint8_t { lrGranted, lrViolation, lrFailed };

// Result of a read: bytes read, and whether the read was refused because
// another handle holds a lock over the bytes (then `count` is 0).
struct TReadResult {
  int64_t count = 0;
  bool lock_violation = false;
};

constexpr int64_t kShareLockOffset = int64_t{1} << 62;

// The reason given when the sharing rules refuse an open.
inline constexpr char kSharingViolation[] =
    "The process cannot access the file because it is being used by "
    "another process";

// The sharing rules refused an open or a create: another handle holds the
// file in a way this one may not share. The message is EFOpenError's, with
// kSharingViolation as its reason.
class ESharingViolation : public EFOpenError {
 public:
  ESharingViolation(const std::string& message, std::string path)
      : EFOpenError(message), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// One open file: on disk (TOsFile), in memory, or wrapped by a test that
// makes chosen calls fail (platform/filesystem.h). Closing happens in the
// destructor. Not thread-safe.
class TFile {
 public:
  virtual ~TFile() = default;

  virtual const std::string& Path() const = 0;
  virtual bool CanWrite() const = 0;
  // Reads up to `count` bytes at `offset`; fewer past the end of the file.
  // With `honour_locks`, a region write-locked by another handle is refused
  // as a lock violation.
  virtual TReadResult Read(int64_t offset, void* buffer, int64_t count,
                           bool honour_locks = false) = 0;
  // Writes `count` bytes at `offset`; returns the bytes written, 0 when the
  // write failed.
  virtual int64_t Write(int64_t offset, const void* buffer, int64_t count) = 0;
  // Length of the file in bytes.
  virtual int64_t Size() const = 0;
  // Cuts or extends the file to `size` bytes; false on failure.
  virtual bool Truncate(int64_t size) = 0;
  // Pushes written data to the disk; false on failure.
  virtual bool Flush() = 0;
  // Byte-range lock of [offset, offset + length), exclusive or shared,
  // without waiting.
  virtual TLockResult Lock(int64_t offset, int64_t length,
                           bool exclusive = true) = 0;
  virtual bool Unlock(int64_t offset, int64_t length) = 0;
  // True when some other handle has the file open with write access (it
  // holds the sharing lock).
  virtual bool OthersCanWrite() const = 0;
};

// A file of the operating system. Only regular files are opened: a
// symbolic link at the end of the path is not followed and, like a FIFO, a
// device or a folder, is refused with EFOpenError ("... It is a symbolic
// link, which is not followed", "... It is not a regular file") before
// anything is read or written.
class TOsFile : public TFile {
 public:
  // Opens an existing file. Throws EFOpenError "Cannot open file "%s". %s"
  // when the system refuses or the sharing rules above forbid it.
  static std::unique_ptr<TOsFile> Open(const std::string& path,
                                       TFileAccess access, TFileShare share);
  // Creates (or empties) a file and opens it read-write with `share`.
  // Throws EFOpenError "Cannot create file "%s". %s".
  static std::unique_ptr<TOsFile> Create(const std::string& path,
                                         TFileShare share);
  // Creates a file that must not exist yet (not even as a link), and opens
  // it read-write with `share`. Throws EFOpenError as Create.
  static std::unique_ptr<TOsFile> CreateNew(const std::string& path,
                                            TFileShare share);
  ~TOsFile() override;
  TOsFile(const TOsFile&) = delete;
  TOsFile& operator=(const TOsFile&) = delete;

  const std::string& Path() const override { return path_; }
  bool CanWrite() const override { return access_ == faReadWrite; }
  // A read with `honour_locks` costs one extra system call.
  TReadResult Read(int64_t offset, void* buffer, int64_t count,
                   bool honour_locks = false) override;
  int64_t Write(int64_t offset, const void* buffer, int64_t count) override;
  // Asks the system on every call.
  int64_t Size() const override;
  bool Truncate(int64_t size) override;
  // fdatasync.
  bool Flush() override;
  TLockResult Lock(int64_t offset, int64_t length,
                   bool exclusive = true) override;
  bool Unlock(int64_t offset, int64_t length) override;
  bool OthersCanWrite() const override;

 private:
  TOsFile(int fd, std::string path, TFileAccess access);
  int fd_;
  std::string path_;
  TFileAccess access_;
};

// Whether the name `path` is taken by anything but a folder: a file, or a
// symbolic link (even one to nothing), a FIFO or a device, which TOsFile
// then refuses to open. Links are not followed.
bool FileExists(const std::string& path);
// Whether `path` is a regular file itself (not a link to one).
bool IsRegularFile(const std::string& path);
// The path of an existing file whose name equals the last part of `path`
// without regard to case (as the file names of a Windows workstation
// match), in the folder `path` names; `path` itself when it exists as
// given; "" when there is none.
std::string FindFileIgnoringCase(const std::string& path);
bool DeleteFile(const std::string& path);
// Names (not paths) of the regular files in `folder`; empty when it cannot
// be read.
std::vector<std::string> ListFiles(const std::string& folder);
bool RenameFile(const std::string& from, const std::string& to);
// Pushes the entries of `folder` (creations, deletions, renamings of its
// files) to the disk; false when the system reports a failure.
bool SyncFolder(const std::string& folder);
bool DirectoryExists(const std::string& path);
// The folder of the running executable, with a trailing "/".
std::string ExecutableDir();
// An absolute, normalised path; relative paths count from `base` (the
// current folder when empty).
std::string ExpandFileName(const std::string& path,
                           const std::string& base = std::string());
std::string ExtractFilePath(const std::string& path);  // with trailing "/"
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);  // with the "."
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The whole content of a file. Throws EFOpenError when it cannot be opened.
std::string ReadWholeFile(const std::string& path);
// At most the first `limit` bytes of a file, so that a huge file (or a
// device such as /dev/zero) named by a setting costs no more than `limit`;
// `*cut` tells whether more followed. Throws EFOpenError when it cannot be
// opened.
std::string ReadFileHead(const std::string& path, std::size_t limit, bool* cut);
// Whether this process may write to the file or folder `path` (its
// effective user and groups, as the system decides); false when `path` is
// not there.
bool MayWrite(const std::string& path);

// Sleeps `milliseconds`.
void Sleep(int milliseconds);
// The computer's name, at most 16 characters.
std::string ComputerName();
// The process id, for lock diagnostics and temporary names.
int ProcessId();
// The value of the environment variable `name`; "" when it is not set.
std::string EnvironmentVariable(const char* name);
// Sixteen hexadecimal digits from the system's random source, for the
// names of files nobody else may predict (journals, temporary files).
// Throws EInOutError when the system has none to give.
std::string UnpredictableName();

}  // namespace platform

#endif  // PLATFORM_FILES_H_
