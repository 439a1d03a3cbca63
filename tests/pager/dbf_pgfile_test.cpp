#include "pager/dbf_pgfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/support.h"

namespace pager {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::RunChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

void WriteBytes(const std::string& path, size_t count, char fill = 'x') {
  std::ofstream(path, std::ios::binary) << std::string(count, fill);
}

// A table-like file: 32-byte header, 10-byte records after it.
void OpenTable(TPagedFile& f, const std::string& path, TPagedFileMode mode) {
  f.SetFileName(path);
  f.SetMode(mode);
  f.OpenFile();
  f.SetHeaderSize(32);
  f.SetRecordSize(10);
}

// An index-like file, open shared: page-locked (no dBase locks), 16-byte
// pages, no header.
void OpenPaged(TPagedFile& f, const std::string& path) {
  f.SetFileName(path);
  f.SetMode(pfSharedOpen);
  f.SetDbaseLocks(false);
  f.SetRecordsAfterHeader(false);
  f.OpenFile();
  f.SetRecordSize(16);
}

// Child: opens the table shared and tries to lock record args[1] without
// waiting; exit 0 when granted, 1 when refused.
const bool kTryLockRecord = RegisterChild("try-lock-record", [](auto& args) {
  TPagedFile f;
  OpenTable(f, args[0], pfSharedOpen);
  return f.LockRecord(std::stoi(args[1]), false) ? 0 : 1;
});

// Child: locks record args[1], raises flag args[2], holds the lock for
// args[3] ms, then unlocks and exits.
const bool kHoldRecord = RegisterChild("hold-record", [](auto& args) {
  TPagedFile f;
  OpenTable(f, args[0], pfSharedOpen);
  if (!f.LockRecord(std::stoi(args[1]), false)) return 2;
  WriteFlag(args[2]);
  platform::Sleep(std::stoi(args[3]));
  f.UnlockRecord(std::stoi(args[1]));
  return 0;
});

// Child: keeps the file open shared (args: path, flag) until killed.
const bool kHoldShared = RegisterChild("hold-shared", [](auto& args) {
  TPagedFile f;
  OpenTable(f, args[0], pfSharedOpen);
  WriteFlag(args[1]);
  for (;;) platform::Sleep(1000);
  return 0;
});

// Child: a page-locked file (no dBase locks, 16-byte pages, no header):
// locks page 1, rewrites it, raises the flag, waits, releases.
const bool kHoldPage = RegisterChild("hold-page", [](auto& args) {
  TPagedFile f;
  OpenPaged(f, args[0]);
  if (!f.LockRecord(1, false)) return 2;
  WriteFlag(args[1]);
  platform::Sleep(300);
  f.WriteRecord(1, "BBBBBBBBBBBBBBBB");
  f.UnlockRecord(1);
  return 0;
});

TEST(PagedFileTest, AutoCreateChangesTheModeUntilClose) {
  TempDir dir;
  TPagedFile f;
  f.SetFileName(dir.File("new.dbf"));
  f.SetMode(pfSharedOpen);
  f.SetAutoCreate(true);
  f.OpenFile();
  EXPECT_EQ(f.Mode(), pfSharedCreate);
  EXPECT_TRUE(platform::FileExists(dir.File("new.dbf")));
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pfSharedOpen);
}

TEST(PagedFileTest, MissingFileWithoutAutoCreateNamesThePath) {
  TempDir dir;
  TPagedFile f;
  f.SetFileName(dir.File("none.dbf"));
  f.SetMode(pfExclusiveOpen);
  try {
    f.OpenFile();
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Open: file not found: \"" + dir.File("none.dbf") + "\".");
  }
  EXPECT_FALSE(f.Active());
  EXPECT_EQ(f.Mode(), pfExclusiveOpen);
}

TEST(PagedFileTest, RecordCountComesFromTheFileSize) {
  TempDir dir;
  struct Case {
    size_t bytes;
    int32_t records;
  } cases[] = {{32 + 30 + 1, 3}, {32 + 30, 3}, {20, 0}, {0, 0}, {32 + 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteBytes(dir.File("t.dbf"), c.bytes);
    TPagedFile f;
    OpenTable(f, dir.File("t.dbf"), pfSharedOpen);
    EXPECT_EQ(f.RecordCount(), c.records);
    EXPECT_EQ(f.IsRecordPresent(3), c.records == 3);
    EXPECT_TRUE(f.IsRecordPresent(0));
  }
}

TEST(PagedFileTest, ShortHeaderIsZeroFilled) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 10, 'h');
  TPagedFile f;
  OpenTable(f, dir.File("t.dbf"), pfReadOnly);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(f.Header()[i], i < 10 ? 'h' : 0) << i;
}

