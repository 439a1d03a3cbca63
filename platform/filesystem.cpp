/*
 * Implements the file-system forms the header declares: the operating system's files, files over a
 * borrowed byte vector, files held in memory by path, and wrappers whose calls a policy may
 * refuse. A memory file system maps each path to a shared node that holds the bytes and the range
 * locks of every open handle. Each TMemoryFile reads and writes those bytes through TBytesFile and
 * checks the node's locks against its own address. Opening takes the sharing lock before anything
 * else, so a refused create leaves the bytes as they were. Fault files ask the borrowed policy
 * before they forward a read, write, truncation or flush to the inner handle.
 */
#include "platform/filesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Forwards each call to TOsFile or to the free file functions. It is instantiated only in
// OsFileSystem.
class TOsFileSystem : public TFileSystem {
 public:
  std::unique_ptr<TFile> Open(const std::string& path, TFileAccess access,
                              TFileShare share) override {
    return TOsFile::Open(path, access, share);
  }
  std::unique_ptr<TFile> Create(const std::string& path,
                                TFileShare share) override {
    return TOsFile::Create(path, share);
  }
  std::unique_ptr<TFile> CreateNew(const std::string& path,
                                   TFileShare share) override {
    return TOsFile::CreateNew(path, share);
  }
  bool Exists(const std::string& path) const override {
    return FileExists(path);
  }
  bool Delete(const std::string& path) override { return DeleteFile(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return RenameFile(from, to);
  }
};

bool Overlaps(int64_t a, int64_t a_length, int64_t b, int64_t b_length) {
  return a < b + b_length && b < a + a_length;
}

}  // namespace

// Throws before any file is touched when the path is already present; otherwise Create opens the
// file read-write with `share`.
std::unique_ptr<TFile> TFileSystem::CreateNew(const std::string& path,
                                              TFileShare share) {
  if (Exists(path)) {
    throw EFOpenError(
        FormatText("Cannot create file \"%s\". %s", {path, "File exists"}));
  }
  return Create(path, share);
}

std::vector<std::string> TFileSystem::List(const std::string& folder) const {
  return ListFiles(folder);
}

bool TFileSystem::SyncFolder(const std::string& folder) {
  return platform::SyncFolder(folder);
}

// A function-local static is built on the first call and lives until the program exits, so every
// caller gets the same object.
TFileSystem& OsFileSystem() {
  static TOsFileSystem file_system;
  return file_system;
}

// ---- Files over bytes ----

TReadResult TBytesFile::Read(int64_t offset, void* buffer, int64_t count,
                             bool) {
  TReadResult result;
  if (count <= 0) return result;
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // Bytes past the end are not read: with 10 bytes, offset 8 and count 5 give clamp(2, 0, 5) = 2,
  // and an offset at or past the end gives 0.
  result.count = std::clamp<int64_t>(size - offset, 0, count);
  if (result.count > 0) {
    std::memcpy(buffer, bytes_.data() + offset,
                static_cast<size_t>(result.count));
  }
  return result;
}

int64_t TBytesFile::Write(int64_t offset, const void* buffer, int64_t count) {
  if (count <= 0 || !CanWrite()) return 0;
  // Writing past the end grows the vector and zero-fills any gap: with 4 bytes, offset 6 and count
  // 2, the size becomes 8 and bytes 4 and 5 are zero.
  if (bytes_.size() < static_cast<size_t>(offset + count)) {
    bytes_.resize(static_cast<size_t>(offset + count));
  }
  std::memcpy(bytes_.data() + offset, buffer, static_cast<size_t>(count));
  return count;
}

bool TBytesFile::Truncate(int64_t size) {
  if (!CanWrite() || size < 0) return false;
  // Shrinking and growing both go through resize, and growth zero-fills.
  bytes_.resize(static_cast<size_t>(size));
  return true;
}

// ---- Memory files ----

struct TMemoryFileSystem::TNode {
  struct TLock {
    // Only compared, never dereferenced: it identifies the handle that holds the lock.
    const TFile* owner;
    int64_t offset;
    int64_t length;
    bool exclusive;
  };
  std::vector<unsigned char> bytes;
  std::vector<TLock> locks;

