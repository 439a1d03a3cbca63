#include "pager/dbf_pgfile.h"

#include <algorithm>
#include <cstring>

#include "pager/dbf_pgstr.h"
#include "platform/clock.h"

namespace pager {

namespace {

// The dBase lock area: record N's lock byte sits at kLockBase - N.
constexpr int64_t kLockBase = 0xEFFFFFFE;

int32_t default_wait_limit_ms = -1;

// The time one wait has taken, counted from its first refusal.
class TWaitClock {
 public:
  explicit TWaitClock(int32_t limit_ms) : limit_ms_(limit_ms) {}
  // Whether the limit has run out; the first call starts the clock.
  bool RanOut() {
    if (limit_ms_ < 0) return false;
    const int64_t now = platform::SteadyMilliseconds();
    if (!started_) {
      started_ = true;
      start_ = now;
    }
    return now - start_ >= limit_ms_;
  }

 private:
  int32_t limit_ms_;
  bool started_ = false;
  int64_t start_ = 0;
};

// Milliseconds as seconds with their decimals, without the locale: "10",
// "0.25".
std::string SecondsText(int32_t milliseconds) {
  std::string text = std::to_string(milliseconds / 1000);
  int32_t rest = milliseconds % 1000;
  if (rest == 0) return text;
  std::string decimals = std::to_string(1000 + rest).substr(1);
  while (decimals.back() == '0') decimals.pop_back();
  return text + "." + decimals;
}

}  // namespace

TPagedFile::TPagedFile() : wait_limit_ms_(default_wait_limit_ms) {}

void TPagedFile::SetDefaultWaitLimit(int32_t milliseconds) {
  default_wait_limit_ms = milliseconds;
}

void TPagedFile::ThrowWaitedTooLong() const {
  throw ELockTimeout(
      platform::FormatText(kStrLockTimeout,
                           {file_name_, SecondsText(wait_limit_ms_)}),
      file_name_);
}

TPagedFile::~TPagedFile() {
  try {
    CloseFile();
  } catch (...) {
    // A destructor never throws; a header that cannot be written here was
    // already reported through the write-error flag of earlier writes.
  }
}

void TPagedFile::SetHeaderOffset(int32_t offset) {
  if (offset == header_offset_) return;
  last_written_ = -1;
  WriteHeader();
  header_offset_ = offset;
}

void TPagedFile::SetRecordSize(int32_t size) {
  if (size == record_size_) return;
  last_written_ = -1;
  record_size_ = size;
  page_size_ = size;
  size_changed_ = true;
  RecomputePagesPerRecord();
}

void TPagedFile::SetHeaderSize(int32_t size) {
  if (size == header_size_) return;
  last_written_ = -1;
  WriteHeader();
  header_size_ = size < 0 ? 0 : size;
  header_.assign(header_size_, 0);
  size_changed_ = true;
  ReadHeader();
}

void TPagedFile::SetRecordsAfterHeader(bool value) {
  if (value == records_after_header_) return;
  last_written_ = -1;
  records_after_header_ = value;
  size_changed_ = true;
}

void TPagedFile::SetPageSize(int32_t size) {
  if (size == page_size_) return;
  last_written_ = -1;
  page_size_ = size;
  size_changed_ = true;
  RecomputePagesPerRecord();
}

void TPagedFile::RecomputePagesPerRecord() {
  pages_per_record_ = page_size_ > 0 ? record_size_ / page_size_ : 0;
}

int64_t TPagedFile::PageOffset(int32_t n) const {
  if (records_after_header_) {
    if (n == 0) return 0;
    return int64_t{header_offset_} + header_size_ + int64_t{n - 1} * page_size_;
  }
  return int64_t{n} * page_size_;
}

void TPagedFile::SetFileName(const std::string& name) {
  if (!active_) file_name_ = name;
}

void TPagedFile::SetStream(TMemoryStream* stream) {
  if (!active_) memory_ = stream;
}

void TPagedFile::SetFileSystem(platform::TFileSystem* file_system) {
  if (!active_) {
    file_system_ =
        file_system != nullptr ? file_system : &platform::OsFileSystem();
  }
}

// ---- Opening and closing ---------------------------------------------------

void TPagedFile::OpenFile() {
  if (active_) return;
  mode_at_open_ = mode_;
  if (IsMemoryMode()) {
    if (memory_ == nullptr) {
      mode_ = pfMemoryCreate;
      own_memory_ = std::make_unique<TMemoryStream>();
      memory_ = own_memory_.get();
    }
    // The caller's stream has no other users.
    file_ =
        std::make_unique<platform::TBytesFile>(memory_->Bytes(), file_name_);
  } else {
    if (!file_system_->Exists(file_name_)) {
      if (auto_create_) {
        if (mode_ == pfExclusiveOpen) mode_ = pfExclusiveCreate;
        if (mode_ == pfSharedOpen || mode_ == pfReadOnly)
          mode_ = pfSharedCreate;
      }
      if (!IsCreateMode()) {
        mode_ = mode_at_open_;
        throw EDbfError(platform::FormatText(kStrFileNotFound, {file_name_}));
      }
    }
    try {
      platform::TFileShare share =
          (mode_ == pfExclusiveCreate || mode_ == pfExclusiveOpen)
              ? platform::fsDenyWrite
              : platform::fsDenyNone;
      if (IsCreateMode()) {
        file_ = file_system_->Create(file_name_, share);
      } else {
        file_ = file_system_->Open(
            file_name_,
            mode_ == pfReadOnly ? platform::faRead : platform::faReadWrite,
            share);
      }
    } catch (...) {
      mode_ = mode_at_open_;
      throw;
    }
  }
  cached_file_size_ = StreamSize();
  size_changed_ = true;
  shared_ = IsShared();
  active_ = true;
  position_ = 0;
}

void TPagedFile::CloseFile() {
  if (!active_) return;
  try {
    WriteHeader();
  } catch (...) {
    // WriteHeader only sets the write-error flag; nothing else can escape.
  }
  // A memory stream is not freed here: its owner (or this object, for one
  // made at open) keeps it, so a reopen in a memory mode finds the bytes.
  file_.reset();
  last_written_ = -1;
  mode_ = mode_at_open_;
  exclusive_return_mode_ = pfNone;
  active_ = false;
  highest_present_ = 0;
  reads_covered_ = false;
}

void TPagedFile::AcquireExclusive() {
  if (exclusive_return_mode_ != pfNone || !IsShared()) return;
  TPagedFileMode at_open = mode_at_open_;
  exclusive_return_mode_ = mode_ == pfReadOnly ? pfReadOnly : pfSharedOpen;
  TPagedFileMode back = exclusive_return_mode_;
  CloseFile();
  mode_ = pfExclusiveOpen;
  try {
    OpenFile();
    mode_at_open_ = at_open;
    exclusive_return_mode_ = back;
  } catch (const platform::EFOpenError&) {
    // Another process has the file open: stay shared and let the caller
    // find out through RequireExclusive or IsShared.
    mode_ = back;
    OpenFile();
    mode_at_open_ = at_open;
  }
}

void TPagedFile::ReleaseExclusive() {
  if (exclusive_return_mode_ == pfNone) return;
  TPagedFileMode at_open = mode_at_open_;
  TPagedFileMode back = exclusive_return_mode_;
  CloseFile();
  mode_ = back;
  exclusive_return_mode_ = pfNone;
  OpenFile();
  mode_at_open_ = at_open;
}

void TPagedFile::RequireExclusive() const {
  if (IsShared()) throw EDbfError(kStrNeedExclusiveAccess);
}

bool TPagedFile::IsCreateMode() const {
  return mode_ == pfMemoryCreate || mode_ == pfExclusiveCreate ||
         mode_ == pfSharedCreate;
}

bool TPagedFile::IsShared() const {
  return mode_ == pfSharedCreate || mode_ == pfSharedOpen ||
         mode_ == pfReadOnly;
}

void TPagedFile::DeleteFile() {
  if (!active_) file_system_->Delete(file_name_);
}

// ---- Stream access
// -----------------------------------------------------------

int64_t TPagedFile::StreamSize() const {
  return file_ != nullptr ? file_->Size() : 0;
}

int64_t TPagedFile::ReadBytes(int64_t offset, void* buffer, int64_t count,
                              bool honour_locks) {
  if (count <= 0 || offset < 0 || file_ == nullptr) return 0;
  TWaitClock waited(wait_limit_ms_);
  for (;;) {
    platform::TReadResult r = file_->Read(offset, buffer, count, honour_locks);
    if (!r.lock_violation) return r.count;
    if (waited.RanOut()) ThrowWaitedTooLong();
    platform::Sleep(1);
  }
}

int64_t TPagedFile::WriteBytes(int64_t offset, const void* buffer,
                               int64_t count) {
  if (count <= 0 || offset < 0) return 0;
  ++writes_made_;
  last_written_ = -1;
  if (file_ == nullptr) return 0;
  return file_->Write(offset, buffer, count);
}

void TPagedFile::TruncateStream(int64_t size) {
  ++writes_made_;
  last_written_ = -1;
  if (file_ != nullptr && !file_->Truncate(size)) write_error_ = true;
}

bool TPagedFile::IsSoleWriter() const {
  return file_ == nullptr || !shared_ || !file_->OthersCanWrite();
}

bool TPagedFile::SyncToDisk(bool others_too) {
  // A handle that wrote nothing since its last push has nothing of its own
  // left to push (a durable post pushes the table before the window asks).
  if (file_ == nullptr || (writes_made_ == writes_pushed_ && !others_too)) {
    return true;
  }
  if (!file_->Flush()) return false;
  writes_pushed_ = writes_made_;
  return true;
}

// ---- Header
// ------------------------------------------------------------------

void TPagedFile::ReadHeader() {
  WriteHeader();
  if (header_size_ == 0) return;
  // Reads of the header honour page locks when the file uses them, so a
  // reader never sees a header another process is writing. A file shorter
  // than the header gives what it has; the rest reads as zeros.
  int64_t got =
      ReadBytes(header_offset_, header_.data(), header_size_, HonoursLocks());
  std::fill(header_.begin() + std::max<int64_t>(got, 0), header_.end(), 0);
}

void TPagedFile::WriteHeader() {
  if (!header_changed_) return;
  if (header_size_ > 0) {
    int64_t written = WriteBytes(header_offset_, header_.data(), header_size_);
    // A write cut short (a full disk) failed as much as one that wrote
    // nothing.
    if (written < header_size_) write_error_ = true;
    int64_t end = header_offset_ + written;
    if (end > cached_file_size_) {
      cached_file_size_ = end;
      size_changed_ = true;
    }
  }
  header_changed_ = false;
}

void TPagedFile::HeaderChanged() {
  header_changed_ = true;
  if (shared_) WriteHeader();
}

// ---- Records
// -------------------------------------------------------------------

int32_t TPagedFile::ReadRecord(int32_t n, void* buffer) {
  if (!active_ || record_size_ <= 0) return 0;
  if (n == last_written_ && n > 0) {
    std::memcpy(buffer, last_record_.data(), last_record_.size());
    return record_size_;
  }
  return static_cast<int32_t>(
      ReadBytes(PageOffset(n), buffer, record_size_, HonoursLocks()));
}

void TPagedFile::WriteRecord(int32_t n, const void* buffer) {
  WriteRecordBytes(n, buffer, 0);
}

void TPagedFile::WriteRecordBytes(int32_t n, const void* buffer,
                                  int32_t extra) {
  if (!active_ || record_size_ <= 0) return;
  int64_t offset = PageOffset(n);
  int64_t written = WriteBytes(offset, buffer, record_size_ + extra);
  // The record cut short is no record; the extra bytes after it may miss.
  if (written < record_size_) {
    write_error_ = true;
    return;
  }
  // Appending keeps the cached size and page count current without asking
  // the system; a record this handle wrote is there for IsRecordPresent.
  int64_t end = offset + std::min<int64_t>(written, record_size_);
  while (cached_file_size_ < end) {
    cached_file_size_ += record_size_;
    page_count_ += pages_per_record_;
  }
  if (written >= record_size_ && n > highest_present_) highest_present_ = n;
  // Nobody else writes a file held exclusively: the record as written is
  // the record as the file holds it.
  if (mode_ == pfExclusiveCreate || mode_ == pfExclusiveOpen) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    last_record_.assign(bytes, bytes + record_size_);
    last_written_ = n;
  }
}

