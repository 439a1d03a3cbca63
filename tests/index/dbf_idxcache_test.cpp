// An index file held exclusively keeps the pages a run of changes touches
// and writes each of them once, when it is flushed; until then nothing of
// the trees reaches the file, and what it holds reads as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/recording_fs.h"
#include "tests/support/support.h"

namespace idx {
namespace {

using testing_support::TFileEvent;

// Writes of `file` among `events` that put anything but zeros into a page
// (growing the file writes zeros), by page offset; the change mark's bytes
// in the header are left out.
std::map<int64_t, int> PagesWritten(const std::vector<TFileEvent>& events,
                                    std::size_t from, int file) {
  std::map<int64_t, int> pages;
  for (std::size_t i = from; i < events.size(); ++i) {
    const TFileEvent& e = events[i];
    if (e.kind != TFileEvent::kWrite || e.file != file) continue;
    if (e.offset == kChangeMarkOffset) continue;
    for (std::size_t at = 0; at < e.bytes.size(); at += 1024) {
      const auto first = e.bytes.begin() + static_cast<std::ptrdiff_t>(at);
      const auto last = e.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                              at + 1024, e.bytes.size()));
      if (std::any_of(first, last, [](unsigned char b) { return b != 0; })) {
        ++pages[e.offset + static_cast<int64_t>(at)];
      }
    }
  }
  return pages;
}

TEST(IndexWriteBackTest, ExclusiveAppendsWriteEachChangedPageOnceAtFlush) {
  testing_support::TempDir dir;
  testing_support::TRecordingFileSystem disk(dir.Path());
  const std::string path = dir.File("mov.mdx");
  idx_test::TFakeTable table(idx_test::kMovFields, 4);
  TIndexFile index(&table);
  index.SetFileSystem(&disk);
  idx_test::OpenIndex(index, path, pager::pfExclusiveCreate);
  index.AddTag("MOV01", "DTOS(DATA)", 0);
  index.AddTag("NUMERO", "NUMERO", 0);
  index.Flush();
  const int file = disk.FileOf(path);
  const std::size_t start = disk.Events().size();

  // Enough punches, day after day, to split leaves of both tags and grow
  // MOV01 a level.
  constexpr int kPunches = 9000;
  for (int n = 1; n <= kPunches; ++n) {
    const std::string date = "2024" + std::string(n / 28 % 12 < 9 ? "0" : "") +
                             std::to_string(1 + n / 28 % 12) +
                             (n % 28 < 9 ? "0" : "") +
                             std::to_string(1 + n % 28);
    ASSERT_TRUE(idx_test::Append(
        table, index,
        idx_test::MovRecord("C" + std::to_string(n * 7919 % kPunches), date)));
  }
  EXPECT_TRUE(PagesWritten(disk.Events(), start, file).empty())
      << "a tree page reached the file before the flush";
  EXPECT_TRUE(index.ChangeMarked());
  // Held pages read as written: the splits went through them already.
  index.UseTag("MOV01");
  EXPECT_EQ(idx_test::WalkForward(index).size(), static_cast<size_t>(kPunches));

  index.Flush();
  const std::map<int64_t, int> written =
      PagesWritten(disk.Events(), start, file);
  EXPECT_GT(written.size(), 200u);
  for (const auto& [offset, times] : written) {
    EXPECT_EQ(times, 1) << "page at " << offset;
  }
  EXPECT_FALSE(index.ChangeMarked());
  index.CloseIndex();

  TIndexFile reopened(&table);
  idx_test::OpenIndex(reopened, path, pager::pfSharedOpen);
  std::vector<std::string> problems = reopened.CheckTrees(table.RecordCount());
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(reopened.Recoveries(), 0);
  for (const char* tag : {"MOV01", "NUMERO"}) {
    reopened.UseTag(tag);
    EXPECT_EQ(idx_test::WalkForward(reopened).size(),
              static_cast<size_t>(kPunches))
        << tag;
  }
}

}  // namespace
}  // namespace idx
