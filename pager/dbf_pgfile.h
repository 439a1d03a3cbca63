// TPagedFile: the base of every file of the engine (tables, indexes, memos).
//
// It owns one open file: a file of its file system (the operating
// system's unless SetFileSystem names another), or the caller's memory
// stream in the memory modes. It gives its subclasses a header block held in
// memory, fixed-size records addressed by number, a record count derived from
// the file size, and the multi-user machinery: open modes with sharing,
// byte-range record locks and a temporary upgrade to exclusive access. Record
// data is not cached, with one exception: a handle that has the file to
// itself (an exclusive mode on disk) keeps a copy of the last record it
// wrote whole, and a read of that record is answered from the copy (a
// dataset reads its record back after every post). Any other write or
// truncation of the handle forgets it. Every record write goes to the
// stream.
//
// Addressing (PageOffset of record N):
//   records follow the header: record 0 is byte 0 (the header); record N >= 1
//     starts at header offset + header size + (N - 1) * page size (tables);
//   otherwise: record N starts at N * page size (index and memo files).
//
// Locks:
//   dBase-style (tables): record N locks the one byte at 0xEFFFFFFE - N;
//     record 0 is the header lock that serialises appends. These bytes lie far
//     beyond any data, so they never block reads.
//   page locks (indexes, memos): the record's own bytes. Another process's
//     read of such bytes waits (1 ms steps) until the lock is released.
//   Waits (a lock with wait: 10 ms steps; a refused read: 1 ms steps) last
//     until granted unless the file has a wait limit (SetWaitLimit): past it
//     they throw ELockTimeout, and the operation that waited changed nothing.
//
// Not thread-safe; several processes co-operate through the locks.
#ifndef PAGER_DBF_PGFILE_H_
#define PAGER_DBF_PGFILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pager/dbf_common.h"
#include "platform/filesystem.h"

namespace pager {

// Open modes, numbered as stored.
enum TPagedFileMode : std::uint8_t {
  pfNone = 0,
  pfMemoryCreate = 1,
  pfMemoryOpen = 2,
  pfExclusiveCreate = 3,
  pfExclusiveOpen = 4,
  pfSharedCreate = 5,
  pfSharedOpen = 6,
  pfReadOnly = 7,
};

// A memory stream for the memory modes. Owned by the caller of SetStream; it
// outlives the file object so a table kept in memory can be opened again.
class TMemoryStream {
 public:
  std::vector<unsigned char>& Bytes() { return bytes_; }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

class TPagedFile {
 public:
  TPagedFile();
  virtual ~TPagedFile();
  TPagedFile(const TPagedFile&) = delete;
  TPagedFile& operator=(const TPagedFile&) = delete;

  // ---- Virtual operations ----
  virtual void SetHeaderOffset(int32_t offset);
  virtual void SetRecordSize(int32_t size);
  virtual void SetHeaderSize(int32_t size);
  virtual void SetRecordsAfterHeader(bool value);
  // Byte-range lock of [offset, offset + length), exclusive or shared; with
  // `wait`, retries every 10 ms while another handle holds a conflicting
  // lock. True when held. Throws ELockTimeout when the wait limit runs out.
  virtual bool LockRegion(int64_t offset, int64_t length, bool wait,
                          bool exclusive);
  virtual bool UnlockRegion(int64_t offset, int64_t length);
  // One attempt at a shared or exclusive lock of [offset, offset + length);
  // granted at once without a file of the file system (memory modes).
  platform::TLockResult TryLockRegion(int64_t offset, int64_t length,
                                      bool exclusive);
  virtual void CloseFile();
  // Opens the file in the current mode. Throws EDbfError
  // "Open: file not found: "%s"." for a missing file without auto-create,
  // platform::EFOpenError when the system refuses.
  virtual void OpenFile();
  virtual void AcquireExclusive();
  virtual void ReleaseExclusive();
  // Reads record N into `buffer` (record size bytes); returns the bytes
  // read, 0 past the end of the file (the buffer is then left as it was).
  virtual int32_t ReadRecord(int32_t n, void* buffer);
  // Writes record N; a write that writes nothing sets the write error.
  virtual void WriteRecord(int32_t n, const void* buffer);
  // Marks the header changed; in shared modes writes it at once.
  virtual void HeaderChanged();
  virtual void Flush() {}

