// Streams over the contents of memo and blob fields. A dataset hands them out
// through TDataSet::CreateBlobStream; the engine implements the interface
// over its memo files, and TMemoryBlobStream serves anything held in memory.
#ifndef DB_BLOB_H_
#define DB_BLOB_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace db {

// bmWrite empties the contents when the stream is created; bmReadWrite keeps
// them.
enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// A byte stream with a position, as the platform's streams. Not thread-safe.
class TBlobStream {
 public:
  virtual ~TBlobStream() = default;
  // Copies up to `count` bytes from the position into `dest`, advancing the
  // position; returns the bytes copied (0 at the end).
  virtual std::size_t Read(void* dest, std::size_t count) = 0;
  // Writes `count` bytes at the position (growing the contents), advancing
  // the position; returns `count`. Throws when the stream is read-only.
  virtual std::size_t Write(const void* src, std::size_t count) = 0;
  // Moves the position; returns the new position (bytes from the start,
  // never below 0).
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // Size of the contents in bytes.
  virtual std::int64_t Size() const = 0;
  // Cuts the contents at the position.
  virtual void Truncate() = 0;

  // The whole contents, and replacing the whole contents.
  std::string ReadAll();
  void WriteAll(const std::string& data);
};

// A stream over a string it borrows: the string must outlive the stream.
// Writing through a bmRead stream throws EDatabaseError.
class TMemoryBlobStream : public TBlobStream {
 public:
  TMemoryBlobStream(std::string& data, TBlobStreamMode mode);
  std::size_t Read(void* dest, std::size_t count) override;
  std::size_t Write(const void* src, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() const override;
  void Truncate() override;

 private:
  void CheckWritable() const;
  std::string& data_;
  TBlobStreamMode mode_;
  std::size_t position_ = 0;
};

}  // namespace db

#endif  // DB_BLOB_H_
