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

// Tags built at once over records in no order, with many equal keys, of
// every kind: the walk gives the keys in the tag's order, equal keys by
// record number (as inserting them one by one would), and the full pages
// of the built tree then take more keys by splitting.
TEST(IndexBuildTest, BuiltTagsOfEveryKindKeepTheirOrderAndTakeMoreKeys) {
  struct TBuildCase {
    const char* expression;
    TIndexOptions options;
  };
  const TBuildCase cases[] = {{"NOME", 0},
                              {"NOME", ixDescending},
                              {"VALOR", 0},
                              {"VALOR", ixDescending}};
  for (const TBuildCase& c : cases) {
    SCOPED_TRACE(std::string(c.expression) +
                 (c.options & ixDescending ? " descending" : ""));
    testing_support::TempDir dir;
    storage::TDbfFile table;
    idx_test::CreateTable(table, dir.File("pair.dbf"), idx_test::kPairFields, 2);
    struct TEntry {
      int value;
      int32_t recno;
    };
    std::vector<TEntry> entries;
    auto append = [&](int i) {
      const int value = static_cast<int>((i * 7919L) % 600) - 300;
      char nome[8];
      std::snprintf(nome, sizeof nome, "K%04d", value + 300);
      std::string r = idx_test::PairRecord(nome, value);
      int32_t recno =
          table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
      entries.push_back({value, recno});
    };
    for (int i = 0; i < 5000; ++i) append(i);
    table.AttachIndex("T", c.expression, c.options, true);
    TIndexFile& index = *table.MdxFile();
    index.UseTag("T");
    auto expected = [&] {
      std::vector<TEntry> sorted = entries;
      const bool down = c.options & ixDescending;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [down](const TEntry& a, const TEntry& b) {
                         return down ? a.value > b.value : a.value < b.value;
                       });
      std::vector<int32_t> order;
      for (const TEntry& e : sorted) order.push_back(e.recno);
      return order;
    };
    EXPECT_TRUE(index.CheckTrees(table.RecordCount()).empty());
    EXPECT_EQ(idx_test::WalkForward(index), expected());
    for (int i = 5000; i < 7000; ++i) append(i);
    std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(idx_test::WalkForward(index), expected());
  }
}

}  // namespace
}  // namespace idx
