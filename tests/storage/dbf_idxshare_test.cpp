// Several processes appending to one table with a production index while
// another walks the tag.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "index/dbf_idxcur.h"
#include "index/dbf_idxfile.h"
#include "tests/storage/idx_table_fixture.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

constexpr int kPunchesPerChild = 3000;

// args: table path, writer number, punch count.
const bool kAppender = RegisterChild("idx_append", [](const auto& args) {
  storage::TDbfFile table;
  idx_test::OpenTable(table, args.at(0), pager::pfSharedOpen);
  int writer = std::stoi(args.at(1));
  int count = std::stoi(args.at(2));
  for (int i = 0; i < count; ++i) {
    // Dates run back and forth so inserts land all over the tree.
    int day = 1 + (i * 7 + writer * 3) % 28;
    int month = 1 + (i / 28 + writer) % 12;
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
  idx_test::OpenTable(table, args.at(0), pager::pfSharedOpen);
  TIndexFile& index = *table.MdxFile();
  index.UseTag("MOV01");
  TIndexCursor cursor(&index);
  int walks = 0;
  while (!platform::FileExists(args.at(1)) || walks == 0) {
    cursor.MoveBeforeFirst();
    std::string previous;
    while (cursor.MoveNext()) {
      std::string key(reinterpret_cast<const char*>(index.CurrentKey()), 8);
      if (key < previous) return 1;
      previous = key;
    }
    ++walks;
  }
  return 0;
});

// The rounds of KeptPagesGiveWayToAnotherProcesssChanges.
constexpr int kChangeRounds = 4;

// Record `n` of the numbered table: its key moves in the rounds that pick it.
std::string NumberedRecord(int32_t n, int round) {
  return idx_test::MovRecord(
      (round < 0 ? "A" : "M" + std::to_string(round)) + "-" + std::to_string(n),
      "20240101");
}

// args: table path, flag folder. Round r, after the reader's go: appends
// 300 records (splits, a taller tree), moves the keys of every seventh
// record (keys leave pages the reader keeps), deletes some; then says done.
const bool kChanger = RegisterChild("idx_change", [](const auto& args) {
  storage::TDbfFile table;
  idx_test::OpenTable(table, args.at(0), pager::pfSharedOpen);
  std::vector<unsigned char> record(static_cast<size_t>(table.RecordSize()));
  for (int round = 0; round < kChangeRounds; ++round) {
    std::string tag = "/" + std::to_string(round);
    if (!WaitForFlag(args.at(1) + "/go" + tag.substr(1))) return 2;
    int32_t count = table.RecordCount();
    for (int32_t n = count + 1; n <= count + 300; ++n) {
      std::string r = NumberedRecord(n, -1);
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
    for (int32_t n = 1 + round; n <= count; n += 7) {
      table.BeginEdit(n, record.data());
      std::string r = NumberedRecord(n, round);
      if (n % 5 == 0) r[0] = '*';
      std::memcpy(record.data(), r.data(), r.size());
      table.UpdateRecord(n, record.data());
    }
    WriteFlag(args.at(1) + "/done" + tag.substr(1));
  }
  return 0;
});

// Every entry of tag NUMERO in order (record numbers) and the record each
// key leads to, through a cursor of `index`.
struct TTagView {
  std::vector<int32_t> order;
  std::vector<int32_t> found;  // SeekKey of each entry's key, in order
};
TTagView ViewOf(TIndexFile& index) {
  TTagView view;
  std::vector<std::string> keys;
  TIndexCursor cursor(&index);
  cursor.MoveBeforeFirst();
  while (cursor.MoveNext()) {
    view.order.push_back(index.CurrentRecord());
    keys.emplace_back(reinterpret_cast<const char*>(index.CurrentKey()),
                      static_cast<size_t>(index.KeyLength()));
  }
  for (const std::string& key : keys) {
    view.found.push_back(index.SeekKey(idx_test::Bytes(key), skEqual)
                             ? index.CurrentRecord()
                             : -1);
  }
  return view;
}

// A shared reader keeps the pages it read while nobody changes the file:
// after each round of another process's changes, what it walks and finds
// must be what a handle opened afresh walks and finds.
TEST(IndexSharingTest, KeptPagesGiveWayToAnotherProcesssChanges) {
  TempDir dir;
  std::string path = dir.File("num.dbf");
  {
    storage::TDbfFile table;
    idx_test::CreateTable(table, path, idx_test::kMovFields, 4);
    table.AttachIndex("NUMERO", "NUMERO", 0, true);
    for (int32_t n = 1; n <= 500; ++n) {
      std::string r = NumberedRecord(n, -1);
      table.AppendRecord(reinterpret_cast<unsigned char*>(r.data()));
    }
  }
  storage::TDbfFile reader;
  idx_test::OpenTable(reader, path, pager::pfSharedOpen);
  TIndexFile& index = *reader.MdxFile();
  index.UseTag("NUMERO");
  ChildProcess changer("idx_change", {path, dir.Path()});
  for (int round = 0; round < kChangeRounds; ++round) {
    ViewOf(index);  // every page kept
    WriteFlag(dir.File("go" + std::to_string(round)));
    ASSERT_TRUE(WaitForFlag(dir.File("done" + std::to_string(round))));
    TTagView seen = ViewOf(index);
    storage::TDbfFile fresh;
    idx_test::OpenTable(fresh, path, pager::pfSharedOpen);
    fresh.MdxFile()->UseTag("NUMERO");
    TTagView truth = ViewOf(*fresh.MdxFile());
    ASSERT_EQ(truth.order.size(), 500u + 300u * (round + 1));
    EXPECT_EQ(seen.order, truth.order) << "round " << round;
    EXPECT_EQ(seen.found, truth.found) << "round " << round;
  }
  EXPECT_EQ(changer.Wait(), 0);
}

TEST(IndexSharingTest, ConcurrentAppendsKeepEveryRecordAndAValidTree) {
  TempDir dir;
  std::string path = dir.File("mov.dbf");
  {
    storage::TDbfFile table;
    idx_test::CreateTable(table, path, idx_test::kMovFields, 4);
    table.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  }
  std::string stop = dir.File("stop");
  ChildProcess walker("idx_walk", {path, stop});
  {
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < 3; ++w) {
      writers.push_back(std::make_unique<ChildProcess>(
          "idx_append",
          std::vector<std::string>{path, std::to_string(w),
                                   std::to_string(kPunchesPerChild)}));
    }
    for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
  }
  WriteFlag(stop);
  EXPECT_EQ(walker.Wait(), 0);

  storage::TDbfFile table;
  idx_test::OpenTable(table, path, pager::pfExclusiveOpen);
  ASSERT_EQ(table.RecordCount(), 3 * kPunchesPerChild);
  TIndexFile& index = *table.MdxFile();
  std::vector<std::string> problems = index.CheckTrees(table.RecordCount());
  EXPECT_TRUE(problems.empty()) << problems.front();
  index.UseTag("MOV01");
  std::vector<int32_t> walked = idx_test::WalkForward(index);
  std::set<int32_t> distinct(walked.begin(), walked.end());
  EXPECT_EQ(walked.size(), static_cast<size_t>(3 * kPunchesPerChild));
  EXPECT_EQ(distinct.size(), walked.size());
}

}  // namespace
}  // namespace idx
