// The file-system forms behave alike: the same sharing and locking rules
// on disk and in memory, and a fault wrapper that fails exactly the calls
// its policy names.
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/support.h"

namespace platform {
namespace {

// Runs each test over the operating system's files and over memory files.
class FileSystemTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      fs_ = &memory_;
    } else {
      fs_ = &OsFileSystem();
    }
    fs_->Create(path_, fsDenyNone);
  }
  TFileSystem* fs_ = nullptr;
  TMemoryFileSystem memory_;
  testing_support::TempDir dir_;
  std::string path_ = dir_.File("t.dat");
};

TEST_P(FileSystemTest, SharingRulesHoldBetweenHandles) {
  auto writer = fs_->Open(path_, faReadWrite, fsDenyNone);
  EXPECT_THROW(fs_->Open(path_, faReadWrite, fsDenyWrite), EFOpenError);
  auto reader = fs_->Open(path_, faRead, fsDenyNone);
  EXPECT_TRUE(reader->OthersCanWrite());
  EXPECT_FALSE(writer->OthersCanWrite());
  writer.reset();
  EXPECT_FALSE(reader->OthersCanWrite());
  auto exclusive = fs_->Open(path_, faReadWrite, fsDenyWrite);
  EXPECT_THROW(fs_->Open(path_, faReadWrite, fsDenyNone), EFOpenError);
  EXPECT_THROW(fs_->Create(path_, fsDenyNone), EFOpenError);
  auto another_reader = fs_->Open(path_, faRead, fsDenyNone);
  exclusive.reset();
  EXPECT_NO_THROW(fs_->Open(path_, faReadWrite, fsDenyWrite));

  try {
    fs_->Open(dir_.File("missing"), faRead, fsDenyNone);
    ADD_FAILURE() << "a missing file opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" +
                                         dir_.File("missing") +
                                         "\". No such file or directory");
  }
}

TEST_P(FileSystemTest, LocksBelongToTheHandleAndSplitOnUnlock) {
  auto a = fs_->Open(path_, faReadWrite, fsDenyNone);
  auto b = fs_->Open(path_, faReadWrite, fsDenyNone);
  ASSERT_EQ(a->Write(0, "0123456789", 10), 10);
  EXPECT_EQ(a->Lock(2, 6), lrGranted);
  EXPECT_EQ(a->Lock(2, 6), lrGranted);  // again by the holder
  EXPECT_EQ(b->Lock(7, 1), lrViolation);
  EXPECT_EQ(b->Lock(8, 1), lrGranted);
  EXPECT_TRUE(a->Unlock(4, 2));  // leaves [2, 4) and [6, 8)
  EXPECT_EQ(b->Lock(4, 2), lrGranted);
  EXPECT_EQ(b->Lock(3, 1), lrViolation);
  EXPECT_EQ(b->Lock(6, 1), lrViolation);

  char buf[10] = {};
  TReadResult r = b->Read(2, buf, 2, true);
  EXPECT_TRUE(r.lock_violation);
  r = b->Read(2, buf, 2, false);  // plain reads are never refused
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(std::string(buf, 2), "23");
  r = a->Read(2, buf, 2, true);  // nor the holder's own
  EXPECT_FALSE(r.lock_violation);
  EXPECT_EQ(a->Read(8, buf, 10).count, 2);  // short at the end

  // Closing a handle drops its locks.
  a.reset();
  EXPECT_EQ(b->Lock(2, 6), lrGranted);
}

TEST_P(FileSystemTest, WritesTruncationAndSize) {
  auto f = fs_->Open(path_, faReadWrite, fsDenyNone);
  EXPECT_EQ(f->Write(4, "ab", 2), 2);  // a gap is filled with zeros
  EXPECT_EQ(f->Size(), 6);
  char buf[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(f->Read(0, buf, 6).count, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0\0\0ab", 6));
  EXPECT_TRUE(f->Truncate(5));
  EXPECT_EQ(f->Size(), 5);
  EXPECT_TRUE(f->Flush());
  auto reader = fs_->Open(path_, faRead, fsDenyNone);
  EXPECT_EQ(reader->Write(0, "x", 1), 0);
  EXPECT_TRUE(fs_->Exists(path_));
  EXPECT_TRUE(fs_->Delete(path_));
  EXPECT_FALSE(fs_->Exists(path_));
  EXPECT_EQ(f->Size(), 5);  // an open handle keeps the bytes
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, FileSystemTest,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Memory" : "Disk";
                         });

// Fails the writes at or past one offset of one file, and every flush.
class TFullDisk : public TFaultPolicy {
 public:
  TFullDisk(std::string path, int64_t limit)
      : path_(std::move(path)), limit_(limit) {}
  bool AllowWrite(const std::string& path, int64_t offset,
                  int64_t count) override {
    return path != path_ || offset + count <= limit_;
  }
  bool AllowFlush(const std::string&) override { return false; }

 private:
  std::string path_;
  int64_t limit_;
};

TEST(FaultFileSystemTest, FailsOnlyTheCallsItsPolicyNames) {
  TMemoryFileSystem memory;
  TFullDisk full("a.dat", 4);
  TFaultFileSystem faulty(memory, full);
  auto a = faulty.Create("a.dat", fsDenyNone);
  auto b = faulty.Create("b.dat", fsDenyNone);
  EXPECT_EQ(a->Write(0, "abcd", 4), 4);
  EXPECT_EQ(a->Write(2, "xyz", 3), 0);  // would pass the limit
  EXPECT_EQ(b->Write(2, "xyz", 3), 3);
  EXPECT_FALSE(a->Truncate(8));
  EXPECT_TRUE(a->Truncate(2));
  EXPECT_FALSE(a->Flush());
  // What the failed calls did not write is not there.
  auto plain = memory.Open("a.dat", faRead, fsDenyNone);
  char buf[4] = {};
  EXPECT_EQ(plain->Read(0, buf, 4).count, 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  // Sharing still holds through the wrapper.
  EXPECT_THROW(faulty.Open("a.dat", faReadWrite, fsDenyWrite), EFOpenError);
}

}  // namespace
}  // namespace platform
