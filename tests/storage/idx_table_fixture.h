// Real tables for the tests of index files together with the table file
// (the records and walks are the index tests' own).
#ifndef TESTS_STORAGE_IDX_TABLE_FIXTURE_H_
#define TESTS_STORAGE_IDX_TABLE_FIXTURE_H_

#include <string>

#include "index/dbf_idxfile.h"
#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "tests/index/idx_fixture.h"

namespace idx_test {

// Creates the table `path` (dBase IV unless `version` says otherwise,
// driver 0x25) and leaves it open in `mode` in `file`.
inline void CreateTable(storage::TDbfFile& file, const std::string& path,
                        const FieldSpec* fields, size_t count,
                        pager::TPagedFileMode mode = pager::pfExclusiveCreate,
                        int version = pager::kVersionDBase4) {
  file.SetFileName(path);
  file.SetMode(mode);
  file.SetVersion(version);
  file.SetLanguageDriver(0x25);
  file.OpenTable();
  storage::TDbfFieldDefs defs;
  defs.SetVersion(version);
  for (size_t i = 0; i < count; ++i) {
    defs.AddFieldDef(fields[i].name, fields[i].type, fields[i].size,
                     fields[i].decimals);
  }
  file.CreateTable(defs, 512);
}

inline void OpenTable(storage::TDbfFile& file, const std::string& path,
                      pager::TPagedFileMode mode) {
  file.SetFileName(path);
  file.SetMode(mode);
  file.OpenTable();
}

}  // namespace idx_test

#endif  // TESTS_STORAGE_IDX_TABLE_FIXTURE_H_
