#include "index/dbf_idxfile.h"

#include "storage/dbf_dbffile.h"

namespace idx {

// Until the tag machinery lands, an index file opens as "not opened" so the
// table works without it.
TIndexFile::TIndexFile(storage::TDbfFile* table) : table_(table) {
  SetDbaseLocks(false);
  SetRecordsAfterHeader(false);
}

TIndexFile::~TIndexFile() = default;

void TIndexFile::OpenIndex() { not_opened_ = true; }
void TIndexFile::CloseIndex() { CloseFile(); }
void TIndexFile::ListTags(std::vector<std::string>& names) const {
  names.clear();
}
bool TIndexFile::FindTag(const std::string&) const { return false; }
void TIndexFile::AddTag(const std::string&, const std::string&,
                        TIndexOptions) {}
void TIndexFile::RemoveTag(const std::string&) {}
std::string TIndexFile::CurrentTag() const { return std::string(); }
void TIndexFile::UseTag(const std::string&) {}
void TIndexFile::StartEmptyTree() {}
bool TIndexFile::InsertKeys(int32_t, const unsigned char*) { return true; }
void TIndexFile::RemoveKeys(int32_t, const unsigned char*) {}
bool TIndexFile::ReplaceKeys(int32_t, const unsigned char*,
                             const unsigned char*) {
  return true;
}
void TIndexFile::DropDistinctKeys(int32_t, const unsigned char*) {}
void TIndexFile::RaisePendingKeyViolation() {}
void TIndexFile::Flush() {}

}  // namespace idx
