// Records, tables and index files made by the index tests.
#ifndef TESTS_INDEX_IDX_FIXTURE_H_
#define TESTS_INDEX_IDX_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "index/dbf_idxfile.h"
#include "tests/index/fake_table.h"

namespace idx_test {

// NUMERO C20, DATA D8, HORA C8, TIPO C1: the punch table.
inline const FieldSpec kMovFields[] = {{"NUMERO", 'C', 20, 0},
                                       {"DATA", 'D', 8, 0},
                                       {"HORA", 'C', 8, 0},
                                       {"TIPO", 'C', 1, 0}};

// NOME C12, VALOR N8: a text and a number to key on.
inline const FieldSpec kPairFields[] = {{"NOME", 'C', 12, 0},
                                        {"VALOR", 'N', 8, 0}};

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

// Opens the index file `path` (.mdx: production, .ndx: single) in `mode`; a
// create mode writes a new file.
inline void OpenIndex(idx::TIndexFile& index, const std::string& path,
                      pager::TPagedFileMode mode) {
  index.SetFileName(path);
  index.SetMode(mode);
  index.OpenIndex();
}

// Adds a tag (the tree of a single index) and gives it the keys of the
// records the table holds, as the table file does when it attaches one.
inline void AttachTag(TFakeTable& table, idx::TIndexFile& index,
                      const std::string& name, const std::string& expression,
                      idx::TIndexOptions options = 0) {
  index.AddTag(name, expression, options);
  std::string record;
  index.FillTag(table.RecordCount(), [&](int32_t n) {
    record.resize(static_cast<size_t>(table.RecordSize()));
    table.ReadRecord(n, record.data());
    return Bytes(record);
  });
}

// Appends `record` as the table file does: its keys go to the index first,
// then the record to the table; a record a distinct tag refuses is not
// stored (false).
inline bool Append(TFakeTable& table, idx::TIndexFile& index,
                   const std::string& record) {
  if (!index.InsertKeys(table.RecordCount() + 1, Bytes(record))) return false;
  table.Add(record);
  return true;
}

}  // namespace idx_test

#endif  // TESTS_INDEX_IDX_FIXTURE_H_
