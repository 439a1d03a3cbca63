// Data folders shared by the users of a group, and folders a user may only
// read: `ponto` run as a real process, as another user when the tests run
// as root (root may write anything, so a read-only folder would prove
// nothing for it).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core/tables.h"
#include "db/fields.h"
#include "storage/dbf_dbffile.h"
#include "tests/app/ponto_process.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// The user and group a root test runs the program as (nobody, users).
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kSharedGroup = 100;

using app_test::TRun;

// Runs `ponto` with `args` under `mask`; as root, as kOtherUser with
// `groups` (the first its own group).
TRun RunPontoAs(const QStringList& args, mode_t mask,
                std::vector<gid_t> groups = {kOtherUser}) {
  QProcess process;
  process.setChildProcessModifier([mask, groups] {
    ::umask(mask);
    if (::geteuid() != 0) return;
    if (::setgroups(groups.size(), groups.data()) != 0 ||
        ::setgid(groups.front()) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(120);
    }
  });
  return app_test::RunPontoProcess(process, args);
}

std::map<std::string, std::string> FolderContent(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    content[entry.path().filename()] = bytes.str();
  }
  return content;
}

// A data folder with one person, card 000123.
void MakeTables(const std::string& folder) {
  app::TTableSet t;
  t.SetFilePath(folder + "/");
  t.Open();
  t.pessoas.Append();
  t.pessoas.FieldByName("NUMERO").SetAsString("000123");
  t.pessoas.FieldByName("NOME").SetAsString("MARIA");
  t.pessoas.Post();
}

void SetModes(const std::string& folder, fs::perms folder_mode,
              fs::perms file_mode) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    fs::permissions(entry.path(), file_mode);
  }
  fs::permissions(folder, folder_mode);
}

class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is its owner's alone; the other user must reach
    // the folders inside it.
    fs::permissions(dir.Path(), fs::perms::all);
    if (::geteuid() == 0) {
      TRun help = RunPontoAs({"--help"}, 022);
      if (help.exit_code != 0) {
        GTEST_SKIP() << "the user " << kOtherUser << " cannot run " PONTO_EXE
                     << " (exit code " << help.exit_code << ")";
      }
    }
  }
  testing_support::TempDir dir;
};

