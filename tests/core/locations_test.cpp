// Where a copy finds PONTO.INI and its tables: an installed copy (in a
// folder named bin) against one run from its build folder.
#include "app/core/locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/support.h"

namespace {

class LocationsTest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& relative) {
    std::filesystem::create_directories(dir.File(relative));
    return dir.File(relative) + "/";
  }
  void WriteIni(const std::string& folder, const std::string& text) {
    std::ofstream(Dir(folder) + "PONTO.INI") << text;
  }
  app::TLocations Find(const std::string& exe_dir, const std::string& option) {
    return app::FindLocations(exe_dir, option, [this](const char* name) {
      auto it = env.find(name);
      return it == env.end() ? std::string() : it->second;
    });
  }

  testing_support::TempDir dir;
  std::map<std::string, std::string> env{{"HOME", dir.File("home")}};
};

TEST_F(LocationsTest, ABuildCopyKeepsEverythingBesideTheProgram) {
  const std::string exe = Dir("build/app");
  app::TLocations where = Find(exe, "");
  EXPECT_FALSE(where.installed);
  EXPECT_EQ(where.config_dir, exe);
  EXPECT_EQ(where.data_dir, exe);
  EXPECT_EQ(Find(exe, dir.File("d")).data_dir, dir.File("d") + "/");
}

TEST_F(LocationsTest, AnInstalledCopyUsesTheUsersFolders) {
  const std::string exe = Dir("usr/bin");
  app::TLocations where = Find(exe, "");
  EXPECT_TRUE(where.installed);
  EXPECT_EQ(where.config_dir, dir.File("home") + "/.config/ponto/");
  EXPECT_EQ(where.data_dir, dir.File("home") + "/.local/share/ponto/");

  env["XDG_CONFIG_HOME"] = dir.File("cfg");
  env["XDG_DATA_HOME"] = dir.File("data");
  where = Find(exe, "");
  EXPECT_EQ(where.config_dir, dir.File("cfg") + "/ponto/");
  EXPECT_EQ(where.data_dir, dir.File("data") + "/ponto/");

  // A relative base folder is ignored, as the base directory rules say.
  env["XDG_DATA_HOME"] = "relative/data";
  EXPECT_EQ(Find(exe, "").data_dir, dir.File("home") + "/.local/share/ponto/");
}

TEST_F(LocationsTest, TheDataFolderComesFromTheOptionThenTheIniThenTheDefault) {
  const std::string exe = Dir("usr/bin");
  WriteIni("home/.config/ponto", "[DADOS]\nPASTA=/srv/ponto\n");
  EXPECT_EQ(Find(exe, "").data_dir, "/srv/ponto/");
  EXPECT_EQ(Find(exe, "/mnt/outra").data_dir, "/mnt/outra/");

  // A relative folder counts from the folder of PONTO.INI.
  WriteIni("home/.config/ponto", "[dados]\npasta = compartilhada\n");
  EXPECT_EQ(Find(exe, "").data_dir,
            dir.File("home") + "/.config/ponto/compartilhada/");

  // A build copy reads the key too, from the PONTO.INI beside it.
  const std::string build = Dir("build/app");
  WriteIni("build/app", "[DADOS]\nPASTA=/srv/ponto\n");
  EXPECT_EQ(Find(build, "").data_dir, "/srv/ponto/");
}

}  // namespace