  // Another handle's lock blocks a request when the two overlap and either one is exclusive.
  // Shared locks therefore coexist, and a handle never conflicts with itself.
  bool Conflicts(const TFile* owner, int64_t offset, int64_t length,
                 bool exclusive) const {
    return std::any_of(locks.begin(), locks.end(), [&](const TLock& lock) {
      return lock.owner != owner && (exclusive || lock.exclusive) &&
             Overlaps(lock.offset, lock.length, offset, length);
    });
  }

  // Takes `owner`'s locks off [offset, offset + length), keeping the parts
  // of them outside it.
  void Release(const TFile* owner, int64_t offset, int64_t length) {
    // Rebuilds the list. For example, an exclusive lock on [0, 10) released over [3, 5) leaves [0,
    // 3) and [5, 10), both still exclusive.
    std::vector<TLock> kept;
    for (const TLock& lock : locks) {
      if (lock.owner != owner ||
          !Overlaps(lock.offset, lock.length, offset, length)) {
        kept.push_back(lock);
        continue;
      }
      if (lock.offset < offset) {
        kept.push_back(
            {owner, lock.offset, offset - lock.offset, lock.exclusive});
      }
      const int64_t end = offset + length;
      const int64_t lock_end = lock.offset + lock.length;
      if (lock_end > end) {
        kept.push_back({owner, end, lock_end - end, lock.exclusive});
      }
    }
    locks.swap(kept);
  }
};

namespace {

using TNode = TMemoryFileSystem::TNode;

// A handle on a file of a TMemoryFileSystem: the node's bytes, with the
// node's locks.
class TMemoryFile : public TBytesFile {
 public:
  // The base binds to node->bytes before node_ takes the pointer. node_ then keeps those bytes
  // alive as long as the handle lives, even after Delete or Rename drops the path.
  TMemoryFile(std::shared_ptr<TNode> node, std::string path, TFileAccess access)
      : TBytesFile(node->bytes, std::move(path), access),
        node_(std::move(node)) {}
  // Releasing the whole range drops every lock this handle holds, so a closed handle no longer
  // blocks others.
  ~TMemoryFile() override { node_->Release(this, 0, INT64_MAX); }

  TReadResult Read(int64_t offset, void* buffer, int64_t count,
                   bool honour_locks) override {
    // A read is checked as a shared request, so only another handle's exclusive lock over the
    // range refuses it.
    if (count > 0 && honour_locks &&
        node_->Conflicts(this, offset, count, false)) {
      TReadResult refused;
      refused.lock_violation = true;
      return refused;
    }
    return TBytesFile::Read(offset, buffer, count, false);
  }

  TLockResult Lock(int64_t offset, int64_t length, bool exclusive) override {
    if (node_->Conflicts(this, offset, length, exclusive)) return lrViolation;
    // Releasing the range first makes the new lock replace this handle's own locks there, so
    // locking a range shared downgrades an exclusive lock instead of stacking both.
    node_->Release(this, offset, length);
    node_->locks.push_back({this, offset, length, exclusive});
    return lrGranted;
  }

  bool Unlock(int64_t offset, int64_t length) override {
    node_->Release(this, offset, length);
    return true;
  }

  bool OthersCanWrite() const override {
    // True when any other handle holds a lock of either kind on the sharing byte.
    return node_->Conflicts(this, kShareLockOffset, 1, true);
  }

 private:
  std::shared_ptr<TNode> node_;
};

// Takes the sharing lock of a new handle, as TOsFile does.
bool TakeShareLock(TFile& file, TFileAccess access, TFileShare share) {
  // Deny-write takes the byte exclusively and fails while any other handle holds it. A read-write
  // open takes it shared and fails only against a deny-write holder. A read-only open without
  // deny-write takes nothing.
  if (share == fsDenyWrite) {
    return file.Lock(kShareLockOffset, 1, true) == lrGranted;
  }
  if (access == faReadWrite) {
    return file.Lock(kShareLockOffset, 1, false) == lrGranted;
  }
  return true;
}

}  // namespace

TMemoryFileSystem::TMemoryFileSystem() = default;
TMemoryFileSystem::~TMemoryFileSystem() = default;

