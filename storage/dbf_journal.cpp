#include "storage/dbf_journal.h"

#include <cstring>

#include "pager/dbf_common.h"

namespace storage {

namespace jl = journal_layout;

namespace {

uint32_t Checksum(const unsigned char* p, size_t n) {
  uint32_t sum = 2166136261u;
  for (size_t i = 0; i < n; ++i) sum = (sum ^ p[i]) * 16777619u;
  return sum;
}

// Whether `name` is a journal of the table file named `table_name`:
// "<table_name>.<something>.jnl".
bool IsJournalOf(const std::string& name, const std::string& table_name) {
  std::string prefix = table_name + ".";
  return name.size() > prefix.size() + 4 &&
         name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - 4, 4, ".jnl") == 0;
}

// The entry of a journal file, when it is whole and sound for records of
// `record_size` bytes.
bool ReadEntry(platform::TFile& file, int32_t record_size,
               TJournalEntry& entry) {
  std::vector<unsigned char> bytes(jl::kImage + record_size);
  auto size = static_cast<int64_t>(bytes.size());
  if (file.Read(jl::kEntry, bytes.data(), size).count != size) return false;
  const unsigned char* at = bytes.data();
  const unsigned char* image = at + jl::kImage;
  if (std::memcmp(at + jl::kMagic, jl::kMagicBytes, 4) != 0 ||
      pager::GetLE32(at + jl::kRecordLength) !=
          static_cast<uint32_t>(record_size) ||
      pager::GetLE32(at + jl::kChecksum) != Checksum(image, record_size)) {
    return false;
  }
  entry.record = static_cast<int32_t>(pager::GetLE32(at + jl::kRecordNumber));
  entry.image.assign(image, image + record_size);
  return true;
}

}  // namespace

bool TRecordJournal::Write(platform::TFileSystem& files,
                           const std::string& table_path, int32_t n,
                           const unsigned char* image, int32_t size) {
  if (file_ == nullptr) {
    std::string path =
        table_path + "." + std::to_string(platform::ProcessId()) + ".jnl";
    try {
      file_ = files.Create(path, platform::fsDenyNone);
    } catch (const platform::EFOpenError&) {
      return false;
    }
    // Held while the table is open: a journal nobody holds is a dead one.
    file_->Lock(0, 1);
  }
  std::vector<unsigned char> bytes(jl::kImage + size);
  unsigned char* at = bytes.data();
  std::memcpy(at + jl::kMagic, jl::kMagicBytes, 4);
  pager::PutLE32(at + jl::kRecordNumber, static_cast<uint32_t>(n));
  pager::PutLE32(at + jl::kRecordLength, static_cast<uint32_t>(size));
  std::memcpy(at + jl::kImage, image, size);
  pager::PutLE32(at + jl::kChecksum, Checksum(image, size));
  auto length = static_cast<int64_t>(bytes.size());
  return file_->Write(jl::kEntry, bytes.data(), length) == length;
}

void TRecordJournal::End() {
  if (file_ != nullptr) file_->Truncate(0);
}

void TRecordJournal::Remove(platform::TFileSystem& files) {
  if (file_ == nullptr) return;
  std::string path = file_->Path();
  file_.reset();
  files.Delete(path);
}

std::string TRecordJournal::Path() const {
  return file_ != nullptr ? file_->Path() : std::string();
}

void ReplayDeadJournals(
    platform::TFileSystem& files, const std::string& table_path,
    const std::string& own_path, int32_t record_size,
    const std::function<void(const TJournalEntry&)>& replay) {
  std::string folder = platform::ExtractFilePath(table_path);
  std::string table_name = platform::ExtractFileName(table_path);
  for (const std::string& name : platform::ListFiles(folder)) {
    if (!IsJournalOf(name, table_name)) continue;
    std::string path = folder + name;
    if (path == own_path) continue;
    std::unique_ptr<platform::TFile> file;
    try {
      file = files.Open(path, platform::faReadWrite, platform::fsDenyNone);
    } catch (const platform::EFOpenError&) {
      continue;
    }
    if (file->Lock(0, 1) != platform::lrGranted) continue;  // its writer lives
    TJournalEntry entry;
    if (ReadEntry(*file, record_size, entry)) replay(entry);
    file.reset();
    files.Delete(path);
  }
}

}  // namespace storage