int32_t TPagedFile::RecordCount() {
  if (shared_ && active_) {
    int64_t size = StreamSize();
    if (size != cached_file_size_) {
      cached_file_size_ = size;
      size_changed_ = true;
    }
  }
  if (size_changed_) {
    int64_t count = 0;
    if (page_size_ > 0 && active_) {
      count =
          records_after_header_
              ? (cached_file_size_ - header_size_ - header_offset_) / page_size_
              : cached_file_size_ / page_size_;
    }
    if (count < 0) count = 0;
    if (count > INT32_MAX) count = INT32_MAX;
    page_count_ = static_cast<int32_t>(count);
    size_changed_ = false;
  }
  return page_count_;
}

void TPagedFile::SetRecordCount(int32_t count) {
  if (count == RecordCount()) return;
  int64_t size =
      records_after_header_
          ? int64_t{header_offset_} + header_size_ + int64_t{count} * page_size_
          : int64_t{count} * page_size_;
  cached_file_size_ = size;
  page_count_ = count;
  TruncateStream(size);
}

bool TPagedFile::IsRecordPresent(int32_t n) {
  if (!shared_ || n > highest_present_) highest_present_ = RecordCount();
  return n >= 0 && n <= highest_present_;
}

// ---- Locks
// -----------------------------------------------------------------------