std::unique_ptr<TFile> TMemoryFileSystem::Open(const std::string& path,
                                               TFileAccess access,
                                               TFileShare share) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    throw EFOpenError(FormatText("Cannot open file \"%s\". %s",
                                 {path, std::strerror(ENOENT)}));
  }
  // The handle shares the node, so renaming or deleting the path later leaves the handle on the
  // same bytes.
  auto file = std::make_unique<TMemoryFile>(it->second, path, access);
  // On failure, the handle is destroyed as the exception leaves, and its destructor drops whatever
  // it holds.
  if (!TakeShareLock(*file, access, share)) {
    throw ESharingViolation(
        FormatText("Cannot open file \"%s\". %s", {path, kSharingViolation}),
        path);
  }
  return file;
}

std::unique_ptr<TFile> TMemoryFileSystem::Create(const std::string& path,
                                                 TFileShare share) {
  // operator[] inserts an empty slot for a new path, which gets a fresh node. An existing node is
  // reused together with its open handles.
  std::shared_ptr<TNode>& node = files_[path];
  if (!node) node = std::make_shared<TNode>();
  auto file = std::make_unique<TMemoryFile>(node, path, faReadWrite);
  if (!TakeShareLock(*file, faReadWrite, share)) {
    throw ESharingViolation(
        FormatText("Cannot create file \"%s\". %s", {path, kSharingViolation}),
        path);
  }
  // Emptying comes only after the sharing lock is granted, so a refused create leaves another
  // handle's bytes untouched.
  file->Truncate(0);
  return file;
}

bool TMemoryFileSystem::Exists(const std::string& path) const {
  return files_.count(path) != 0;
}

bool TMemoryFileSystem::Delete(const std::string& path) {
  return files_.erase(path) != 0;
}

std::vector<std::string> TMemoryFileSystem::List(
    const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& entry : files_) {
    const std::string& path = entry.first;
    // Keeps paths that start with `folder`, are longer than it and have no later '/'. With folder
    // "a/", the path "a/x" gives "x", while "a/b/y" and "a/" itself are left out.
    if (path.size() > folder.size() && path.rfind(folder, 0) == 0 &&
        path.find('/', folder.size()) == std::string::npos) {
      names.push_back(path.substr(folder.size()));
    }
  }
  return names;
}

bool TMemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return false;
  // The node is held in a local before erasing, so from == to keeps the file. Any node already at
  // `to` is replaced, and handles open on it keep its bytes.
  std::shared_ptr<TNode> node = it->second;
  files_.erase(it);
  files_[to] = std::move(node);
  return true;
}

// ---- Files with faults ----

namespace {

// Only reads, writes, truncations and flushes consult the policy; locks, size and path pass
// straight through TForwardingFile.
class TFaultFile : public TForwardingFile {
 public:
  TFaultFile(std::unique_ptr<TFile> inner, TFaultPolicy& policy)
      : TForwardingFile(std::move(inner)), policy_(policy) {}

  TReadResult Read(int64_t offset, void* buffer, int64_t count,
                   bool honour_locks) override {
    // Zero-length reads and writes skip the policy. A refused read returns a default result
    // without reaching the inner file.
    if (count > 0 && !policy_.AllowRead(Path(), offset, count)) return {};
    return Inner().Read(offset, buffer, count, honour_locks);
  }

  int64_t Write(int64_t offset, const void* buffer, int64_t count) override {
    if (count > 0 && !policy_.AllowWrite(Path(), offset, count)) return 0;
    return Inner().Write(offset, buffer, count);
  }

  bool Truncate(int64_t size) override {
    // The policy is asked first, so a refused truncation leaves the inner file's size unchanged.
    return policy_.AllowWrite(Path(), size, 0) && Inner().Truncate(size);
  }

  bool Flush() override {
    return policy_.AllowFlush(Path()) && Inner().Flush();
  }

 private:
  TFaultPolicy& policy_;
};

}  // namespace

std::unique_ptr<TFile> TFaultFileSystem::Open(const std::string& path,
                                              TFileAccess access,
                                              TFileShare share) {
  // The inner open runs first, so its exceptions pass through unchanged.
  return std::make_unique<TFaultFile>(inner_.Open(path, access, share),
                                      policy_);
}

// CreateNew is the base form, which calls this Create, so files it makes are wrapped too.
std::unique_ptr<TFile> TFaultFileSystem::Create(const std::string& path,
                                                TFileShare share) {
  return std::make_unique<TFaultFile>(inner_.Create(path, share), policy_);
}

}  // namespace platform
