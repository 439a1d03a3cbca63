// The record journal of a table file.
//
// A record that spans two 4 KiB pages of the file can be cut in half by a
// writer killed in the middle of its write (the system copies page by
// page). Such a record is first put into a journal of this process,
// "<table>.<pid>.jnl", whose byte 0 stays locked while the table is open;
// whoever finds the journal of a dead writer (a journal nobody holds)
// writes the record again, whole.
//
// Journal file (little-endian):
// | Offset | Size | Content                                                |
// |--------|------|--------------------------------------------------------|
// | 0      | 16   | reserved, zeros; byte 0 is locked by the living writer |
// | 16     | 4    | "PJNL"                                                 |
// | 20     | 4    | record number                                          |
// | 24     | 4    | record length                                          |
// | 28     | 4    | checksum of the image (32-bit FNV-1a)                  |
// | 32     | n    | the record image, n = record length                    |
// An empty file is a journal with no record in flight.
#ifndef STORAGE_DBF_JOURNAL_H_
#define STORAGE_DBF_JOURNAL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/filesystem.h"

namespace storage {

// Where the entry lies in the journal file, and its parts within it (the
// table above gives their offsets in the file: kEntry + these).
namespace journal_layout {
inline constexpr int kEntry = 16;
inline constexpr int kMagic = 0;
inline constexpr int kRecordNumber = 4;
inline constexpr int kRecordLength = 8;
inline constexpr int kChecksum = 12;
inline constexpr int kImage = 16;
inline constexpr char kMagicBytes[4] = {'P', 'J', 'N', 'L'};
}  // namespace journal_layout

// A record a dead writer journalled, checked against its length and
// checksum.
struct TJournalEntry {
  int32_t record = 0;
  std::vector<unsigned char> image;
};

// This process's journal of one table.
class TRecordJournal {
 public:
  TRecordJournal() = default;
  TRecordJournal(const TRecordJournal&) = delete;
  TRecordJournal& operator=(const TRecordJournal&) = delete;
  ~TRecordJournal() = default;

  // Puts record `n` (`size` bytes at `image`) into the journal of the table
  // at `table_path`, creating and locking the journal file at the first
  // call. Returns false when no journal could be written: the record's
  // write then goes on without one, as it always did.
  bool Write(platform::TFileSystem& files, const std::string& table_path,
             int32_t n, const unsigned char* image, int32_t size);
  // The journalled record is on disk whole: the journal is emptied.
  void End();
  // Closes and deletes the journal file (the table closes).
  void Remove(platform::TFileSystem& files);
  // The journal file's path; empty before the first Write.
  std::string Path() const;

 private:
  std::unique_ptr<platform::TFile> file_;
};

// Calls `replay` with the sound entry of every journal a dead writer left
// beside the table at `table_path` (records of `record_size` bytes), then
// deletes that journal. Journals whose writer still holds them, and
// `own_path`, are left alone; a journal whose entry is cut short, of
// another length or with a wrong checksum is deleted unreplayed.
void ReplayDeadJournals(
    platform::TFileSystem& files, const std::string& table_path,
    const std::string& own_path, int32_t record_size,
    const std::function<void(const TJournalEntry&)>& replay);

}  // namespace storage

#endif  // STORAGE_DBF_JOURNAL_H_
