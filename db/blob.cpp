/*
 * Whole-contents helpers for any stream, plus a stream that reads and writes a borrowed string at
 * a byte position. ReadAll and WriteAll seek to the start, then use the virtual Read, Truncate and
 * Write, so they work on any descendant. The memory stream empties the string at construction in
 * bmWrite mode and throws on Write or Truncate in bmRead mode.
 */
#include "db/blob.h"

#include <algorithm>
#include <cstring>

#include "db/db_str.h"
#include "db/db_types.h"

namespace db {

std::string TBlobStream::ReadAll() {
  Seek(0, soBeginning);
  std::string data(static_cast<std::size_t>(Size()), '\0');
  // Read may copy fewer bytes than Size reported; the resize keeps only what was copied.
  data.resize(Read(data.data(), data.size()));
  return data;
}

void TBlobStream::WriteAll(const std::string& data) {
  Seek(0, soBeginning);
  // At position 0 this empties the contents, so shorter data leaves no old bytes behind.
  Truncate();
  Write(data.data(), data.size());
}

TMemoryBlobStream::TMemoryBlobStream(std::string& data, TBlobStreamMode mode)
    : data_(data), mode_(mode) {
  if (mode == bmWrite) data_.clear();
}

std::size_t TMemoryBlobStream::Read(void* dest, std::size_t count) {
  if (position_ >= data_.size()) return 0;
  count = std::min(count, data_.size() - position_);
  std::memcpy(dest, data_.data() + position_, count);
  position_ += count;
  return count;
}

std::size_t TMemoryBlobStream::Write(const void* src, std::size_t count) {
  CheckWritable();
  // A write past the end grows the string; after seeking beyond the end, the gap is filled with
  // '\0' bytes.
  if (position_ + count > data_.size()) data_.resize(position_ + count);
  std::memcpy(data_.data() + position_, src, count);
  position_ += count;
  return count;
}

std::int64_t TMemoryBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = static_cast<std::int64_t>(position_);
  if (origin == soEnd) base = static_cast<std::int64_t>(data_.size());
  // A negative result clamps to 0. A position past the end is kept, and Read then returns 0.
  position_ =
      static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
  return static_cast<std::int64_t>(position_);
}

std::int64_t TMemoryBlobStream::Size() const {
  return static_cast<std::int64_t>(data_.size());
}

void TMemoryBlobStream::Truncate() {
  CheckWritable();
  if (position_ < data_.size()) data_.resize(position_);
}

void TMemoryBlobStream::CheckWritable() const {
  if (mode_ == bmRead) throw EDatabaseError(kStrNotEditing);
}

}  // namespace db