// A folder (or a table, or an index) this user may read but not write: the
// punch says so in one line, exit code 3, and changes nothing; once it may
// write, the same punch is stored.
TEST_F(PermissionsTest, PunchWhereTheUserMayOnlyReadSaysSoAndWritesNothing) {
  using fs::perms;
  const perms read_only_folder = perms::owner_read | perms::owner_exec |
                                 perms::group_read | perms::group_exec |
                                 perms::others_read | perms::others_exec;
  const perms read_only_file =
      perms::owner_read | perms::group_read | perms::others_read;
  const perms writable_file = read_only_file | perms::owner_write |
                              perms::group_write | perms::others_write;
  struct Case {
    const char* name;
    perms folder;
    const char* read_only;  // the one file made read-only, or none
    const char* named;      // what the message names, under the folder
  };
  const Case cases[] = {
      {"the folder and its files", read_only_folder, "*", ""},
      {"the folder alone", read_only_folder, nullptr, ""},
      {"the punch table", perms::all, "mov.dbf", "mov.dbf"},
      {"the punch index", perms::all, "mov.mdx", "mov.mdx"},
      {"the people table", perms::all, "pessoas.dbf", "pessoas.dbf"},
  };
  const std::string folder = dir.File("dados");
  fs::create_directory(folder);
  MakeTables(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetModes(folder, c.folder, writable_file);
    if (c.read_only != nullptr) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (*c.read_only == '*' || entry.path().filename() == c.read_only) {
          fs::permissions(entry.path(), read_only_file);
        }
      }
    }
    const auto before = FolderContent(folder);
    TRun run = RunPontoAs(
        {"--data-dir", QString::fromStdString(folder), "--punch", "000123"},
        022);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Erro: sem permiss\xC3\xA3o para gravar em " + folder +
                           "/" + c.named + "; nenhum ponto foi registrado.\n");
    EXPECT_TRUE(FolderContent(folder) == before) << "the folder changed";
  }
  // The window says the same when it starts, and changes nothing either.
  SetModes(folder, read_only_folder, read_only_file);
  const auto before = FolderContent(folder);
  TRun window = RunPontoAs(
      {"--data-dir", QString::fromStdString(folder), "--screenshot",
       QString::fromStdString(dir.File("ponto.png")), "--page", "ponto"},
      022);
  EXPECT_NE(window.err.find("Sem permiss\xC3\xA3o para gravar em " + folder +
                            "/: nenhum ponto pode ser registrado."),
            std::string::npos)
      << window.err;
  EXPECT_TRUE(FolderContent(folder) == before) << "the folder changed";
  SetModes(folder, perms::all, writable_file);
  TRun run = RunPontoAs(
      {"--data-dir", QString::fromStdString(folder), "--punch", "000123"}, 022);
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Every file the program makes (tables, indexes, memo files, exports) has
// the permissions its creator's umask allows: with umask 002 the group may
// write them too. In a folder of the group with the setgid bit, as the
// README sets one up, a user of that group punches into tables another
// user made.
TEST_F(PermissionsTest, NewFilesFollowTheUmaskSoAGroupCanShareAFolder) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  for (const Case& c : {Case{002, 0664}, Case{022, 0644}, Case{077, 0600}}) {
    SCOPED_TRACE(c.mask);
    const std::string folder = dir.File("dados" + std::to_string(c.mask));
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    TRun run = RunPontoAs(
        {"--data-dir", QString::fromStdString(folder), "--screenshot",
         QString::fromStdString(folder + "/tela.png")},
        c.mask);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = RunPontoAs({"--data-dir", QString::fromStdString(folder), "--export",
                      "csv", "--from", "01/01/2024", "--to", "31/12/2024",
                      QString::fromStdString(folder + "/mov.csv")},
                     c.mask);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* file : {"pessoas.dbf", "pessoas.mdx", "mov.dbf", "mov.mdx",
                             "conf.dbf", "mov.csv"}) {
      struct stat info {};
      ASSERT_EQ(::stat((folder + "/" + file).c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 07777, c.mode) << file;
    }
  }

  // Memo files are made as the tables are.
  const mode_t old_mask = ::umask(002);
  {
    storage::TDbfFieldDefs defs;
    defs.SetVersion(pager::kVersionDBase4);
    defs.AddFieldDef("ID", 'C', 4, 0);
    defs.AddFieldDef("NOTA", 'M', 10, 0);
    storage::TDbfFile file;
    file.SetFileName(dir.File("notas.dbf"));
    file.SetMode(pager::pfExclusiveCreate);
    file.SetAutoCreate(true);
    file.SetVersion(pager::kVersionDBase4);
    file.OpenTable();
    file.CreateTable(defs, 512);
    file.CloseTable();
  }
  ::umask(old_mask);
  for (const char* file : {"notas.dbf", "notas.dbt"}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.File(file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 07777, 0664u) << file;
  }

  if (::geteuid() != 0) {
    GTEST_SKIP() << "sharing between two users needs root to be two users";
  }
  // The README's shared folder: group "users", setgid, umask 002. Root
  // makes the tables; another user of the group punches into them.
  const std::string shared = dir.File("compartilhada");
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), 0, kSharedGroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  const mode_t root_mask = ::umask(002);
  MakeTables(shared);
  ::umask(root_mask);
  for (const auto& entry : fs::directory_iterator(shared)) {
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, kSharedGroup) << entry.path();
    EXPECT_EQ(info.st_mode & 07777, 0664u) << entry.path();
  }
  TRun run = RunPontoAs(
      {"--data-dir", QString::fromStdString(shared), "--punch", "000123"}, 002,
      {kSharedGroup});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Registrado: 000123 MARIA ", 0), 0u) << run.out;
}

}  // namespace
