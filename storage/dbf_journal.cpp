/*
 * Writes and reads the journals a process keeps while it writes a table's records. TRecordJournal
 * creates a uniquely named file on the first Write, locks its byte 0, writes one entry at kEntry,
 * lets End truncate it to nothing and lets Remove close and delete it. FindDeadJournals lists the
 * table's folder and skips the caller's own journal. It keeps only the journals whose byte 0 it
 * can lock, and ReadEntry judges each as empty, sound or damaged. Every journal returned keeps its
 * file open and locked in its TDeadJournal until the caller drops it.
 */
#include "storage/dbf_journal.h"

#include <cstring>

#include "pager/dbf_common.h"

namespace storage {

namespace {

// 32-bit FNV-1a over n bytes, as the header's table names it; for n of zero the result is the
// starting value.
uint32_t Checksum(const unsigned char* p, size_t n) {
  uint32_t sum = 2166136261u;
  for (size_t i = 0; i < n; ++i) sum = (sum ^ p[i]) * 16777619u;
  return sum;
}

// Whether `name` is a journal of the table file named `table_name`:
// "<table_name>.<something>.jnl".
bool IsJournalOf(const std::string& name, const std::string& table_name) {
  std::string prefix = table_name + ".";
  // At least one character must lie between the prefix and ".jnl". For table "t.dbf",
  // "t.dbf.x.jnl" (11 > 6 + 4) qualifies, but "t.dbf..jnl" (10) does not.
  return name.size() > prefix.size() + 4 &&
         name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - 4, 4, ".jnl") == 0;
}

// Reads and judges the journal `file`, for records of `record_size` bytes.
void ReadEntry(platform::TFile& file, int32_t record_size,
               TDeadJournal& journal) {
  int64_t size = file.Size();
  // A zero-length file is what End leaves once a record is whole on disk.
  if (size == 0) {
    journal.state = jsEmpty;
    return;
  }
  // The journal stays damaged unless every check below passes.
  journal.state = jsDamaged;
  std::vector<unsigned char> bytes(journal_layout::kImage + record_size);
  auto length = static_cast<int64_t>(bytes.size());
  // The file must hold exactly one entry, and a short read counts as a wrong length. For example,
  // record_size 100 needs 16 + 16 + 100 = 132 bytes.
  if (size != journal_layout::kEntry + length ||
      file.Read(journal_layout::kEntry, bytes.data(), length).count != length) {
    journal.problem = "its length is " + std::to_string(size) + " bytes, not " +
                      std::to_string(journal_layout::kEntry + length);
    return;
  }
  const unsigned char* at = bytes.data();
  const unsigned char* image = at + journal_layout::kImage;
  auto record =
      static_cast<int64_t>(pager::GetLE32(at + journal_layout::kRecordNumber));
  if (std::memcmp(at + journal_layout::kMagic, journal_layout::kMagicBytes,
                  4) != 0) {
    journal.problem = "it has no journal header";
  } else if (pager::GetLE32(at + journal_layout::kRecordLength) !=
             static_cast<uint32_t>(record_size)) {
    journal.problem = "its record length is not the table's";
  } else if (pager::GetLE32(at + journal_layout::kChecksum) !=
             Checksum(image, record_size)) {
    journal.problem = "its checksum does not match its record";
  } else if (record < 1 || record > INT32_MAX) {
    journal.problem = "it names record " + std::to_string(record);
  } else if (image[0] != ' ' && image[0] != '*') {
    journal.problem = "its record has no deletion flag";
  } else {
    journal.state = jsSound;
    journal.problem.clear();
    journal.record = static_cast<int32_t>(record);
    journal.image.assign(image, image + record_size);
  }
}

}  // namespace