bool TPagedFile::LockRegion(int64_t offset, int64_t length, bool wait,
                            bool exclusive) {
  if (file_ == nullptr) return true;
  TWaitClock waited(wait_limit_ms_);
  for (;;) {
    platform::TLockResult r = file_->Lock(offset, length, exclusive);
    if (r == platform::lrGranted) return true;
    if (!wait || r != platform::lrViolation) return false;
    if (waited.RanOut()) ThrowWaitedTooLong();
    platform::Sleep(10);
  }
}

platform::TLockResult TPagedFile::TryLockRegion(int64_t offset, int64_t length,
                                                bool exclusive) {
  if (file_ == nullptr) return platform::lrGranted;
  return file_->Lock(offset, length, exclusive);
}

bool TPagedFile::UnlockRegion(int64_t offset, int64_t length) {
  if (file_ == nullptr) return true;
  return file_->Unlock(offset, length);
}

bool TPagedFile::LockRecord(int32_t n, bool wait, bool exclusive) {
  if (!shared_) return true;
  if (dbase_locks_) return LockRegion(kLockBase - n, 1, wait, exclusive);
  return LockRegion(PageOffset(n), record_size_, wait, exclusive);
}

void TPagedFile::UnlockRecord(int32_t n) {
  if (!shared_) return;
  if (dbase_locks_) {
    UnlockRegion(kLockBase - n, 1);
  } else {
    UnlockRegion(PageOffset(n), record_size_);
  }
}

void TPagedFile::UnlockRecordAndHeader(int32_t n) {
  if (!shared_) return;
  if (dbase_locks_ && n >= 0) {
    UnlockRegion(kLockBase - n, int64_t{n} + 1);
    return;
  }
  UnlockRecord(n);
  UnlockRecord(0);
}

unsigned char TPagedFile::ReadNextByte() {
  unsigned char b = 0;
  if (ReadBytes(position_, &b, 1, HonoursLocks()) == 1) ++position_;
  return b;
}

void TPagedFile::WriteByteHere(unsigned char value) {
  if (WriteBytes(position_, &value, 1) == 0) {
    write_error_ = true;
    return;
  }
  ++position_;
  if (position_ > cached_file_size_) {
    cached_file_size_ = position_;
    size_changed_ = true;
  }
}

}  // namespace pager