TEST(PagedFileTest, RecordsReadWriteAndGrowTheCount) {
  TempDir dir;
  TPagedFile f;
  f.SetAutoCreate(true);
  OpenTable(f, dir.File("t.dbf"), pfExclusiveOpen);
  f.Header()[0] = 3;
  f.HeaderChanged();
  f.WriteRecord(1, "0123456789");
  f.WriteRecord(2, "abcdefghij");
  EXPECT_EQ(f.RecordCount(), 2);
  char buf[10];
  EXPECT_EQ(f.ReadRecord(2, buf), 10);
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
  std::memset(buf, '#', 10);
  EXPECT_EQ(f.ReadRecord(3, buf), 0);
  EXPECT_EQ(buf[0], '#');  // left as it was
  EXPECT_EQ(f.PageOffset(2), 42);
  f.SetRecordCount(1);
  EXPECT_EQ(f.StreamSize(), 42);
  f.CloseFile();  // the pending header is written at close
  std::ifstream in(dir.File("t.dbf"), std::ios::binary);
  EXPECT_EQ(in.get(), 3);
  EXPECT_FALSE(f.WriteError());
}

TEST(PagedFileTest, MemoryModes) {
  TMemoryStream stream;
  TPagedFile f;
  f.SetMode(pfMemoryOpen);
  f.SetStream(&stream);
  f.OpenFile();
  f.SetHeaderSize(4);
  f.SetRecordSize(2);
  f.WriteRecord(1, "ab");
  f.WriteRecord(2, "cd");
  EXPECT_EQ(f.RecordCount(), 2);
  f.CloseFile();
  EXPECT_EQ(stream.Bytes().size(), 8u);
  EXPECT_TRUE(f.LockRecord(1, false));
}

TEST(PagedFileTest, RecordLocksBetweenProcesses) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 32);
  TPagedFile f;
  OpenTable(f, dir.File("t.dbf"), pfSharedOpen);
  ASSERT_TRUE(f.LockRecord(5, false));
  EXPECT_EQ(RunChild("try-lock-record", {dir.File("t.dbf"), "5"}), 1);
  EXPECT_EQ(RunChild("try-lock-record", {dir.File("t.dbf"), "6"}), 0);
  f.UnlockRecord(5);
  EXPECT_EQ(RunChild("try-lock-record", {dir.File("t.dbf"), "5"}), 0);
  // A waiting lock is granted once the holder lets go.
  std::string flag = dir.File("flag");
  ChildProcess holder("hold-record", {dir.File("t.dbf"), "7", flag, "200"});
  ASSERT_TRUE(WaitForFlag(flag));
  EXPECT_FALSE(f.LockRecord(7, false));
  EXPECT_TRUE(f.LockRecord(7, true));
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(PagedFileTest, LockedRecordByteIsTheDbaseOne) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 32);
  TPagedFile f;
  OpenTable(f, dir.File("t.dbf"), pfSharedOpen);
  platform::TOsFile* probe = nullptr;
  auto other = platform::TOsFile::Open(dir.File("t.dbf"), platform::faReadWrite,
                                       platform::fsDenyNone);
  probe = other.get();
  ASSERT_TRUE(f.LockRecord(5, false));
  EXPECT_EQ(probe->Lock(0xEFFFFFF9, 1), platform::lrViolation);
  EXPECT_EQ(probe->Lock(0xEFFFFFF8, 1), platform::lrGranted);
  EXPECT_EQ(probe->Lock(0xEFFFFFFA, 1), platform::lrGranted);
}

TEST(PagedFileTest, ExclusiveAccessWhileAnotherProcessHasTheFile) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 32);
  TPagedFile f;
  OpenTable(f, dir.File("t.dbf"), pfSharedOpen);
  {
    std::string flag = dir.File("flag");
    ChildProcess other("hold-shared", {dir.File("t.dbf"), flag});
    ASSERT_TRUE(WaitForFlag(flag));
    f.AcquireExclusive();
    EXPECT_TRUE(f.Active());
    EXPECT_TRUE(f.IsShared());
    try {
      f.RequireExclusive();
      FAIL();
    } catch (const EDbfError& e) {
      EXPECT_STREQ(e.what(),
                   "Exclusive access is required for this operation.");
    }
  }  // the other process is gone
  f.AcquireExclusive();
  EXPECT_FALSE(f.IsShared());
  EXPECT_NO_THROW(f.RequireExclusive());
  f.ReleaseExclusive();
  EXPECT_TRUE(f.IsShared());
  EXPECT_EQ(f.Mode(), pfSharedOpen);
}

