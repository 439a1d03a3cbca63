// A tag built over existing records that span many read-ahead blocks holds
// every record once, in key order, deleted ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

TEST(IndexBuildTest, TagBuiltOverManyBlocksOfRecordsHoldsEveryRecordInOrder) {
  testing_support::TempDir dir;
  storage::TDbfFile table;
  idx_test::CreateTable(table, dir.File("mov.dbf"), idx_test::kMovFields, 4);
  std::multimap<std::string, int32_t> expected;
  const int kRecords = 7000;  // about 266 KB of records
  for (int i = 0; i < kRecords; ++i) {
    char date[9];
    std::snprintf(date, sizeof date, "2024%02d%02d", 1 + (i * 7) % 12,
                  1 + (i * 13) % 28);
    std::string r = idx_test::MovRecord(std::to_string(i), date, "08:00:00",
                                        "E");
    if (i % 10 == 0) r[0] = '*';
    ASSERT_EQ(table.AppendRecord(reinterpret_cast<unsigned char*>(r.data())),
              i + 1);
    expected.emplace(date, i + 1);
  }
  table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("MOV01");
  EXPECT_TRUE(index.CheckTrees(kRecords).empty());
  std::vector<int32_t> order;
  for (const auto& [key, recno] : expected) order.push_back(recno);
  EXPECT_EQ(idx_test::WalkForward(index), order);
}

}  // namespace
}  // namespace idx
