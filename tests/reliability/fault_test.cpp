// Disk faults: each write of an append, an edit, a deletion and a tag build
// fails in turn, alone (a passing fault) or with every write after it (a
// full disk). The operation reports the write-error text or succeeds;
// afterwards every file opens, the trees check clean and nothing stored
// before is lost. Also: a flush that fails, a read-only folder, a table
// another process holds exclusively and files deleted under the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "platform/filesystem.h"
#include "storage/dbf_str.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/support.h"

namespace rel {
namespace {

using testing_support::ChildProcess;
using testing_support::RegisterChild;
using testing_support::TempDir;
using testing_support::WaitForFlag;
using testing_support::WriteFlag;

constexpr int kPrefillPunches = 250;
constexpr int kPrefillPeople = 30;
constexpr long kMaxWritesPerOperation = 400;

// Fails the N-th write into files of one folder, counted from Arm(); with
// `disk_full`, every later write fails too. The tables under test open
// their files through a TFaultFileSystem with this policy.
class TNthWriteFails : public platform::TFaultPolicy {
 public:
  void Arm(const std::string& folder, long n, bool disk_full) {
    folder_ = folder;
    n_ = n;
    disk_full_ = disk_full;
    seen_ = 0;
    armed_ = true;
  }
  void Disarm() { armed_ = false; }
  long Seen() const { return seen_; }
  long Failed() const { return failed_; }
  bool AllowWrite(const std::string& path, int64_t, int64_t) override {
    if (!armed_ || path.rfind(folder_, 0) != 0) return true;
    ++seen_;
    bool fail = disk_full_ ? seen_ >= n_ : seen_ == n_;
    failed_ += fail ? 1 : 0;
    return !fail;
  }
  bool AllowFlush(const std::string& path) override {
    return !(armed_ && fail_flush_ && path.rfind(folder_, 0) == 0);
  }
  void SetFailFlush(bool value) { fail_flush_ = value; }

