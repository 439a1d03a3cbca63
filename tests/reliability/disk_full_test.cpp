// A real full disk: the tables on a small tmpfs, operations run until the
// space runs out, then space is freed and work goes on. Needs root to mount
// the file system (the test command runs as root); skips otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/core/export_command.h"
#include "app/core/punch_command.h"
#include "app/core/tables.h"
#include "index/dbf_idxfile.h"
#include "pager/dbf_common.h"
#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "storage/dbf_memo.h"
#include "storage/dbf_str.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/support.h"

namespace rel {
namespace {

using testing_support::TempDir;

// A tmpfs of `kilobytes` mounted on a fresh folder while the object lives.
class SmallDisk {
 public:
  explicit SmallDisk(int kilobytes) {
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (geteuid() != 0) {
      why_not_ = "mounting a small file system needs root";
    } else if (mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0,
                     options.c_str()) != 0) {
      why_not_ = std::string("mount failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return why_not_; }
  const std::string& Path() const { return dir_.Path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Fills the disk with a ballast file of `kilobytes` (less when the disk
  // has no more), which FreeBallast removes.
  void TakeBallast(int kilobytes) {
    std::ofstream out(File("ballast"), std::ios::binary);
    std::string block(1024, 'x');
    for (int i = 0; i < kilobytes && out; ++i) out << block;
  }
  void FreeBallast() {
    platform::DeleteFile(File("ballast"));
    platform::DeleteFile(File("ballast2"));
  }
  // Fills what is left (after files were deleted, say).
  void FillUp() {
    std::ofstream out(File("ballast2"), std::ios::binary | std::ios::app);
    std::string block(1024, 'x');
    while (out << block && out.flush()) {
    }
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

bool IsDiskFullMessage(const std::string& text) {
  return text == storage::kStrWriteError ||
         text == storage::kStrWriteIndexError;
}

// The production index's next free block never lies past the end of the
// file.
std::string CheckNextFree(const std::string& mdx) {
  std::string bytes = platform::ReadWholeFile(mdx);
  if (bytes.size() < 36) return "index file too short";
  uint32_t next = pager::GetLE32(reinterpret_cast<const unsigned char*>(
      bytes.data() + idx::mdx_header::kNextFreeBlock));
  if (uint64_t{next} * 512 > bytes.size()) {
    return "next free block " + std::to_string(next) + " lies past the " +
           std::to_string(bytes.size()) + "-byte file";
  }
  return "";
}

// Punches appended until the disk is full; after space returns, more
// punches. Every punch reported stored is there, the index verifies clean
// and was never rebuilt.
TEST(DiskFullTest, PunchesUntilTheDiskIsFullThenMore) {
  SmallDisk disk(256);
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  std::set<std::string> stored;
  int failures = 0;
  {
    storage::TDbf mov;
    DeclareMov(mov, disk.Path());
    mov.Open();
    disk.TakeBallast(200);
    for (int n = 0; failures < 20 && n < 100000; ++n) {
      std::string numero = "P0.1." + std::to_string(n);
      try {
        PostPunch(mov, numero);
        stored.insert(numero);
      } catch (const std::exception& e) {
        EXPECT_TRUE(IsDiskFullMessage(e.what())) << e.what();
        if (mov.State() != db::dsBrowse) mov.Cancel();
        ++failures;
      }
      EXPECT_EQ(CheckNextFree(disk.File("mov.mdx")), "");
    }
    EXPECT_GT(failures, 0) << "the disk never filled";
    disk.FreeBallast();
    for (int n = 0; n < 200; ++n) {
      std::string numero = "P0.2." + std::to_string(n);
      PostPunch(mov, numero);
      stored.insert(numero);
    }
    EXPECT_EQ(mov.DbfFile()->MdxFile()->Recoveries(), 0);
  }
  TCheckFigures figures;
  long extra = 0;
  EXPECT_EQ(CheckMovTable(disk.Path(), stored, figures, &extra),
            std::vector<std::string>{});
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(figures.rebuilds, 0);
  std::printf(
      "[ figures  ] %d appends refused for a full disk; %zu punches "
      "checked\n",
      failures, stored.size());
}

// Every operation on a full disk: punches by the command line, people
// edited and deleted, a tag built, an export written. Each one that needs
// space says the disk is full, none leaves anything half-done, and once
// space returns work goes on with no index rebuilt.
TEST(DiskFullTest, EveryOperationSaysTheDiskIsFullAndLosesNothing) {
  SmallDisk disk(320);
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  constexpr int kPeople = 300;
  {
    storage::TDbf conf, mov, pessoas;
    app::DeclareTable(app::tiConf, conf);
    conf.SetFilePath(disk.Path());
    conf.Open();
    DeclareMov(mov, disk.Path());
    mov.Open();
    DeclarePessoas(pessoas, disk.Path());
    pessoas.Open();
    for (int id = 0; id < kPeople; ++id) {
      pessoas.Append();
      SetPerson(pessoas, PersonNumero(id, 0), PersonNome(id, "0"));
      pessoas.Post();
    }
  }
  disk.TakeBallast(160);
  platform::TSystemClock clock;
  int stored = 0, refused = 0;
  for (int n = 0; refused < 5 && n < 20000; ++n) {
    std::ostringstream out, err;
    int code = app::RunPunchCommand(
        disk.Path() + "/", PersonNumero(n % kPeople, 0), clock, out, err);
    if (code == app::peStored) {
      ++stored;
      continue;
    }
    EXPECT_EQ(code, app::peError) << out.str() << err.str();
    EXPECT_NE(err.str().find(storage::kStrWriteError), std::string::npos)
        << err.str();
    ++refused;
  }
  EXPECT_GT(refused, 0) << "the disk never filled";

  // People: edits that move the key across the tag until the index has no
  // room left; the refused edit leaves the person as it was. A deletion
  // needs no room.
  int edits = 0, edits_refused = 0;
  std::vector<std::string> numero_of;
  for (int id = 0; id < kPeople; ++id) numero_of.push_back(PersonNumero(id, 0));
  {
    storage::TDbf pessoas;
    DeclarePessoas(pessoas, disk.Path());
    pessoas.Open();
    for (int generation = 1; edits_refused == 0 && generation < 290;
         ++generation) {
      for (int id = 0; id < kPeople && edits_refused == 0; ++id) {
        // Five digits, all different, spread over the tag, and a letter.
        std::string numero =
            std::to_string(10000 + (generation * kPeople + id) * 7 % 90000) +
            "E";
        ASSERT_TRUE(pessoas.Locate("NUMERO", db::TVariant(numero_of[id]), {}));
        std::string nome = pessoas.FieldByName("NOME").AsString();
        pessoas.Edit();
        SetPerson(pessoas, numero, PersonNome(id, std::to_string(generation)));
        try {
          pessoas.Post();
          ++edits;
          numero_of[id] = numero;
        } catch (const std::exception& e) {
          EXPECT_TRUE(IsDiskFullMessage(e.what())) << e.what();
          pessoas.Cancel();
          ++edits_refused;
          EXPECT_TRUE(
              pessoas.Locate("NUMERO", db::TVariant(numero_of[id]), {}));
          EXPECT_EQ(pessoas.FieldByName("NOME").AsString(), nome);
        }
      }
    }
    ASSERT_TRUE(
        pessoas.Locate("NUMERO", db::TVariant(numero_of[kPeople - 1]), {}));
    pessoas.Delete();
  }
  EXPECT_EQ(edits_refused, 1) << edits << " edits stored";
  disk.FillUp();  // the deletion may have freed nothing, but be sure

  // An export to the full disk.
  ASSERT_GT(stored, 100);
  {
    storage::TDbf mov, pessoas;
    DeclareMov(mov, disk.Path());
    DeclarePessoas(pessoas, disk.Path());
    mov.Open();
    pessoas.Open();
    app::TExportRequest request =
        app::MakeExportRequest("txt", "01/01/2000", "31/12/2099", "1",
                               std::nullopt, disk.File("export.txt"));
    try {
      app::RunExportRequest(request, mov, pessoas);
      ADD_FAILURE() << "an export to a full disk succeeded";
    } catch (const platform::EInOutError& e) {
      EXPECT_STREQ(e.what(), "Disk full");
    }
  }
  platform::DeleteFile(disk.File("export.txt"));

  // The punch tag built again on the full disk.
  platform::DeleteFile(disk.File("mov.mdx"));
  disk.FillUp();
  {
    storage::TDbf mov;
    DeclareMov(mov, disk.Path());
    try {
      mov.Open();
      ADD_FAILURE() << "a tag was built on a full disk";
    } catch (const std::exception& e) {
      EXPECT_TRUE(IsDiskFullMessage(e.what())) << e.what();
    }
  }
  platform::DeleteFile(disk.File("mov.mdx"));

  // Space again: the index built, punches and edits go on.
  disk.FreeBallast();
  for (int n = 0; n < 50; ++n) {
    std::ostringstream out, err;
    int id = n % 10;
    ASSERT_EQ(
        app::RunPunchCommand(disk.Path() + "/", numero_of[id], clock, out, err),
        app::peStored)
        << err.str();
    ++stored;
  }
  storage::TDbf mov, pessoas;
  DeclareMov(mov, disk.Path());
  mov.Open();
  DeclarePessoas(pessoas, disk.Path());
  pessoas.Open();
  EXPECT_EQ(pessoas.DbfFile()->MdxFile()->Recoveries(), 0);
  EXPECT_EQ(mov.DbfFile()->RecordCount(), stored);
  TCheckFigures figures;
  EXPECT_EQ(CheckIndexes(mov, figures), std::vector<std::string>{});
  EXPECT_EQ(CheckIndexes(pessoas, figures), std::vector<std::string>{});
  std::printf(
      "[ figures  ] %d punches stored, %d refused for a full disk; %d "
      "edits stored before one was refused; an export and a tag build "
      "refused\n",
      stored, refused, edits);
}

// Memos appended until the disk is full: a memo that does not fit is
// refused and its blocks are not counted, so the memo file's next free
// block never lies past its end, and the memos stored before read back.
TEST(DiskFullTest, MemosUntilTheDiskIsFull) {
  SmallDisk disk(128);
  if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
  std::string path = disk.File("notes.dbf");
  {
    storage::TDbfFile file;
    file.SetFileName(path);
    file.SetMode(pager::pfExclusiveCreate);
    file.OpenTable();
    storage::TDbfFieldDefs defs;
    defs.SetVersion(pager::kVersionDBase4);
    defs.AddFieldDef("NOTE", 'M', 10, 0);
    file.CreateTable(defs, 512);
    file.CloseTable();
  }
  storage::TDbfFile file;
  file.SetFileName(path);
  file.SetMode(pager::pfSharedOpen);
  file.OpenTable();
  storage::TMemoFile& memo = *file.MemoFile();
  std::vector<std::pair<int32_t, std::string>> stored;
  int refused = 0;
  for (int n = 0; refused < 3 && n < 1000; ++n) {
    std::string text(1500 + n % 700, static_cast<char>('a' + n % 26));
    int32_t block = memo.WriteMemo(0, 0, text);
    if (memo.WriteError()) {
      memo.ClearWriteError();
      ++refused;
    } else {
      stored.emplace_back(block, text);
    }
    std::string bytes = platform::ReadWholeFile(disk.File("notes.dbt"));
    uint32_t next =
        pager::GetLE32(reinterpret_cast<const unsigned char*>(bytes.data()));
    ASSERT_LE(uint64_t{next} * 512, bytes.size()) << "after memo " << n;
  }
  EXPECT_GT(refused, 0) << "the disk never filled";
  for (const auto& [block, text] : stored) {
    EXPECT_EQ(memo.ReadMemo(block), text) << "memo at block " << block;
  }
}

}  // namespace
}  // namespace rel