TEST(PagedFileTest, SharedModeSeesAnotherProcessAppend) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 32);
  TPagedFile reader;
  OpenTable(reader, dir.File("t.dbf"), pfSharedOpen);
  EXPECT_EQ(reader.RecordCount(), 0);
  EXPECT_FALSE(reader.IsRecordPresent(1));
  std::ofstream(dir.File("t.dbf"), std::ios::app) << "0123456789";
  EXPECT_TRUE(reader.IsRecordPresent(1));
  EXPECT_EQ(reader.RecordCount(), 1);
}

TEST(PagedFileTest, PageLockedReadWaitsForTheHolder) {
  TempDir dir;
  WriteBytes(dir.File("i.mdx"), 48, 'A');
  TPagedFile f;
  OpenPaged(f, dir.File("i.mdx"));
  std::string flag = dir.File("flag");
  ChildProcess holder("hold-page", {dir.File("i.mdx"), flag});
  ASSERT_TRUE(WaitForFlag(flag));
  char buf[16];
  ASSERT_EQ(f.ReadRecord(1, buf), 16);
  // The read could only happen after the holder rewrote and released it.
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'B'));
  EXPECT_EQ(f.ReadRecord(2, buf), 16);
  EXPECT_EQ(holder.Wait(), 0);
}

// Child: a page-locked file as above; locks page 1, raises the flag and
// holds the lock until killed.
const bool kHoldPageForever =
    RegisterChild("hold-page-forever", [](auto& args) {
      TPagedFile f;
      OpenPaged(f, args[0]);
      if (!f.LockRecord(1, false)) return 2;
      WriteFlag(args[1]);
      for (;;) platform::Sleep(1000);
      return 0;
    });

// A wait with a limit gives up while the other process still holds on, and
// says which file it waited for; the holder's lock is untouched.
TEST(PagedFileTest, WaitsPastTheLimitThrowNamingTheFile) {
  TempDir dir;
  WriteBytes(dir.File("t.dbf"), 32);
  WriteBytes(dir.File("i.mdx"), 48, 'A');
  std::string table_flag = dir.File("table-flag");
  std::string page_flag = dir.File("page-flag");
  ChildProcess record_holder("hold-record",
                             {dir.File("t.dbf"), "0", table_flag, "600000"});
  ChildProcess page_holder("hold-page-forever", {dir.File("i.mdx"), page_flag});
  ASSERT_TRUE(WaitForFlag(table_flag));
  ASSERT_TRUE(WaitForFlag(page_flag));

  TPagedFile table;
  table.SetWaitLimit(150);
  OpenTable(table, dir.File("t.dbf"), pfSharedOpen);
  try {
    table.LockRecord(0, true);
    FAIL() << "the header lock was granted";
  } catch (const ELockTimeout& e) {
    EXPECT_EQ(e.FileName(), dir.File("t.dbf"));
    EXPECT_EQ(std::string(e.what()),
              "\"" + dir.File("t.dbf") +
                  "\" is in use by another program: gave up after waiting "
                  "0.15 s.");
  }
  EXPECT_EQ(RunChild("try-lock-record", {dir.File("t.dbf"), "0"}), 1);
  // Without wait there is still one attempt and no exception.
  EXPECT_FALSE(table.LockRecord(0, false));

  TPagedFile index;
  index.SetWaitLimit(0);  // one attempt only
  OpenPaged(index, dir.File("i.mdx"));
  char buf[16];
  EXPECT_THROW(index.ReadRecord(1, buf), ELockTimeout);
  EXPECT_EQ(index.ReadRecord(2, buf), 16);  // another page reads at once
}

// Files take the process's default limit when they are made.
TEST(PagedFileTest, NewFilesTakeTheDefaultWaitLimit) {
  EXPECT_LT(TPagedFile().WaitLimit(), 0);
  TPagedFile::SetDefaultWaitLimit(2500);
  TPagedFile limited;
  TPagedFile::SetDefaultWaitLimit(-1);
  EXPECT_EQ(limited.WaitLimit(), 2500);
  EXPECT_LT(TPagedFile().WaitLimit(), 0);
}

