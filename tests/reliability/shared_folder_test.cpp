// A data folder that a group shares, as others may leave it:
//  - names planted in it (a link to a file elsewhere, a link to nothing, a
//    FIFO) in place of each table or index: a punch by the command line is
//    refused with the name in its message, and no byte changes, outside the
//    folder or inside it;
//  - a table or index held by a maintenance command (opened for itself
//    alone): the punch says so in Portuguese and stores nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core/punch_command.h"
#include "app/core/tables.h"
#include "platform/files.h"
#include "tests/reliability/rel_fixture.h"
#include "tests/support/support.h"

namespace rel {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Every file of `folder` and its bytes (a FIFO or a link as its kind).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_fifo()) {
      files[name] = "FIFO";
    } else {
      files[name] = platform::ReadWholeFile(entry.path().string());
    }
  }
  return files;
}

// The names whose content differs between two snapshots, or that only one
// holds.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    if (was == before.end() || was->second != bytes) names += name + " ";
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0) names += name + " (gone) ";
  }
  return names;
}

// The three tables with one person, closed.
void MakeTables(const std::string& folder) {
  storage::TDbf conf, mov, pessoas;
  app::DeclareTable(app::tiConf, conf);
  conf.SetFilePath(folder + "/");
  conf.Open();
  DeclareMov(mov, folder);
  mov.Open();
  PostPunch(mov, StartPunchNumero(1));
  DeclarePessoas(pessoas, folder);
  pessoas.Open();
  pessoas.Append();
  SetPerson(pessoas, PersonNumero(1, 0), PersonNome(1, "0"));
  pessoas.Post();
}

TEST(PlantedNamesTest, APunchRefusesThemAndChangesNoByte) {
  TempDir templ;
  MakeTables(templ.Path());
  const std::string kVictim = "forty-six bytes that belong to somebody else\n";
  struct TPlant {
    const char* what;
    void (*plant)(const std::string& name, const std::string& target);
  };
  const TPlant kPlants[] = {
      {"link to a file elsewhere",
       [](const std::string& name, const std::string& target) {
         fs::create_symlink(target, name);
       }},
      {"link to nothing",
       [](const std::string& name, const std::string& target) {
         fs::create_symlink(target + ".new", name);
       }},
      {"FIFO", [](const std::string& name, const std::string&) {
         ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
       }}};
  const char* kNames[] = {"mov.dbf", "mov.mdx", "pessoas.dbf", "pessoas.mdx",
                          "conf.dbf"};
  platform::TSystemClock clock;
  int cases = 0;
  for (const char* name : kNames) {
    for (const TPlant& p : kPlants) {
      SCOPED_TRACE(std::string(name) + ": " + p.what);
      TempDir data;
      TempDir outside;
      for (const auto& entry : fs::directory_iterator(templ.Path())) {
        fs::copy_file(entry.path(), data.File(entry.path().filename()));
      }
      const std::string target = outside.File("victim.txt");
      std::ofstream(target, std::ios::binary) << kVictim;
      fs::remove(data.File(name));
      p.plant(data.File(name), target);
      const auto before = Snapshot(data.Path());
      std::ostringstream out, err;
      const int code = app::RunPunchCommand(
          data.Path() + "/", PersonNumero(1, 0), clock, out, err);
      EXPECT_EQ(code, app::peError) << out.str() << err.str();
      EXPECT_EQ(err.str(), "Erro: " + data.File(name) +
                               " n\xC3\xA3o \xC3\xA9 um arquivo comum; nenhum "
                               "ponto foi registrado.\n");
      EXPECT_EQ(Changed(before, Snapshot(data.Path())), "");
      EXPECT_EQ(platform::ReadWholeFile(target), kVictim);
      EXPECT_FALSE(fs::exists(target + ".new"));
      ++cases;
    }
  }
  std::printf("[ figures ] %d planted names, each refused by a punch\n", cases);
}

TEST(MaintenanceTest, APunchSaysTheTablesAreInMaintenanceAndStoresNothing) {
  TempDir data;
  MakeTables(data.Path());
  {
    // One start and stop of the program, as every day begins: the files
    // get the end marks an open writes.
    app::TTableSet tables;
    tables.SetFilePath(data.Path() + "/");
    tables.Open();
  }
  platform::TSystemClock clock;
  int cases = 0;
  for (const char* name : {"pessoas.dbf", "mov.dbf", "mov.mdx", "conf.dbf"}) {
    SCOPED_TRACE(name);
    const auto before = Snapshot(data.Path());
    // Held as pack, reindex and the tag commands hold it.
    auto held = platform::TOsFile::Open(data.File(name), platform::faReadWrite,
                                        platform::fsDenyWrite);
    std::ostringstream out, err;
    const int code = app::RunPunchCommand(data.Path() + "/", PersonNumero(1, 0),
                                          clock, out, err);
    EXPECT_EQ(code, app::peError) << out.str() << err.str();
    const std::string table = platform::ChangeFileExt(name, ".dbf");
    EXPECT_EQ(err.str(), "Erro: a tabela " + table +
                             " est\xC3\xA1 em manuten\xC3\xA7\xC3\xA3o por "
                             "outro programa; nenhum ponto foi registrado.\n");
    held.reset();
    EXPECT_EQ(Changed(before, Snapshot(data.Path())), "");
    ++cases;
  }
  std::printf("[ figures ] %d files held for maintenance, no punch stored\n",
              cases);
}

}  // namespace
}  // namespace rel
