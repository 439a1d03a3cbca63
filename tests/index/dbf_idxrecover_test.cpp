// A change mark left in an index file by a writer that died half-way is
// found by the next change of another handle, whatever that change is, and
// every tag is built again from the records before the change goes on. A
// pending mark (trees not yet pushed to the disk) is rebuilt only when no
// writer of the file lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "index/dbf_idxfile.h"
#include "tests/index/idx_fixture.h"
#include "tests/support/recording_fs.h"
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

// Makes `path` with the tag NUMERO over records 1 to `records`, through an
// exclusive handle that it closes again.
void CreateNumeroIndex(TFakeTable& table, const std::string& path,
                       int records) {
  TIndexFile index(&table);
  idx_test::OpenIndex(index, path, pager::pfExclusiveCreate);
  index.AddTag("NUMERO", "NUMERO", 0);
  for (int n = 1; n <= records; ++n) {
    idx_test::Append(table, index, Numbered(n));
  }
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

// Four bytes of a file, as the disk (the system's cache) holds them.
std::string FourBytesAt(const std::string& path, int offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  std::string bytes(4, '\0');
  file.read(bytes.data(), 4);
  return bytes;
}

long Pushes(const testing_support::TRecordingFileSystem& files) {
  return std::count_if(files.Events().begin(), files.Events().end(),
                       [](const testing_support::TFileEvent& e) {
                         return e.kind == testing_support::TFileEvent::kFlush;
                       });
}

TEST(IndexRecoveryTest, APendingMarkCoversUnpushedTreesUntilSettled) {
  testing_support::TempDir dir;
  const std::string path = dir.File("num.mdx");
  const std::string pend(reinterpret_cast<const char*>(kPendingMark), 4);
  const std::string clear(4, '\0');
  TFakeTable table(idx_test::kMovFields, 4);
  CreateNumeroIndex(table, path, kRecords);
  testing_support::TRecordingFileSystem files(dir.Path() + "/");
  TIndexFile writer(&table);
  writer.SetFileSystem(&files);
  writer.SetDurable(true);
  idx_test::OpenIndex(writer, path, pager::pfSharedOpen);
  const int pushes_before = table.Pushes();

  // The trees push their mark, once; the records are the table's to push.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(idx_test::Append(table, writer, Numbered(kRecords + n)));
  }
  EXPECT_EQ(table.Pushes(), pushes_before);
  EXPECT_EQ(Pushes(files), 1);
  EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), pend);
  EXPECT_EQ(FourBytesAt(path, kChangeMarkOffset), clear);

  // The disk as a power cut now could leave it: whoever opens it first,
  // shared or exclusive, finds the mark with no live writer and rebuilds.
  for (pager::TPagedFileMode mode :
       {pager::pfSharedOpen, pager::pfExclusiveOpen}) {
    testing_support::TempDir cut;
    std::filesystem::copy_file(path, cut.File("num.mdx"));
    TIndexFile opener(&table);
    idx_test::OpenIndex(opener, cut.File("num.mdx"), mode);
    EXPECT_EQ(opener.Recoveries(), 1) << "mode " << int(mode);
    if (mode == pager::pfSharedOpen) {
      // The rebuilder now vouches for the mark: the next comer builds
      // nothing.
      TIndexFile next(&table);
      idx_test::OpenIndex(next, cut.File("num.mdx"), mode);
      EXPECT_EQ(next.Recoveries(), 0);
    }
    opener.CloseIndex();
    EXPECT_EQ(FourBytesAt(cut.File("num.mdx"), kPendingMarkOffset), clear);
  }

  // Another handle beside the live writer changes the trees without a
  // rebuild, and its close pushes both files and clears the mark.
  {
    TIndexFile other(&table);
    idx_test::OpenIndex(other, path, pager::pfSharedOpen);
    ASSERT_TRUE(idx_test::Append(table, other, Numbered(kRecords + 4)));
    EXPECT_EQ(other.Recoveries(), 0);
  }
  EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), clear);

  // The writer's next post marks again (one more push), and its close
  // settles: the table and the trees pushed, then the mark cleared.
  ASSERT_TRUE(idx_test::Append(table, writer, Numbered(kRecords + 5)));
  EXPECT_EQ(Pushes(files), 2);
  EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), pend);
  const std::vector<std::string> problems =
      writer.CheckTrees(table.RecordCount());
  EXPECT_TRUE(problems.empty()) << problems.front();
  writer.CloseIndex();
  EXPECT_EQ(Pushes(files), 3);
  EXPECT_GT(table.Pushes(), pushes_before);
  EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), clear);
  EXPECT_EQ(writer.Recoveries(), 0);
  EXPECT_EQ(FourBytesAt(path, kChangeMarkOffset), clear);
}

// The window's settle never waits: while another handle holds the trees it
// does nothing, and the mark stays for a later try.
TEST(IndexRecoveryTest,
     ASettleThatMustNotWaitLeavesTheMarkWhileTheTreesAreHeld) {
  testing_support::TempDir dir;
  const std::string path = dir.File("num.mdx");
  const std::string pend(reinterpret_cast<const char*>(kPendingMark), 4);
  TFakeTable table(idx_test::kMovFields, 4);
  CreateNumeroIndex(table, path, 0);
  TIndexFile writer(&table);
  writer.SetDurable(true);
  idx_test::OpenIndex(writer, path, pager::pfSharedOpen);
  ASSERT_TRUE(idx_test::Append(table, writer, Numbered(1)));
  TIndexFile holder(&table);
  idx_test::OpenIndex(holder, path, pager::pfSharedOpen);
  {
    TIndexFile::TTreeGuard held(&holder);
    EXPECT_EQ(writer.Settle(false), srBusy);
    EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), pend);
  }
  EXPECT_EQ(writer.Settle(false), srSettled);
  EXPECT_EQ(FourBytesAt(path, kPendingMarkOffset), std::string(4, '\0'));
}

// Read-only handles take the tree lock shared: they never wait for each
// other, a writer waits for them, and they wait for a writer.
TEST(IndexSharingTest, ReadOnlyHandlesShareTheTreeLockAndKeepWritersOut) {
  testing_support::TempDir dir;
  const std::string path = dir.File("num.mdx");
  TFakeTable table(idx_test::kMovFields, 4);
  CreateNumeroIndex(table, path, 0);
  TIndexFile writer(&table);
  idx_test::OpenIndex(writer, path, pager::pfSharedOpen);
  ASSERT_TRUE(idx_test::Append(table, writer, Numbered(1)));
  TIndexFile first(&table), second(&table);
  idx_test::OpenIndex(first, path, pager::pfReadOnly);
  idx_test::OpenIndex(second, path, pager::pfReadOnly);
  second.SetWaitLimit(0);  // a wait throws at once
  {
    TIndexFile::TTreeGuard reading(&first);
    EXPECT_NO_THROW(TIndexFile::TTreeGuard{&second});
    TIndexFile::TTreeGuard writing(&writer, false);
    EXPECT_TRUE(writing.Busy());
  }
  {
    TIndexFile::TTreeGuard writing(&writer, false);
    ASSERT_FALSE(writing.Busy());
    EXPECT_THROW(TIndexFile::TTreeGuard{&second}, pager::ELockTimeout);
  }
  EXPECT_NO_THROW(TIndexFile::TTreeGuard{&second});
}

}  // namespace
}  // namespace idx
