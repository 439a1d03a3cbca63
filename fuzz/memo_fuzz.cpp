// Reads arbitrary bytes as the memo file of a dBase III, a dBase IV and a
// FoxPro table: every block that could start a memo, then one memo written
// back (in place when it fits, at the end otherwise). Every failure must be
// one of the engine's exceptions; a crash, a hang, or an allocation beyond
// what the file holds is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_files.h"
#include "platform/sysutils.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_memo.h"

namespace {

constexpr fuzz::TFieldSpec kFields[] = {{"NOME", 'C', 10, 0},
                                        {"OBS", 'M', 10, 0}};

struct TMemoTable {
  const char* table;
  const char* memo;
  int version;
};
constexpr TMemoTable kTables[] = {
    {"m3.dbf", "m3.dbt", pager::kVersionDBase3},
    {"m4.dbf", "m4.dbt", pager::kVersionDBase4},
    {"mf.dbf", "mf.fpt", pager::kVersionFoxPro},
};

// Blocks read per input, and the largest file a write may make.
constexpr int32_t kMaxBlocks = 64;
constexpr int64_t kMaxWriteOffset = 4 << 20;

void Exercise(const TMemoTable& t, size_t size) {
  storage::TDbfFile file;
  file.SetFileName(fuzz::PathOf(t.table));
  file.SetMode(pager::pfExclusiveOpen);
  file.OpenTable();
  storage::TMemoFile* memo = file.MemoFile();
  if (memo == nullptr) return;
  int32_t block_size = memo->BlockSize();
  int32_t blocks =
      block_size > 0 ? static_cast<int32_t>(size / block_size) + 2 : 2;
  std::string first;
  for (int32_t b = 0; b < blocks && b < kMaxBlocks; ++b) {
    std::string text = memo->ReadMemo(b);
    if (b == 1) first = text;
  }
  int64_t next = memo->NextFreeBlock();
  if (block_size > 0 && next >= 0 && next * block_size < kMaxWriteOffset) {
    memo->WriteMemo(1, static_cast<int32_t>(first.size()),
                    "Acao " + first.substr(0, 40));
    memo->WriteMemo(0, 0, std::string(700, 'x'));
  }
  file.CloseTable();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc, (void)argv;
  for (const TMemoTable& t : kTables) {
    fuzz::CreateTable(fuzz::PathOf(t.table), t.version, kFields);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const TMemoTable& t : kTables) {
    fuzz::WriteFile(fuzz::PathOf(t.memo), data, size);
    try {
      Exercise(t, size);
    } catch (const platform::Exception&) {
    }
  }
  return 0;
}
