// Several processes appending to one table with a production index while
// another walks the tag.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

// Each of the three writers appends this many records, so the final checks expect 3 × 3000 = 9000.
constexpr int kPunchesPerChild = 3000;

// args: table path, writer number, punch count.
const bool kAppender = RegisterChild("idx_append", [](const auto& args) {
  storage::TDbfFile table;
  idx_test::OpenTable(table, args.at(0), storage::pfSharedOpen);
  int writer = std::stoi(args.at(1));
  int count = std::stoi(args.at(2));
  for (int i = 0; i < count; ++i) {
    // Dates run back and forth so inserts land all over the tree.
    int day = 1 + (i * 7 + writer * 3) % 28;
    // For writer 1 at i = 30: day = 1 + (210 + 3) % 28 = 18 and month = 1 + (1 + 1) % 12 = 3,
    // giving 20240318.
    int month = 1 + (i / 28 + writer) % 12;
    // The zero padding keeps every date at eight characters, so the text order of YYYYMMDD matches
    // date order.
    std::string date = "2024" + std::string(month < 10 ? "0" : "") +
                       std::to_string(month) + (day < 10 ? "0" : "") +
                       std::to_string(day);
    std::string r = idx_test::MovRecord(
        std::to_string(writer) + "-" + std::to_string(i), date);
    table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
  }
  return 0;
});

// args: table path, stop flag. Walks MOV01 until the flag appears; exits 1
// when a walk sees keys out of order.
const bool kWalker = RegisterChild("idx_walk", [](const auto& args) {
  storage::TDbfFile table;
  idx_test::OpenTable(table, args.at(0), storage::pfSharedOpen);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("MOV01");
  TIndexCursor cursor(&index);
  int walks = 0;
  // The flag ends the loop, but only after at least one full walk, so a walker that starts late
  // still checks the tree once.
  while (!platform::FileExists(args.at(1)) || walks == 0) {
    cursor.MoveBeforeFirst();
    std::string previous;
    while (cursor.MoveNext()) {
      // The MOV01 key is the eight DTOS characters of the date.
      std::string key(reinterpret_cast<const char*>(index.CurrentKey()), 8);
      // A nonzero exit makes walker.Wait() fail the test.
      if (key < previous) return 1;
      previous = key;
    }
    ++walks;
  }
  return 0;
});

TEST(IndexSharingTest, ConcurrentAppendsKeepEveryRecordAndAValidTree) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  {
    storage::TDbfFile table;
    idx_test::CreateTable(table, path, idx_test::kMovFields, 4);
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  }
  std::string stop = dir.File("stop");
  // The walker starts before any writer, so its walks overlap the appends.
  ChildProcess walker("idx_walk", {path, stop});
  {
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < 3; ++w) {
      writers.push_back(std::make_unique<ChildProcess>(
          "idx_append",
          std::vector<std::string>{path, std::to_string(w),
                                   std::to_string(kPunchesPerChild)}));
    }
    // The stop flag is written only after every writer has exited with 0.
    for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
  }
  WriteFlag(stop);
  EXPECT_EQ(walker.Wait(), 0);

  storage::TDbfFile table;
  idx_test::OpenTable(table, path, storage::pfExclusiveOpen);
  ASSERT_EQ(table.RecordCount(), 3 * kPunchesPerChild);
  TIndexFile& index = *table.MdxFile();
  // With all children gone, an exclusive handle checks every tree against the record count.
  std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
  EXPECT_TRUE(problems.empty()) << problems.front();
  index.UseTag("MOV01");
  std::vector<int32_t> walked = idx_test::WalkForward(index);
  std::set<int32_t> distinct(walked.begin(), walked.end());
  // Each append must show up exactly once: the walk holds 9000 entries and no record number
  // repeats.
  EXPECT_EQ(walked.size(), static_cast<size_t>(3 * kPunchesPerChild));
  EXPECT_EQ(distinct.size(), walked.size());
}

}  // namespace
}  // namespace idx
