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

using idx_test::Bytes;
using idx_test::TFakeTable;

constexpr int kRecords = 300;

// What a writer killed in the middle of a change leaves in the header.
void LeaveChangeMark(const std::string& mdx) {
  std::fstream file(mdx, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(kChangeMarkOffset);
  file.write(reinterpret_cast<const char*>(kChangeMark), sizeof kChangeMark);
}

struct TRecoveryCase {
  const char* change;
  void (*apply)(TFakeTable& table, TIndexFile& index);
};

std::string Numbered(int n) {
  return idx_test::MovRecord("N" + std::to_string(n), "20240101");
}

void Append(TFakeTable& table, TIndexFile& index) {
  idx_test::Append(table, index, Numbered(kRecords + 1));
}

// As the table file edits: the keys move, then the record is written.
void Edit(TFakeTable& table, TIndexFile& index) {
  std::string before = Numbered(7), after = Numbered(9999);
  index.ReplaceKeys(7, Bytes(before), Bytes(after));
  table.Put(7, after);
}

// As a dataset deletes: the deletion mark, the keys that only distinct tags
// drop, then the record.
void Delete(TFakeTable& table, TIndexFile& index) {
  std::string before = Numbered(7), after = before;
  after[0] = '*';
  index.DropDistinctKeys(7, Bytes(after));
  index.ReplaceKeys(7, Bytes(before), Bytes(after));
  table.Put(7, after);
}

TEST(IndexRecoveryTest, AMarkLeftByADeadWriterIsMendedByTheNextChange) {
  const TRecoveryCase cases[] = {
      {"append", Append}, {"edit", Edit}, {"deletion", Delete}};
  for (const TRecoveryCase& c : cases) {
    SCOPED_TRACE(c.change);
    testing_support::TempDir dir;
    const std::string path = dir.File("num.mdx");
    TFakeTable table(idx_test::kMovFields, 4);
    {
      TIndexFile index(&table);
      idx_test::OpenIndex(index, path, pager::pfExclusiveCreate);
      index.AddTag("NUMERO", "NUMERO", 0);
      index.AddTag("UNICO", "NUMERO", ixUnique | ixPrimary);
      for (int n = 1; n <= kRecords; ++n) {
        idx_test::Append(table, index, Numbered(n));
      }
    }
    TIndexFile index(&table);
    idx_test::OpenIndex(index, path, pager::pfSharedOpen);
    LeaveChangeMark(path);
    c.apply(table, index);
    EXPECT_EQ(index.Recoveries(), 1);
    EXPECT_EQ(table.Replays(), 1);
    std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
    EXPECT_TRUE(problems.empty()) << problems.front();
    index.UseTag("NUMERO");
    EXPECT_EQ(idx_test::WalkForward(index).size(),
              static_cast<size_t>(table.RecordCount()));
  }
}

}  // namespace
}  // namespace idx
