// Exceptions and small shared definitions of the table engine, for every
// layer above the paged file.
#ifndef PAGER_DBF_COMMON_H_
#define PAGER_DBF_COMMON_H_

#include <cstdint>
#include <string>
#include <utility>

#include "db/db_types.h"

namespace pager {

// Every engine error. Messages come from the table of texts of the layer
// that raises it (dbf_pgstr.h here, index/dbf_idxstr.h, storage/dbf_str.h).
class EDbfError : public db::EDatabaseError {
 public:
  using db::EDatabaseError::EDatabaseError;
};

// A write to a table, index or memo file that wrote nothing.
class EDbfWriteError : public EDbfError {
 public:
  using EDbfError::EDbfError;
};

// A lock, or a read another process's lock refuses, still not granted when
// the file's wait limit ran out (TPagedFile::SetWaitLimit). Nothing was
// changed by the operation that waited. FileName() is the file waited for.
class ELockTimeout : public EDbfError {
 public:
  ELockTimeout(const std::string& message, std::string file_name)
      : EDbfError(message), file_name_(std::move(file_name)) {}
  const std::string& FileName() const { return file_name_; }

 private:
  std::string file_name_;
};

// Table levels (the dataset's TableLevel): 3 dBase III, 4 dBase IV,
// 7 dBase 7, 25 FoxPro.
inline constexpr int kLevelDBase3 = 3;
inline constexpr int kLevelDBase4 = 4;
inline constexpr int kLevelDBase7 = 7;
inline constexpr int kLevelFoxPro = 25;

// Table versions as the table file keeps them (the dataset speaks of the
// levels above instead).
inline constexpr int kVersionDBase3 = 2;
inline constexpr int kVersionDBase4 = 3;
inline constexpr int kVersionFoxPro = 5;
inline constexpr int kVersionDBase7 = 6;

// Reads and writes little-endian numbers in record and header images.
inline std::uint16_t GetLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutLE16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Whether a record slot holds no record: every byte zero. A file grows by
// whole records, so such a slot is one a writer counted, or skipped because
// another program held its lock, and no record ever reached (a writer
// writes at least its deletion flag, " " or "*"). Readers, verify, the
// index rebuilds and the rewrites all pass it over. A slot with a zero
// deletion flag and data is a record (some programs write such flags).
inline bool IsUnwrittenRecord(const unsigned char* record, int size) {
  for (int i = 0; i < size; ++i) {
    if (record[i] != 0) return false;
  }
  return true;
}

}  // namespace pager

#endif  // PAGER_DBF_COMMON_H_
