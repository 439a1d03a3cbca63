#include "storage/dbf_readindex.h"

#include "platform/filesystem.h"
#include "platform/sysutils.h"

namespace storage {
namespace {

// The file system outlives the index whose file it holds: it is the first
// base, made first and destroyed last.
struct TMemoryFiles {
  platform::TMemoryFileSystem files;
};

class TIndexInMemory : private TMemoryFiles, public idx::TIndexFile {
 public:
  explicit TIndexInMemory(TDbfFile* table) : TIndexFile(table) {}
  platform::TMemoryFileSystem& Files() { return files; }
};

void OpenOn(TDbfFile& table, const std::string& path,
            platform::TFileSystem& files, pager::TPagedFileMode mode,
            idx::TIndexFile& index) {
  index.SetFileSystem(&files);
  index.SetFileName(path);
  index.SetMode(mode);
  index.SetCodePage(table.UseCodePage());
  index.OpenIndex();
  if (index.NotOpened()) {
    throw pager::EDbfError(
        platform::FormatText("\"%s\" cannot be used in this language", {path}));
  }
}

}  // namespace

std::unique_ptr<idx::TIndexFile> OpenIndexToRead(TDbfFile& table,
                                                 const std::string& path,
                                                 bool& rebuilt) {
  rebuilt = false;
  auto index = std::make_unique<idx::TIndexFile>(&table);
  OpenOn(table, path, table.FileSystem(), pager::pfReadOnly, *index);
  std::string bytes;
  {
    idx::TIndexFile::TTreeGuard guard(index.get());
    if (!index->ChangeMarked()) return index;
    // Copied under the lock: no writer changes it meanwhile.
    std::unique_ptr<platform::TFile> file =
        table.FileSystem().Open(path, platform::faRead, platform::fsDenyNone);
    bytes.resize(static_cast<size_t>(file->Size()));
    const auto size = static_cast<int64_t>(bytes.size());
    if (file->Read(0, bytes.data(), size).count != size) {
      throw pager::EDbfError(
          platform::FormatText("\"%s\" cannot be read whole", {path}));
    }
  }
  index->CloseIndex();
  auto copy = std::make_unique<TIndexInMemory>(&table);
  copy->Files()
      .Create(path, platform::fsDenyNone)
      ->Write(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  // Opened for writing, the marked copy is rebuilt at once.
  OpenOn(table, path, copy->Files(), pager::pfExclusiveOpen, *copy);
  rebuilt = true;
  return copy;
}

}  // namespace storage
