// Opens a table from arbitrary bytes and reads every record and every field
// of it, as a dump does. Every failure must be one of the engine's
// exceptions; a crash, a hang, or an allocation beyond what the file holds
// is a finding. Tables with memo fields find no memo file (the table opens
// without it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "platform/sysutils.h"
#include "storage/dbf_dbffile.h"

namespace {

// Most records read per input: enough to reach every field decoder.
constexpr int32_t kMaxRecords = 4096;

void ReadEverything(storage::TDbfFile& file) {
  std::vector<unsigned char> record(static_cast<size_t>(file.RecordSize()));
  // Room for the widest value a decoder writes (text fields copy their
  // length plus a zero byte).
  std::vector<unsigned char> value(static_cast<size_t>(file.RecordSize()) + 64);
  int32_t count = file.RecordCount();
  for (int32_t n = 1; n <= count && n <= kMaxRecords; ++n) {
    if (file.ReadRecord(n, record.data()) != file.RecordSize()) break;
    for (int i = 0; i < file.FieldDefs().Count(); ++i) {
      const storage::TDbfFieldDef& def = file.FieldDefs()[i];
      file.GetFieldData(i, def.FieldType(), value.data(), record.data());
      file.GetFieldData(i, def.FieldType(), value.data(), record.data(), true);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::PathOf("t.dbf");
  fuzz::WriteFile(path, data, size);
  storage::TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pager::pfReadOnly);
  file.SetUseProductionIndex(false);
  try {
    file.OpenTable();
    if (!file.OpenAborted()) ReadEverything(file);
  } catch (const platform::Exception&) {
  }
  return 0;
}