  // ---- Non-virtual operations ----
  void SetFileName(const std::string& name);  // ignored while active
  void SetStream(TMemoryStream* stream);      // ignored while active
  // Where the file is opened (borrowed; nullptr: the operating system's
  // files). Ignored while active.
  void SetFileSystem(platform::TFileSystem* file_system);
  platform::TFileSystem& FileSystem() const { return *file_system_; }
  void SetPageSize(int32_t size);
  int64_t PageOffset(int32_t n) const;
  void ReadHeader();
  void WriteHeader();
  // Whole records in the file (asks the system each time when shared).
  virtual int32_t RecordCount();
  // The same, as the last RecordCount (or a write of this handle) found it.
  int32_t RecordCountAsLastSeen() const { return page_count_; }
  void SetRecordCount(int32_t count);
  bool IsRecordPresent(int32_t n);
  // Record lock (see the header comment); true at once when not shared.
  // A shared one (page-locked files) only keeps writers out.
  bool LockRecord(int32_t n, bool wait, bool exclusive = true);
  void UnlockRecord(int32_t n);
  // Releases the locks of record `n` and of the header (record 0). With
  // dBase-style locks, which lie side by side, one call releases them and
  // every lock of the records between: for a caller that keeps none there.
  void UnlockRecordAndHeader(int32_t n);
  // Throws EDbfError "Exclusive access is required for this operation." when
  // the file is shared.
  void RequireExclusive() const;
  bool IsCreateMode() const;
  bool IsShared() const;
  unsigned char ReadNextByte();
  void WriteByteHere(unsigned char value);
  void ClearWriteError() { write_error_ = false; }
  // Removes the file from disk; only when not active.
  void DeleteFile();

  // ---- Properties ----
  const std::string& FileName() const { return file_name_; }
  TPagedFileMode Mode() const { return mode_; }
  void SetMode(TPagedFileMode mode) { mode_ = mode; }
  bool AutoCreate() const { return auto_create_; }
  void SetAutoCreate(bool value) { auto_create_ = value; }
  bool Active() const { return active_; }
  int32_t HeaderOffset() const { return header_offset_; }
  int32_t HeaderSize() const { return header_size_; }
  int32_t RecordSize() const { return record_size_; }
  int32_t PageSize() const { return page_size_; }
  int32_t PagesPerRecord() const { return pages_per_record_; }
  bool RecordsAfterHeader() const { return records_after_header_; }
  bool DbaseLocks() const { return dbase_locks_; }
  void SetDbaseLocks(bool value) { dbase_locks_ = value; }
  bool WriteError() const { return write_error_; }
  bool HeaderIsChanged() const { return header_changed_; }
  unsigned char* Header() { return header_.data(); }
  const unsigned char* Header() const { return header_.data(); }
  // Current length of the stream (asks the system in file modes).
  int64_t StreamSize() const;
  // Position for ReadNextByte/WriteByteHere.
  void SetPosition(int64_t position) { position_ = position; }
  int64_t Position() const { return position_; }

  // True when no other handle can be writing to the file now (memory
  // streams, exclusive modes, or no other writer has the file open).
  bool IsSoleWriter() const;

  // Pushes what this handle wrote to the disk; false on failure. Does
  // nothing for memory streams, nor when the handle wrote nothing since its
  // last push unless `others_too` (the file's pages written by any handle
  // are pushed).
  bool SyncToDisk(bool others_too = false);