bool TRecordJournal::Write(platform::TFileSystem& files,
                           const std::string& table_path, int32_t n,
                           const unsigned char* image, int32_t size) {
  if (file_ == nullptr) {
    // A name nobody can foresee, made new: a file or a link someone left
    // under it beforehand is never written through.
    try {
      const std::string path = table_path + "." +
                               std::to_string(platform::ProcessId()) + "." +
                               platform::UnpredictableName() + ".jnl";
      file_ = files.CreateNew(path, platform::fsDenyNone);
    } catch (const platform::Exception&) {
      return false;
    }
    // Held while the table is open: a journal nobody holds is a dead one.
    file_->Lock(0, 1);
  }
  // The entry is laid out in memory and written at kEntry in one call, so bytes 0 to 15, including
  // the locked byte, are never written.
  std::vector<unsigned char> bytes(journal_layout::kImage + size);
  unsigned char* at = bytes.data();
  std::memcpy(at + journal_layout::kMagic, journal_layout::kMagicBytes, 4);
  pager::PutLE32(at + journal_layout::kRecordNumber, static_cast<uint32_t>(n));
  pager::PutLE32(at + journal_layout::kRecordLength,
                 static_cast<uint32_t>(size));
  std::memcpy(at + journal_layout::kImage, image, size);
  // The checksum covers only the image, not the number or length fields.
  pager::PutLE32(at + journal_layout::kChecksum, Checksum(image, size));
  auto length = static_cast<int64_t>(bytes.size());
  // A short write counts as a failure; when durable_ is set, the Flush must also succeed.
  return file_->Write(journal_layout::kEntry, bytes.data(), length) == length &&
         (!durable_ || file_->Flush());
}

void TRecordJournal::End() {
  // Truncation to zero is what marks the record done, since a dead journal of length 0 reads as
  // jsEmpty. The Flush runs only when the truncation succeeded.
  if (file_ != nullptr && file_->Truncate(0) && durable_) file_->Flush();
}

void TRecordJournal::Remove(platform::TFileSystem& files) {
  if (file_ == nullptr) return;
  // The path is saved before the file object is released, then used to delete it.
  std::string path = file_->Path();
  file_.reset();
  files.Delete(path);
}

std::string TRecordJournal::Path() const {
  return file_ != nullptr ? file_->Path() : std::string();
}

std::vector<TDeadJournal> FindDeadJournals(platform::TFileSystem& files,
                                           const std::string& table_path,
                                           const std::string& own_path,
                                           int32_t record_size,
                                           bool for_writing) {
  std::vector<TDeadJournal> found;
  std::string folder = platform::ExtractFilePath(table_path);
  std::string table_name = platform::ExtractFileName(table_path);
  for (const std::string& name : files.List(folder)) {
    if (!IsJournalOf(name, table_name)) continue;
    TDeadJournal journal;
    journal.path = folder + name;
    // The caller's own journal is held by the caller and is never a dead one.
    if (journal.path == own_path) continue;
    try {
      journal.file = files.Open(
          journal.path, for_writing ? platform::faReadWrite : platform::faRead,
          platform::fsDenyNone);
    } catch (const platform::EFOpenError&) {
      continue;  // gone meanwhile, or not ours to open
    }
    // Its writer holds byte 0 while it lives.
    if (journal.file->Lock(0, 1, for_writing) != platform::lrGranted) continue;
    ReadEntry(*journal.file, record_size, journal);
    // Empty and damaged journals are listed too, each still open and locked.
    found.push_back(std::move(journal));
  }
  return found;
}

bool OtherJournalsExist(const std::string& table_path,
                        const std::string& own_path) {
  std::string folder = platform::ExtractFilePath(table_path);
  std::string table_name = platform::ExtractFileName(table_path);
  for (const std::string& name : platform::ListFiles(folder)) {
    // Nothing is opened or locked here, so journals of living writers count as well.
    if (IsJournalOf(name, table_name) && folder + name != own_path) return true;
  }
  return false;
}

std::string SetAsidePath(const std::string& journal_path) {
  return journal_path + ".bad";
}

}  // namespace storage
