// Reads arbitrary bytes as the production index (.mdx) and as a single
// index (.ndx) of a small punch table: opens it (file header, tag table,
// tag headers and their key expressions), checks every tree, walks every
// tag both ways and searches it. Every failure must be one of the engine's
// exceptions; a crash, an endless walk or an allocation beyond what the
// file holds is a finding. At start-up the target writes our own index
// files of the table into the corpus folder as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/fuzz_files.h"
#include "index/dbf_idxfile.h"
#include "platform/sysutils.h"
#include "storage/dbf_dbffile.h"

namespace {

constexpr fuzz::TFieldSpec kFields[] = {
    {"NUMERO", 'C', 20, 0}, {"DATA", 'D', 8, 0}, {"VALOR", 'N', 10, 2}};
constexpr int kRecords = 150;

storage::TDbfFile& Table() {
  static storage::TDbfFile table;
  return table;
}

void FillTable(const std::string& path) {
  fuzz::CreateTable(path, pager::kVersionDBase4, kFields);
  storage::TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pager::pfExclusiveOpen);
  file.OpenTable();
  for (int i = 0; i < kRecords; ++i) {
    char image[40];
    std::snprintf(image, sizeof image, "%c%-20d2024%02d%02d%10.2f",
                  i % 17 == 0 ? '*' : ' ', (i * 37) % 101, 1 + i % 12,
                  1 + i % 28, (i - 70) * 1.25);
    file.AppendRecord(reinterpret_cast<unsigned char*>(image));
  }
  file.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  file.AttachIndex("NUMERO", "NUMERO", 0, true);
  file.AttachIndex("VALDESC", "VALOR", idx::ixDescending, true);
  file.AttachIndex("NUMUNIQ", "NUMERO", idx::ixUnique, true);
  file.AttachIndex("NUMDIST", "NUMERO+DTOS(DATA)", idx::ixPrimary, true);
  file.AttachIndex(fuzz::PathOf("i.ndx"), "VALOR", 0, true);
  file.CloseTable();
}

// Entries a tree of this size can hold: a walk past it goes round a loop.
int64_t MostEntries(idx::TIndexFile& index) {
  int64_t pages = index.StreamSize() / index.FilePageSize() + 1;
  return pages * (index.Geometry().max_keys + 1) + 1;
}

// Walks both ways. A damaged tree whose pages are shared by several parents
// can make a walk far longer than the file (each visit of a shared page
// repeats its entries): such a tree must be one the tree check reported.
void Walk(idx::TIndexFile& index, bool reported) {
  const int64_t most = MostEntries(index);
  int64_t steps = 0;
  index.First();
  while (index.Next()) {
    index.CurrentKey();
    if (++steps > most) break;
  }
  int64_t back = 0;
  index.Last();
  while (index.Prior()) {
    if (++back > most) break;
  }
  if ((steps > most || back > most) && !reported) {
    std::fprintf(stderr, "a walk does not end on a tree the check passed\n");
    std::abort();
  }
}

void Search(idx::TIndexFile& index, bool reported) {
  std::vector<unsigned char> record(static_cast<size_t>(Table().RecordSize()));
  constexpr int32_t kProbe = 1 + kRecords / 2;
  Table().ReadRecord(kProbe, record.data());
  std::vector<unsigned char> key(idx::kKeyBufferSize + 16);
  const unsigned char* made = index.RecordKey(kProbe, record.data());
  std::copy(made, made + index.KeyLength(), key.begin());
  for (idx::TSearchKind kind :
       {idx::skEqual, idx::skGreaterOrEqual, idx::skGreater}) {
    index.SeekKey(key.data(), kind);
  }
  index.SetKeyRange(key.data(), key.data());
  Walk(index, reported);
  index.DropKeyRange();
}

void Exercise(const std::string& path) {
  idx::TIndexFile index(&Table());
  index.SetFileName(path);
  index.SetMode(pager::pfReadOnly);
  index.SetCodePage(Table().UseCodePage());
  index.OpenIndex();
  if (index.NotOpened()) return;
  bool reported = !index.CheckTrees(Table().RecordCount()).empty();
  int tags = index.IsProduction() ? index.TagCount() : 1;
  for (int slot = 0; slot < tags; ++slot) {
    if (index.IsProduction()) {
      idx::TTagDescription description;
      index.DescribeTag(index.TagNameAt(slot), description);
    }
    index.UseTagAt(slot);
    Walk(index, reported);
    Search(index, reported);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string table = fuzz::PathOf("i.dbf");
  FillTable(table);
  std::string corpus = fuzz::CorpusFolder(*argc, *argv);
  if (!corpus.empty()) {
    for (const char* name : {"i.mdx", "i.ndx"}) {
      std::string bytes = fuzz::ReadFile(fuzz::PathOf(name));
      fuzz::WriteFile(corpus + "/ours-" + name,
                      reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size());
    }
  }
  Table().SetFileName(table);
  Table().SetMode(pager::pfReadOnly);
  Table().SetUseProductionIndex(false);
  Table().OpenTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"f.mdx", "f.ndx"}) {
    std::string path = fuzz::PathOf(name);
    fuzz::WriteFile(path, data, size);
    try {
      Exercise(path);
    } catch (const platform::Exception&) {
    }
  }
  return 0;
}
