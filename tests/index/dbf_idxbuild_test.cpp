// Tags built at once over the records a table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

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
    idx_test::TFakeTable table(idx_test::kPairFields, 2);
    TIndexFile index(&table);
    idx_test::OpenIndex(index, dir.File("pair.mdx"), pager::pfExclusiveCreate);
    struct TEntry {
      int value;
      int32_t recno;
    };
    std::vector<TEntry> entries;
    // The i-th record, noted as the next one the table takes.
    auto record = [&](int i) {
      const int value = static_cast<int>((i * 7919L) % 600) - 300;
      char nome[8];
      std::snprintf(nome, sizeof nome, "K%04d", value + 300);
      entries.push_back({value, table.RecordCount() + 1});
      return idx_test::PairRecord(nome, value);
    };
    for (int i = 0; i < 5000; ++i) table.Add(record(i));
    idx_test::AttachTag(table, index, "T", c.expression, c.options);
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
    for (int i = 5000; i < 7000; ++i) {
      ASSERT_TRUE(idx_test::Append(table, index, record(i)));
    }
    std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(idx_test::WalkForward(index), expected());
  }
}

}  // namespace
}  // namespace idx