 private:
  std::string folder_;
  long n_ = 0;
  bool disk_full_ = false;
  bool armed_ = false;
  bool fail_flush_ = false;
  long seen_ = 0;
  long failed_ = 0;
};

const TStartTables& Template() {
  static const TStartTables t(kPrefillPunches, kPrefillPeople);
  return t;
}

// What an operation changes when it succeeds.
struct TOutcome {
  std::set<std::string> punches;
  std::map<int, std::optional<TPersonState>> people;
};

struct TFaultCase {
  const char* name;
  // Runs the operation on the open datasets (mov may be opened by it).
  void (*run)(storage::TDbf& mov, storage::TDbf& pessoas);
  // What the tables hold after a success.
  void (*on_success)(TOutcome& outcome);
  bool opens_mov;  // the operation opens mov itself (a tag build)
};

void EditPerson(storage::TDbf& pessoas, int id, int generation) {
  ASSERT_TRUE(pessoas.Locate(
      "NUMERO", db::TVariant(Template().people.at(id).numero), {}));
  pessoas.Edit();
  SetPerson(pessoas, PersonNumero(id, generation), PersonNome(id, "EDITED"));
  pessoas.Post();
}

const TFaultCase kFaultCases[] = {
    {"append",
     [](storage::TDbf& mov, storage::TDbf&) { PostPunch(mov, "P9.2.0"); },
     [](TOutcome& o) { o.punches.insert("P9.2.0"); }, false},
    {"edit moving the key",
     [](storage::TDbf&, storage::TDbf& pessoas) { EditPerson(pessoas, 7, 5); },
     [](TOutcome& o) {
       o.people[7] = TPersonState{PersonNumero(7, 5), PersonNome(7, "EDITED")};
     },
     false},
    {"deletion",
     [](storage::TDbf&, storage::TDbf& pessoas) {
       ASSERT_TRUE(pessoas.Locate(
           "NUMERO", db::TVariant(Template().people.at(8).numero), {}));
       pessoas.Delete();
     },
     [](TOutcome& o) { o.people[8] = std::nullopt; }, false},
    {"tag build", [](storage::TDbf& mov, storage::TDbf&) { mov.Open(); },
     [](TOutcome&) {}, true},
};

bool IsWriteErrorText(const std::string& message) {
  return message == storage::kStrWriteError ||
         message == storage::kStrWriteIndexError;
}

struct TFaultFigures {
  long runs = 0, faults = 0, errors = 0, successes = 0;
  TCheckFigures checked;
};

// One case with its N-th write failing; false once N is past the
// operation's last write.
bool RunWithFault(const TFaultCase& c, long n, bool disk_full,
                  TNthWriteFails& hook, TFaultFigures& figures) {
  TempDir dir;
  Template().CopyTo(dir.Path());
  if (c.opens_mov) platform::DeleteFile(dir.File("mov.mdx"));
  std::string error;
  long seen = 0;
  {
    platform::TFaultFileSystem faulty(platform::OsFileSystem(), hook);
    storage::TDbf mov, pessoas;
    DeclareMov(mov, dir.Path());
    DeclarePessoas(pessoas, dir.Path());
    mov.SetFileSystem(&faulty);
    pessoas.SetFileSystem(&faulty);
    if (!c.opens_mov) mov.Open();
    pessoas.Open();
    hook.Arm(dir.Path(), n, disk_full);
    try {
      c.run(mov, pessoas);
    } catch (const pager::EDbfError& e) {
      error = e.what();
    } catch (const std::exception& e) {
      error = std::string("unexpected error: ") + e.what();
    }
    seen = hook.Seen();
    hook.Disarm();
    for (storage::TDbf* t : {&mov, &pessoas}) {
      if (t->Active() && t->State() != db::dsBrowse) t->Cancel();
    }
  }
  if (n > seen) return false;
  ++figures.runs;
  ++figures.faults;
  SCOPED_TRACE(std::string(c.name) + (disk_full ? ", disk full" : "") +
               ", write " + std::to_string(n) + " of " + std::to_string(seen) +
               " fails" + (error.empty() ? "" : ", error: " + error));
  if (!error.empty()) {
    ++figures.errors;
    EXPECT_TRUE(IsWriteErrorText(error));
  } else {
    ++figures.successes;
  }
  TOutcome outcome;
  outcome.punches = Template().punches;
  for (const auto& [id, s] : Template().people) outcome.people[id] = s;
  if (error.empty()) c.on_success(outcome);
  long unjournaled = 0;
  std::vector<std::string> problems =
      CheckMovTable(dir.Path(), outcome.punches, figures.checked, &unjournaled);
  if (unjournaled != 0) problems.push_back("a failed append was stored");
  TPersonStates allowed;
  for (const auto& [id, s] : outcome.people) allowed[id].push_back(s);
  for (const std::string& p :
       CheckPessoasTable(dir.Path(), allowed, figures.checked)) {
    problems.push_back(p);
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
  return problems.empty() || n < 3;
}

TEST(DiskFaultTest, EachFailingWriteIsReportedAndLosesNothing) {
  TNthWriteFails hook;
  TFaultFigures figures;
  for (const TFaultCase& c : kFaultCases) {
    for (bool disk_full : {false, true}) {
      long n = 1;
      while (n <= kMaxWritesPerOperation &&
             RunWithFault(c, n, disk_full, hook, figures)) {
        ++n;
      }
      EXPECT_GT(n, 1) << c.name;
    }
  }
  std::printf(
      "[ figures ] %ld operations with %ld injected write faults: %ld "
      "reported the write error, %ld succeeded; %ld records and %ld index "
      "entries checked afterwards\n",
      figures.runs, figures.faults, figures.errors, figures.successes,
      figures.checked.records, figures.checked.entries);
}

// A push to the disk that fails, in the post itself (a durable post pushes
// its record) or in a later FlushToDisk, is reported; the punch stays.
TEST(DiskFaultTest, AFailedFlushIsReportedAndThePunchStaysStored) {
  TempDir dir;
  Template().CopyTo(dir.Path());
  TNthWriteFails hook;
  platform::TFaultFileSystem faulty(platform::OsFileSystem(), hook);
  {
    storage::TDbf mov;
    DeclareMov(mov, dir.Path());
    mov.SetFileSystem(&faulty);
    mov.Open();
    PostPunch(mov, "P9.3.0");
    hook.Arm(dir.Path(), 0, false);
    hook.SetFailFlush(true);
    try {
      mov.FlushToDisk();
      ADD_FAILURE() << "a failed flush reported success";
    } catch (const pager::EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), storage::kStrWriteError);
    }
    try {
      PostPunch(mov, "P9.3.1");
      ADD_FAILURE() << "a post whose push failed reported success";
    } catch (const pager::EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), storage::kStrWriteError);
      mov.Cancel();
    }
    hook.Disarm();
  }
  std::set<std::string> punches = Template().punches;
  punches.insert("P9.3.0");
  punches.insert("P9.3.1");
  TCheckFigures figures;
  std::vector<std::string> problems =
      CheckMovTable(dir.Path(), punches, figures);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// ---- Folders and files the program cannot use as it wants ----

// args: folder. Drops root's rights first (root writes anywhere), then
// opens the tables read-write (must fail with the open error) and
// read-only (must read every punch). Exit code 0 when all went so.
const bool kReadOnlyUser = RegisterChild("rel_readonly", [](const auto& args) {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    return 10;
  }
  storage::TDbf mov;
  DeclareMov(mov, args.at(0));
  try {
    mov.Open();
    return 11;
  } catch (const platform::EFOpenError& e) {
    std::printf("read-write open refused: %s\n", e.what());
    std::string text = e.what();
    if (text.rfind("Cannot open file \"", 0) != 0 ||
        text.find("Access is denied") == std::string::npos) {
      return 12;
    }
  }
  mov.SetReadOnly(true);
  mov.Open();
  int count = 0;
  for (mov.First(); !mov.Eof(); mov.Next()) ++count;
  if (count != kPrefillPunches) return 13;
  storage::TDbf fresh;
  DeclareMov(fresh, args.at(0));
  fresh.SetTableName("novo.dbf");
  try {
    fresh.Open();
    return 14;
  } catch (const platform::EFOpenError& e) {
    std::printf("creating a table refused: %s\n", e.what());
    if (std::string(e.what()).find("Access is denied") == std::string::npos) {
      return 15;
    }
  }
  return 0;
});

