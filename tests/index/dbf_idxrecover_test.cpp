// A change mark left in an index file by a writer that died half-way is
// found by the next change of another handle, whatever that change is, and
// every tag is built again from the records before the change goes on.
#include <gtest/gtest.h>

#include <fstream>

#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

constexpr int kRecords = 300;

// What a writer killed in the middle of a change leaves in the header.
void LeaveChangeMark(const std::string& mdx) {
  std::fstream file(mdx, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(kChangeMarkOffset);
  file.write(reinterpret_cast<const char*>(kChangeMark), sizeof kChangeMark);
}

struct TRecoveryCase {
  const char* change;
  void (*apply)(storage::TDbfFile& table);
};

std::string Numbered(int n) {
  return idx_test::MovRecord("N" + std::to_string(n), "20240101");
}

void Append(storage::TDbfFile& table) {
  std::string r = Numbered(kRecords + 1);
  table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
}

void Edit(storage::TDbfFile& table) {
  std::vector<unsigned char> record(static_cast<size_t>(table.RecordSize()));
  table.BeginEdit(7, record.data());
  std::string r = Numbered(9999);
  std::memcpy(record.data(), r.data(), r.size());
  table.UpdateRecord(7, record.data());
}

// As a dataset deletes: the deletion mark, the keys that only distinct tags
// drop, then the record.
void Delete(storage::TDbfFile& table) {
  std::vector<unsigned char> record(static_cast<size_t>(table.RecordSize()));
  table.BeginEdit(7, record.data());
  record[0] = '*';
  table.RecordDeleted(7, record.data());
  table.UpdateRecord(7, record.data());
}

TEST(IndexRecoveryTest, AMarkLeftByADeadWriterIsMendedByTheNextChange) {
  const TRecoveryCase cases[] = {
      {"append", Append}, {"edit", Edit}, {"deletion", Delete}};
  for (const TRecoveryCase& c : cases) {
    SCOPED_TRACE(c.change);
    testing_support::TempDir dir;
    const std::string path = dir.File("num.dbf");
    {
      storage::TDbfFile table;
      idx_test::CreateTable(table, path, idx_test::kMovFields, 4);
      table.AttachIndex("NUMERO", "NUMERO", 0, true);
      table.AttachIndex("UNICO", "NUMERO", ixUnique | ixPrimary, true);
      for (int n = 1; n <= kRecords; ++n) {
        std::string r = Numbered(n);
        table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
      }
    }
    storage::TDbfFile table;
    idx_test::OpenTable(table, path, pager::pfSharedOpen);
    LeaveChangeMark(dir.File("num.mdx"));
    c.apply(table);
    TIndexFile& index = *table.MdxFile();
    EXPECT_EQ(index.Recoveries(), 1);
    std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
    EXPECT_TRUE(problems.empty()) << problems.front();
    index.UseTag("NUMERO");
    EXPECT_EQ(idx_test::WalkForward(index).size(),
              static_cast<size_t>(table.RecordCount()));
  }
}

}  // namespace
}  // namespace idx