TEST(PagedFileTest, FailedWritesSetTheWriteError) {
  struct FailWrites : platform::TFaultPolicy {
    bool fail = false;
    bool AllowWrite(const std::string&, int64_t, int64_t) override {
      return !fail;
    }
  } policy;
  TempDir dir;
  platform::TFaultFileSystem faulty(platform::OsFileSystem(), policy);
  TPagedFile f;
  f.SetFileSystem(&faulty);
  f.SetAutoCreate(true);
  OpenTable(f, dir.File("t.dbf"), pfSharedOpen);
  policy.fail = true;
  f.WriteRecord(1, "0123456789");
  policy.fail = false;
  EXPECT_TRUE(f.WriteError());
  EXPECT_EQ(f.RecordCount(), 0);
  f.ClearWriteError();
  EXPECT_FALSE(f.WriteError());
}

// A dataset reads its record back after each post: a handle that has the
// file to itself answers that from the record it wrote, and forgets it
// once anything else may have changed those bytes.
TEST(PagedFileTest, ExclusiveHandleReadsItsLastRecordFromMemory) {
  struct CountReads : platform::TFaultPolicy {
    int reads = 0;
    bool fail_writes = false;
    bool AllowRead(const std::string&, int64_t, int64_t) override {
      ++reads;
      return true;
    }
    bool AllowWrite(const std::string&, int64_t, int64_t) override {
      return !fail_writes;
    }
  } policy;
  TempDir dir;
  platform::TFaultFileSystem counted(platform::OsFileSystem(), policy);
  char buf[10];
  auto read = [&](TPagedFile& f, int32_t n) {
    std::memset(buf, '#', sizeof buf);
    const int32_t got = f.ReadRecord(n, buf);
    return std::make_pair(got, std::string(buf, 10));
  };
  {
    TPagedFile f;
    f.SetFileSystem(&counted);
    f.SetAutoCreate(true);
    OpenTable(f, dir.File("x.dbf"), pfExclusiveOpen);
    f.WriteRecord(1, "0123456789");
    f.WriteRecord(2, "abcdefghij");
    policy.reads = 0;
    EXPECT_EQ(read(f, 2), std::make_pair(10, std::string("abcdefghij")));
    EXPECT_EQ(policy.reads, 0);
    EXPECT_EQ(read(f, 1), std::make_pair(10, std::string("0123456789")));
    EXPECT_EQ(policy.reads, 1);
    // A write that failed leaves the file's bytes to be read.
    policy.fail_writes = true;
    f.WriteRecord(1, "zzzzzzzzzz");
    policy.fail_writes = false;
    EXPECT_EQ(read(f, 1), std::make_pair(10, std::string("0123456789")));
    // A cut file no longer holds the record last written.
    f.WriteRecord(2, "klmnopqrst");
    f.SetRecordCount(1);
    EXPECT_EQ(read(f, 2).first, 0);
  }
  TPagedFile shared;
  shared.SetFileSystem(&counted);
  OpenTable(shared, dir.File("x.dbf"), pfSharedOpen);
  shared.WriteRecord(2, "uvwxyz0123");
  policy.reads = 0;
  EXPECT_EQ(read(shared, 2), std::make_pair(10, std::string("uvwxyz0123")));
  EXPECT_EQ(policy.reads, 1);  // another handle may have written it since
}

// The same file on another file system: every open, lock and write goes
// to it, and the sharing rules hold there too.
TEST(PagedFileTest, WorksOnTheFileSystemItIsGiven) {
  platform::TMemoryFileSystem memory;
  TPagedFile a;
  a.SetFileSystem(&memory);
  a.SetAutoCreate(true);
  OpenTable(a, "/nowhere/t.dbf", pfSharedOpen);
  a.WriteRecord(1, "0123456789");
  EXPECT_FALSE(a.WriteError());
  EXPECT_TRUE(memory.Exists("/nowhere/t.dbf"));
  EXPECT_FALSE(platform::FileExists("/nowhere/t.dbf"));

  TPagedFile b;
  b.SetFileSystem(&memory);
  OpenTable(b, "/nowhere/t.dbf", pfSharedOpen);
  EXPECT_EQ(b.RecordCount(), 1);
  EXPECT_TRUE(a.LockRecord(1, false));
  EXPECT_FALSE(b.LockRecord(1, false));
  a.UnlockRecord(1);
  EXPECT_TRUE(b.LockRecord(1, false));
  b.UnlockRecord(1);

  TPagedFile c;
  c.SetFileSystem(&memory);
  c.SetFileName("/nowhere/t.dbf");
  c.SetMode(pfExclusiveOpen);
  EXPECT_THROW(c.OpenFile(), platform::EFOpenError);
}

}  // namespace
}  // namespace pager
