/*
 * Tests how TOsFile opens, shares and locks files, both between processes and between handles in
 * one process, that it refuses names that are not regular files, and the path helpers. Child
 * programs are registered by name at start-up; a test starts a holder with ChildProcess, waits for
 * the flag the holder writes once its file is open (and locked), then runs a short-lived child
 * with RunChild whose exit code carries the verdict. Each test gets a fresh temporary folder and
 * file.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/filesystem.h"
#include "tests/support/support.h"

namespace platform {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::RunChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

// Child exit codes: 0 opened, 1 refused.
int TryOpen(const std::vector<std::string>& args) {
  // Arguments are path, access and share; any access other than "rw" means read, and any share
  // other than "deny-write" means deny none.
  TFileAccess access = args[1] == "rw" ? faReadWrite : faRead;
  TFileShare share = args[2] == "deny-write" ? fsDenyWrite : fsDenyNone;
  try {
    // The returned handle is dropped at once, so only whether Open threw decides the exit code.
    TOsFile::Open(args[0], access, share);
    return 0;
  } catch (const EFOpenError&) {
    return 1;
  }
}
// The initializer runs before main, registering the function under its name so a child process can
// be started by that name; the bool itself is not read.
const bool kTryOpen = RegisterChild("try-open", TryOpen);

// Holds a file open (args: path, rw|ro, share, flag) until killed.
int HoldOpen(const std::vector<std::string>& args) {
  auto f = TOsFile::Open(args[0], args[1] == "rw" ? faReadWrite : faRead,
                         args[2] == "deny-write" ? fsDenyWrite : fsDenyNone);
  // The fifth and sixth arguments, when given, are the offset and length of a locked range: "4",
  // "2" locks bytes 4 and 5.
  if (args.size() > 4) f->Lock(std::stoll(args[4]), std::stoll(args[5]));
  // The flag is written only after the open and the lock, so a parent that has seen it knows the
  // holder's state is in place.
  WriteFlag(args[3]);
  for (;;) Sleep(1000);
}
const bool kHoldOpen = RegisterChild("hold-open", HoldOpen);

// Exit 0 when the lock is granted, 1 on a lock violation, 2 otherwise.
int TryLock(const std::vector<std::string>& args) {
  // Opening with deny-none never conflicts with a deny-none holder, so only the lock can give a
  // nonzero exit.
  auto f = TOsFile::Open(args[0], faReadWrite, fsDenyNone);
  switch (f->Lock(std::stoll(args[1]), std::stoll(args[2]))) {
    case lrGranted:
      return 0;
    case lrViolation:
      return 1;
    default:
      return 2;
  }
}
const bool kTryLock = RegisterChild("try-lock", TryLock);

class FilesTest : public ::testing::Test {
 protected:
  // Each test starts from an empty file at path_, so Open calls in the tests find it.
  void SetUp() override { TOsFile::Create(path_, fsDenyNone); }
  TempDir dir_;
  // Declared after dir_, so the folder already exists when File builds the path.
  std::string path_ = dir_.File("t.dat");
};

TEST_F(FilesTest, SharingRulesBetweenProcesses) {
  struct Case {
    const char* holder_access;
    const char* holder_share;
    const char* access;
    const char* share;
    int expected;
  } cases[] = {
      {"rw", "deny-none", "rw", "deny-none", 0},
      {"rw", "deny-none", "rw", "deny-write", 1},  // writer present
      {"rw", "deny-none", "ro", "deny-none", 0},
      {"rw", "deny-write", "rw", "deny-none", 1},  // exclusive holder
      {"rw", "deny-write", "ro", "deny-none", 0},  // readers still welcome
      {"rw", "deny-write", "rw", "deny-write", 1},
      {"ro", "deny-none", "rw", "deny-write", 0},  // a reader blocks nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder_access) + "/" + c.holder_share +
                 " then " + c.access + "/" + c.share);
    std::string flag = dir_.File("flag");
    // An old flag would let WaitForFlag return before this round's holder has opened the file.
    std::remove(flag.c_str());
    ChildProcess holder("hold-open",
                        {path_, c.holder_access, c.holder_share, flag});
    ASSERT_TRUE(WaitForFlag(flag));
    EXPECT_EQ(RunChild("try-open", {path_, c.access, c.share}), c.expected);
  }
}

TEST_F(FilesTest, TwoHandlesInOneProcessConflictLikeTwoProcesses) {
  auto writer = TOsFile::Open(path_, faReadWrite, fsDenyNone);
  EXPECT_THROW(TOsFile::Open(path_, faReadWrite, fsDenyWrite), EFOpenError);
  auto reader = TOsFile::Open(path_, faRead, fsDenyNone);
  writer.reset();
  // Succeeds because the handle still open only reads; a deny-write open is refused only while
  // some handle can write.
  auto exclusive = TOsFile::Open(path_, faReadWrite, fsDenyWrite);
  EXPECT_THROW(TOsFile::Open(path_, faReadWrite, fsDenyNone), EFOpenError);

  auto a = TOsFile::Open(dir_.File("t.dat"), faRead, fsDenyNone);
  exclusive.reset();
  auto b = TOsFile::Open(path_, faReadWrite, fsDenyNone);
  auto c = TOsFile::Open(path_, faReadWrite, fsDenyNone);
  // Locks belong to the handle: c is refused byte 100 while b holds it, yet byte 101 next to it is
  // free.
  EXPECT_EQ(b->Lock(100, 1), lrGranted);
  EXPECT_EQ(c->Lock(100, 1), lrViolation);
  EXPECT_EQ(c->Lock(101, 1), lrGranted);
  b->Unlock(100, 1);
  EXPECT_EQ(c->Lock(100, 1), lrGranted);
}

TEST_F(FilesTest, LocksAndLockedReadsBetweenProcesses) {
  auto f = TOsFile::Open(path_, faReadWrite, fsDenyNone);
  ASSERT_EQ(f->Write(0, "0123456789", 10), 10);
  std::string flag = dir_.File("flag");
  // The holder locks offset 4, length 2, that is bytes 4 and 5.
  ChildProcess holder("hold-open", {path_, "rw", "deny-none", flag, "4", "2"});
  ASSERT_TRUE(WaitForFlag(flag));
  // Byte 4 lies inside the holder's range, so the lock fails with exit 1; byte 6 lies outside it
  // and is granted.
  EXPECT_EQ(RunChild("try-lock", {path_, "4", "1"}), 1);
  EXPECT_EQ(RunChild("try-lock", {path_, "6", "1"}), 0);
  char buf[4] = {};
  // Bytes 3 and 4 overlap the holder's byte 4, so the locked read is refused and reads nothing.
  TReadResult r = f->Read(3, buf, 2, true);
  EXPECT_TRUE(r.lock_violation);
  EXPECT_EQ(r.count, 0);
  r = f->Read(3, buf, 2, false);  // plain reads are never refused
  EXPECT_EQ(r.count, 2);
  r = f->Read(6, buf, 4, true);
  EXPECT_FALSE(r.lock_violation);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f->Read(100, buf, 4).count, 0);
}

TEST_F(FilesTest, OpenErrorsNameThePath) {
  try {
    TOsFile::Open(dir_.File("missing.dat"), faRead, fsDenyNone);
    FAIL();
  } catch (const EFOpenError& e) {
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the quoted path.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Cannot open file \"" + dir_.File("missing.dat") + "\". ", 0),
              0u);
  }
}

// A name planted in a shared folder (a link to a file elsewhere, a link
// to nothing, a FIFO, a folder) is refused by every way of opening, with
// the path and the reason, and nothing is read, written or made anywhere.
TEST(NotRegularFileTest, RefusedByEveryOpenAndNothingChanges) {
  TempDir data;
  TempDir outside;
  const std::string target = outside.File("victim.txt");
  const std::string kVictim = "forty-six bytes that belong to somebody else\n";
  struct TCase {
    const char* what;
    const char* reason;
    std::function<void(const std::string& name)> plant;
  };
  const TCase kCases[] = {
      {"link to a file elsewhere",
       "It is a symbolic link, which is not followed",
       [&](const std::string& name) {
         std::filesystem::create_symlink(target, name);
       }},
      {"link to nothing", "It is a symbolic link, which is not followed",
       [&](const std::string& name) {
         std::filesystem::create_symlink(outside.File("made.txt"), name);
       }},
      {"FIFO", "It is not a regular file",
       [](const std::string& name) {
         ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
       }},
      {"folder", "It is not a regular file",
       [](const std::string& name) {
         std::filesystem::create_directory(name);
       }},
  };
  using TOpen = std::function<void(const std::string&)>;
  const std::pair<const char*, TOpen> kOpens[] = {
      {"open to read", [](auto& p) { TOsFile::Open(p, faRead, fsDenyNone); }},
      {"open to write",
       [](auto& p) { TOsFile::Open(p, faReadWrite, fsDenyWrite); }},
      {"create", [](auto& p) { TOsFile::Create(p, fsDenyNone); }},
      {"create new", [](auto& p) { TOsFile::CreateNew(p, fsDenyNone); }},
      {"file system's create",
       [](auto& p) { OsFileSystem().Create(p, fsDenyNone); }},
  };
  int refusals = 0;
  for (const TCase& c : kCases) {
    for (const auto& [how, open] : kOpens) {
      SCOPED_TRACE(std::string(c.what) + ", " + how);
      { std::ofstream(target, std::ios::binary) << kVictim; }
      const std::string name = data.File("mov.dbf");
      c.plant(name);
      try {
        open(name);
        ADD_FAILURE() << "opened";
      } catch (const EFOpenError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"" + name + "\". "), std::string::npos)
            << message;
        // A name that exists already is refused for that by CreateNew.
        if (std::string(how) != "create new") {
          EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        ++refusals;
      }
      // An unchanged victim and no made.txt show that no open followed a link or created a file
      // through a dangling one.
      EXPECT_EQ(ReadWholeFile(target), kVictim);
      EXPECT_FALSE(std::filesystem::exists(outside.File("made.txt")));
      // remove_all removes the planted link, FIFO or folder itself, not a link's target, so the
      // next round can plant the name again.
      std::filesystem::remove_all(name);
    }
  }
  // With four planted kinds and five ways of opening, a full run refuses 20 names.
  std::printf("[ figures ] %d planted names refused\n", refusals);
}

TEST(PathTest, Names) {
  EXPECT_EQ(ExtractFilePath("/a/b/c.dbf"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.dbf"), "c.dbf");
  EXPECT_EQ(ChangeFileExt("/a/b/c.dbf", ".mdx"), "/a/b/c.mdx");
  // The relative name is resolved against the base and ".." folded away: "x/../y.dbf" under
  // "/data" gives "/data/y.dbf".
  EXPECT_EQ(ExpandFileName("x/../y.dbf", "/data"), "/data/y.dbf");
  EXPECT_LE(ComputerName().size(), 16u);
}

}  // namespace
}  // namespace platform