  // How long (milliseconds) one lock with wait, or one read that another
  // process's lock refuses, keeps retrying before it throws ELockTimeout
  // naming this file; negative: until granted. Files take the process's
  // default (SetDefaultWaitLimit) when they are made; a table file hands its
  // own to its index and memo files.
  void SetWaitLimit(int32_t milliseconds) { wait_limit_ms_ = milliseconds; }
  int32_t WaitLimit() const { return wait_limit_ms_; }
  // The limit of files made from now on (negative, until granted, unless
  // set). Not thread-safe: set it at the start of the program.
  static void SetDefaultWaitLimit(int32_t milliseconds);

 protected:
  // Low-level stream access for subclasses that address bytes directly (memo
  // blocks of other sizes, index headers). `honour_locks` makes the read wait
  // while another process holds a lock over the bytes.
  int64_t ReadBytes(int64_t offset, void* buffer, int64_t count,
                    bool honour_locks);
  int64_t WriteBytes(int64_t offset, const void* buffer, int64_t count);
  // How many writes (and truncations) this handle has made since it was
  // created: a subclass compares two counts to learn whether it wrote.
  int64_t WritesMade() const { return writes_made_; }
  void SetWriteError() { write_error_ = true; }
  // Cuts or extends the stream to `size` bytes (a write error when it
  // cannot).
  void TruncateStream(int64_t size);
  // Writes record `n` followed by `extra` more bytes of `buffer` in the same
  // call; the extra bytes are no record.
  void WriteRecordBytes(int32_t n, const void* buffer, int32_t extra);
  // Whether reads of the header and pages wait on other handles' locks
  // (page-locked files, unless a lock the subclass holds keeps every
  // writer out: SetReadsCovered).
  bool HonoursLocks() const { return !dbase_locks_ && !reads_covered_; }
  void SetReadsCovered(bool value) { reads_covered_ = value; }
  // Takes the file size from the stream again. Writes of records that do
  // not line up with the record grid (descriptors while a table is created)
  // leave the cached size rounded up to whole records.
  void RefreshFileSize() {
    cached_file_size_ = StreamSize();
    size_changed_ = true;
  }

 private:
  bool IsMemoryMode() const {
    return mode_ == pfMemoryCreate || mode_ == pfMemoryOpen;
  }
  void RecomputePagesPerRecord();
  [[noreturn]] void ThrowWaitedTooLong() const;

  platform::TFileSystem* file_system_ = &platform::OsFileSystem();
  std::unique_ptr<platform::TFile> file_;      // null while closed
  TMemoryStream* memory_ = nullptr;            // borrowed or owned below
  std::unique_ptr<TMemoryStream> own_memory_;  // made when none supplied
  int32_t header_offset_ = 0;
  int32_t header_size_ = 0;
  int32_t record_size_ = 0;
  int32_t page_size_ = 0;
  int32_t page_count_ = 0;
  int32_t pages_per_record_ = 0;
  int64_t cached_file_size_ = 0;
  int32_t highest_present_ = 0;
  int64_t writes_made_ = 0;
  int64_t writes_pushed_ = 0;  // writes_made_ at the last push
  std::vector<unsigned char> header_;
  bool active_ = false;
  bool size_changed_ = false;
  bool header_changed_ = false;
  bool records_after_header_ = true;
  TPagedFileMode mode_ = pfReadOnly;
  TPagedFileMode exclusive_return_mode_ = pfNone;
  TPagedFileMode mode_at_open_ = pfNone;
  bool auto_create_ = false;
  bool shared_ = false;
  bool dbase_locks_ = true;
  bool reads_covered_ = false;
  std::string file_name_;
  bool write_error_ = false;
  int64_t position_ = 0;
  int32_t wait_limit_ms_;
  // The last record written whole by an exclusive handle (see the header
  // comment); -1 when none.
  int32_t last_written_ = -1;
  std::vector<unsigned char> last_record_;
};

}  // namespace pager

#endif  // PAGER_DBF_PGFILE_H_
