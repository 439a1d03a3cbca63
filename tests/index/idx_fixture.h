// Tables and index files made by the index tests.
#ifndef TESTS_INDEX_IDX_FIXTURE_H_
#define TESTS_INDEX_IDX_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "index/dbf_idxfile.h"
#include "platform/files.h"
#include "storage/dbf_dbffile.h"

namespace idx_test {

struct FieldSpec {
  const char* name;
  char type;
  int size;
  int decimals;
};

// NUMERO C20, DATA D8, HORA C8, TIPO C1: the punch table.
inline const FieldSpec kMovFields[] = {
    {"NUMERO", 'C', 20, 0}, {"DATA", 'D', 8, 0}, {"HORA", 'C', 8, 0},
    {"TIPO", 'C', 1, 0}};

// NOME C12, VALOR N8: a text and a number to key on.
inline const FieldSpec kPairFields[] = {{"NOME", 'C', 12, 0},
                                        {"VALOR", 'N', 8, 0}};

// Creates the table `path` (dBase IV, driver 0x25) and leaves it open in
// `mode` in `file`.
inline void CreateTable(storage::TDbfFile& file, const std::string& path,
                        const FieldSpec* fields, size_t count,
                        pager::TPagedFileMode mode =
                            pager::pfExclusiveCreate) {
  file.SetFileName(path);
  file.SetMode(mode);
  file.SetVersion(pager::kVersionDBase4);
  file.SetLanguageDriver(0x25);
  file.OpenTable();
  storage::TDbfFieldDefs defs;
  defs.SetVersion(pager::kVersionDBase4);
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

// A record of the pair table.
inline std::string PairRecord(const std::string& nome, long long valor,
                              char flag = ' ') {
  std::string r(1, flag);
  r += nome;
  r.resize(13, ' ');
  std::string v = std::to_string(valor);
  r += std::string(8 - v.size(), ' ') + v;
  return r;
}

// A record of the punch table.
inline std::string MovRecord(const std::string& numero, const std::string& date,
                             const std::string& hora = "08:00:00",
                             const std::string& tipo = "E") {
  std::string r = " " + numero;
  r.resize(21, ' ');
  return r + date + hora + tipo;
}

inline const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Every record number of the current tag, walked forward.
inline std::vector<int32_t> WalkForward(idx::TIndexFile& index) {
  std::vector<int32_t> out;
  index.First();
  while (index.Next()) out.push_back(index.CurrentRecord());
  return out;
}

inline std::vector<int32_t> WalkBackward(idx::TIndexFile& index) {
  std::vector<int32_t> out;
  index.Last();
  while (index.Prior()) out.push_back(index.CurrentRecord());
  return out;
}

}  // namespace idx_test

#endif  // TESTS_INDEX_IDX_FIXTURE_H_