TEST(FolderFaultTest, ReadOnlyFolderGivesClearErrorsAndStillReads) {
  TempDir dir;
  Template().CopyTo(dir.Path());
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
  }
  std::filesystem::permissions(dir.Path(),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  ChildProcess child("rel_readonly", {dir.Path()});
  EXPECT_EQ(child.Wait(), 0);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
}

// args: folder, ready flag, stop flag. Holds mov exclusively until told.
const bool kExclusiveHolder =
    RegisterChild("rel_exclusive", [](const auto& args) {
      storage::TDbf mov;
      DeclareMov(mov, args.at(0));
      mov.SetExclusive(true);
      mov.Open();
      WriteFlag(args.at(1));
      return WaitForFlag(args.at(2)) ? 0 : 1;
    });

TEST(FolderFaultTest, TableHeldExclusivelyElsewhereGivesTheOpenError) {
  TempDir dir;
  Template().CopyTo(dir.Path());
  ChildProcess holder("rel_exclusive",
                      {dir.Path(), dir.File("ready"), dir.File("stop")});
  ASSERT_TRUE(WaitForFlag(dir.File("ready")));
  storage::TDbf mov;
  DeclareMov(mov, dir.Path());
  try {
    mov.Open();
    ADD_FAILURE() << "opened a table another process holds exclusively";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"", 0), 0u)
        << e.what();
  }
  EXPECT_FALSE(mov.Active());
  WriteFlag(dir.File("stop"));
  EXPECT_EQ(holder.Wait(), 0);
  mov.Open();
  int count = 0;
  for (mov.First(); !mov.Eof(); mov.Next()) ++count;
  EXPECT_EQ(count, kPrefillPunches);
}

// Files removed, cut short or filled with rubbish while the program has
// them open: each step either works or raises the engine's error; nothing
// crashes, and the next start creates or reads the tables again (an index
// overwritten with rubbish is no index: it is made anew from the declared
// tags).
TEST(FolderFaultTest, FilesChangedUnderTheProgramGiveErrorsNotCrashes) {
  struct TDamage {
    const char* name;
    void (*damage)(const TempDir& dir);
    // The index is made anew, so its tag holds every record once. (A table
    // cut short under the program leaves keys of records that are gone,
    // which only `dbftool repair` mends.)
    bool index_anew = false;
  };
  const TDamage kDamages[] = {
      {"both files deleted",
       [](const TempDir& dir) {
         platform::DeleteFile(dir.File("mov.dbf"));
         platform::DeleteFile(dir.File("mov.mdx"));
       }},
      {"table cut to its header",
       [](const TempDir& dir) {
         std::filesystem::resize_file(dir.File("mov.dbf"), 161);
       }},
      {"index overwritten with rubbish",
       [](const TempDir& dir) {
         std::string rubbish(8192, '\x5A');
         FILE* f = std::fopen(dir.File("mov.mdx").c_str(), "r+b");
         std::fwrite(rubbish.data(), 1, rubbish.size(), f);
         std::fclose(f);
       },
       true},
  };
  for (const TDamage& d : kDamages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    Template().CopyTo(dir.Path());
    int errors = 0;
    {
      storage::TDbf mov;
      DeclareMov(mov, dir.Path());
      mov.Open();
      d.damage(dir);
      for (int n = 0; n < 5; ++n) {
        try {
          PostPunch(mov, "P9.4." + std::to_string(n));
          for (mov.First(); !mov.Eof(); mov.Next()) {
          }
          mov.Locate("NUMERO", db::TVariant(StartPunchNumero(3)), {});
        } catch (const pager::EDbfError& e) {
          ++errors;
          if (mov.State() != db::dsBrowse) mov.Cancel();
        }
      }
    }
    std::printf("[ figures ] %s: %d of 5 steps raised the engine's error\n",
                d.name, errors);
    // The next start opens what is there, or creates what is missing.
    storage::TDbf mov;
    DeclareMov(mov, dir.Path());
    int records = 0;
    try {
      mov.Open();
      for (mov.First(); !mov.Eof(); mov.Next()) ++records;
      PostPunch(mov, "P9.4.again");
      if (d.index_anew) {
        int keys = 0;
        mov.SetIndexName("MOV01");
        for (mov.First(); !mov.Eof(); mov.Next()) ++keys;
        EXPECT_EQ(keys, records + 1);
      }
    } catch (const pager::EDbfError& e) {
      ADD_FAILURE() << "reopening raised: " << e.what();
    }
    std::printf("[ figures ] %s: reopened with %d records\n", d.name, records);
  }
}

}  // namespace
}  // namespace rel
