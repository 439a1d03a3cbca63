// Where the engine's files live, as an interface passed to whoever opens
// them: the operating system's files (OsFileSystem), files held in memory
// (TMemoryFileSystem), or either of them wrapped so that chosen calls fail
// (TFaultFileSystem), which is how tests reach a full disk or a failing
// flush. A file system is borrowed by the objects that open files through
// it and must outlive them.
//
// Every form keeps the sharing and locking rules of platform/files.h: a
// handle with write access holds a shared lock on the sharing byte, a
// deny-write open an exclusive one, and locks belong to the handle, so two
// handles conflict even in one process. Memory files keep those rules among
// the handles of one TMemoryFileSystem.
#ifndef PLATFORM_FILESYSTEM_H_
#define PLATFORM_FILESYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file. Throws EFOpenError "Cannot open file "%s". %s"
  // when it is missing or the sharing rules forbid it.
  virtual std::unique_ptr<TFile> Open(const std::string& path,
                                      TFileAccess access, TFileShare share) = 0;
  // Creates (or empties) a file and opens it read-write with `share`.
  // Throws EFOpenError "Cannot create file "%s". %s".
  virtual std::unique_ptr<TFile> Create(const std::string& path,
                                        TFileShare share) = 0;
  // Creates a file that must not exist yet, as TOsFile::CreateNew. This
  // form asks Exists, then Create; the operating system's files do it in
  // one step.
  virtual std::unique_ptr<TFile> CreateNew(const std::string& path,
                                           TFileShare share);
  virtual bool Exists(const std::string& path) const = 0;
  virtual bool Delete(const std::string& path) = 0;
  // Gives the file `from` the name `to`, replacing a file `to`.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Names (not paths) of the files in `folder` (with its trailing "/"), as
  // ListFiles; this form asks the operating system.
  virtual std::vector<std::string> List(const std::string& folder) const;
  // Pushes the folder's entries (creations, deletions, renamings) to the
  // disk, as SyncFolder; this form asks the operating system.
  virtual bool SyncFolder(const std::string& folder);
};

// The operating system's files; lives as long as the program.
TFileSystem& OsFileSystem();

// A file over bytes its caller keeps (borrowed), which no other handle
// reaches: every lock is granted and nothing needs pushing to a disk. The
// memory modes of the paged file use one over their stream.
class TBytesFile : public TFile {
 public:
  TBytesFile(std::vector<unsigned char>& bytes, std::string path,
             TFileAccess access = faReadWrite)
      : bytes_(bytes), path_(std::move(path)), access_(access) {}

  const std::string& Path() const override { return path_; }
  bool CanWrite() const override { return access_ == faReadWrite; }
  TReadResult Read(int64_t offset, void* buffer, int64_t count,
                   bool honour_locks = false) override;
  int64_t Write(int64_t offset, const void* buffer, int64_t count) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool Truncate(int64_t size) override;
  bool Flush() override { return true; }
  TLockResult Lock(int64_t, int64_t, bool = true) override { return lrGranted; }
  bool Unlock(int64_t, int64_t) override { return true; }
  bool OthersCanWrite() const override { return false; }

 private:
  std::vector<unsigned char>& bytes_;
  std::string path_;
  TFileAccess access_;
};

// A file that passes every call to another one, which it owns. Wrappers
// that watch or change some of the calls derive from it and override
// those.
class TForwardingFile : public TFile {
 public:
  explicit TForwardingFile(std::unique_ptr<TFile> inner)
      : inner_(std::move(inner)) {}

  const std::string& Path() const override { return inner_->Path(); }
  bool CanWrite() const override { return inner_->CanWrite(); }
  TReadResult Read(int64_t offset, void* buffer, int64_t count,
                   bool honour_locks = false) override {
    return inner_->Read(offset, buffer, count, honour_locks);
  }
  int64_t Write(int64_t offset, const void* buffer, int64_t count) override {
    return inner_->Write(offset, buffer, count);
  }
  int64_t Size() const override { return inner_->Size(); }
  bool Truncate(int64_t size) override { return inner_->Truncate(size); }
  bool Flush() override { return inner_->Flush(); }
  TLockResult Lock(int64_t offset, int64_t length,
                   bool exclusive = true) override {
    return inner_->Lock(offset, length, exclusive);
  }
  bool Unlock(int64_t offset, int64_t length) override {
    return inner_->Unlock(offset, length);
  }
  bool OthersCanWrite() const override { return inner_->OthersCanWrite(); }

 protected:
  TFile& Inner() const { return *inner_; }

 private:
  std::unique_ptr<TFile> inner_;
};

// Files held in memory, by path. Not thread-safe.
class TMemoryFileSystem : public TFileSystem {
 public:
  TMemoryFileSystem();
  ~TMemoryFileSystem() override;

  std::unique_ptr<TFile> Open(const std::string& path, TFileAccess access,
                              TFileShare share) override;
  std::unique_ptr<TFile> Create(const std::string& path,
                                TFileShare share) override;
  bool Exists(const std::string& path) const override;
  // An open handle keeps the deleted file's bytes, as on disk.
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::vector<std::string> List(const std::string& folder) const override;
  bool SyncFolder(const std::string&) override { return true; }

  struct TNode;

 private:
  std::map<std::string, std::shared_ptr<TNode>> files_;
};

// Decides which calls of a TFaultFileSystem's files fail. Every method
// answers true to let the call happen and false to make it fail: a write
// then writes nothing, a read reads nothing, a truncation or a flush
// reports failure. A truncation asks AllowWrite with the new size as offset
// and a count of 0.
class TFaultPolicy {
 public:
  virtual ~TFaultPolicy() = default;
  virtual bool AllowWrite(const std::string& path, int64_t offset,
                          int64_t count) {
    (void)path, (void)offset, (void)count;
    return true;
  }
  virtual bool AllowRead(const std::string& path, int64_t offset,
                         int64_t count) {
    (void)path, (void)offset, (void)count;
    return true;
  }
  virtual bool AllowFlush(const std::string& path) {
    (void)path;
    return true;
  }
};

// The files of `inner`, with `policy` deciding which calls fail. Borrows
// both.
class TFaultFileSystem : public TFileSystem {
 public:
  TFaultFileSystem(TFileSystem& inner, TFaultPolicy& policy)
      : inner_(inner), policy_(policy) {}

  std::unique_ptr<TFile> Open(const std::string& path, TFileAccess access,
                              TFileShare share) override;
  std::unique_ptr<TFile> Create(const std::string& path,
                                TFileShare share) override;
  bool Exists(const std::string& path) const override {
    return inner_.Exists(path);
  }
  bool Delete(const std::string& path) override { return inner_.Delete(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  std::vector<std::string> List(const std::string& folder) const override {
    return inner_.List(folder);
  }
  // The policy's AllowFlush decides, asked with the folder's path.
  bool SyncFolder(const std::string& folder) override {
    return policy_.AllowFlush(folder) && inner_.SyncFolder(folder);
  }

 private:
  TFileSystem& inner_;
  TFaultPolicy& policy_;
};

}  // namespace platform

#endif  // PLATFORM_FILESYSTEM_H_
