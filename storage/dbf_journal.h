// The record journal of a table file.
//
// A record that spans two 4 KiB pages of the file can be cut in half by a
// writer killed in the middle of its write (the system copies page by
// page). Such a record is first put into a journal of this process,
// "<table>.<pid>.<16 random hexadecimal digits>.jnl", made new (never a
// file or link that was there before), whose byte 0 stays locked while the
// table is open;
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
  // Durable (off by default): Write pushes the entry to the disk before it
  // returns and End pushes the emptied journal, so that after a power cut a
  // record half on disk always has its entry, and an entry left is never
  // older than its record.
  void SetDurable(bool value) { durable_ = value; }
  // Closes and deletes the journal file (the table closes).
  void Remove(platform::TFileSystem& files);
  // The journal file's path; empty before the first Write.
  std::string Path() const;

 private:
  std::unique_ptr<platform::TFile> file_;
  bool durable_ = false;
};

// What a journal whose writer is gone holds.
enum TJournalState : std::uint8_t {
  jsEmpty,    // nothing in flight: the writer ended its last record
  jsSound,    // a whole entry for a record of this table
  jsDamaged,  // anything else: never replayed
};

struct TDeadJournal {
  std::string path;
  TJournalState state = jsEmpty;
  std::string problem;  // jsDamaged: what is wrong with it
  int32_t record = 0;   // jsSound: the record and its image
  std::vector<unsigned char> image;
  // Held open, and locked, until the journal has been dealt with: nobody
  // else takes it meanwhile.
  std::unique_ptr<platform::TFile> file;
};

// The journals beside the table at `table_path` (records of `record_size`
// bytes) whose writers are gone, `own_path` left out. `for_writing` opens
// them read-write under an exclusive lock (a replayer); otherwise read-only
// under a shared lock (a reader). A journal its writer still holds is not
// listed.
std::vector<TDeadJournal> FindDeadJournals(platform::TFileSystem& files,
                                           const std::string& table_path,
                                           const std::string& own_path,
                                           int32_t record_size,
                                           bool for_writing);

// Whether any journal other than `own_path` lies beside the table (its
// writer alive or not): one listing of the folder.
bool OtherJournalsExist(const std::string& table_path,
                        const std::string& own_path);

// Where a damaged journal is put aside: never replayed, kept to be looked
// at.
std::string SetAsidePath(const std::string& journal_path);

}  // namespace storage

#endif  // STORAGE_DBF_JOURNAL_H_
