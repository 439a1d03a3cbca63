// dump, then append into a table create made from info: every real table
// comes back value by value, or create names the one thing it cannot make.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

// Tables whose layout create refuses, with the words of its refusal.
struct TCannotMake {
  const char* file;
  const char* message;
};
const TCannotMake kCannotMake[] = {
    // Refused on reading (see the real files' test): "" stands for that.
    {"dbase-rs/stations_with_deleted.dbf", ""},
    {"dbfdatareader/FolderRoot.dbf", ""},
    {"infused-dbf/dbase_02.dbf", ""},
    {"go-dbase/TEST.DBF", "type Q (variable length) cannot be created"},
    {"infused-dbf/dbase_8c.dbf",
     "field \"LENGTH CM:N:20:4\": a name holds only letters, digits and"},
    {"infused-dbf/polygon.dbf", "--fields names no field"},
    // A character field of 260 in a dBase III table: the high byte of its
    // length in the decimals byte, as only some programs read it.
    {"xbasej/BALSET.DBF", "type C at level 3 cannot have length 260"},
};

// Autoincrement fields the table numbers itself, from 1 as dBase does:
// a table numbered from 0 comes back numbered from 1.
struct TRenumbered {
  const char* file;
  const char* field;
};
const TRenumbered kRenumbered[] = {
    {"php-xbase/dBase/dBaseVII.dbf", "AUTO_INC"},
};

const TCannotMake* FindCannotMake(const std::string& file) {
  for (const TCannotMake& entry : kCannotMake) {
    if (file == entry.file) return &entry;
  }
  return nullptr;
}

void CheckRoundTrips(const std::vector<std::string>& tables) {
  int round_trips = 0;
  for (const std::string& file : tables) {
    SCOPED_TRACE(file);
    const std::string path = testing_support::RealFile(file);
    TProcessResult info_run = RunTool({"info", path});
    const TCannotMake* cannot = FindCannotMake(file);
    if (info_run.exit_code != 0) {
      EXPECT_TRUE(cannot != nullptr && *cannot->message == '\0')
          << info_run.err;
      continue;
    }
    const Json info = Json::parse(info_run.out);
    TProcessResult dump = RunTool({"dump", path});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    TempDir dir;
    const std::string copy = dir.File("copy.dbf");
    TProcessResult made = RunTool(CreateArgumentsLike(copy, info));
    if (cannot != nullptr) {
      EXPECT_EQ(made.exit_code, 2) << made.err;
      EXPECT_NE(made.err.find(cannot->message), std::string::npos) << made.err;
      continue;
    }
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A .cpg file names the code page of a table without a driver.
    const std::filesystem::path cpg =
        std::filesystem::path(path).replace_extension(".cpg");
    if (std::filesystem::exists(cpg)) {
      std::filesystem::copy_file(cpg, dir.File("copy.cpg"));
    }
    TProcessResult append = RunTool({"append", copy}, dump.out);
    ASSERT_EQ(append.exit_code, 0) << append.err.substr(0, 500);
    Json before = DumpRecords(path);
    Json after = DumpRecords(copy);
    for (const TRenumbered& renumbered : kRenumbered) {
      if (file != renumbered.file) continue;
      for (Json* records : {&before, &after}) {
        for (Json& record : *records) record.erase(renumbered.field);
      }
    }
    EXPECT_EQ(FirstDifference(after, before), "");
    ++round_trips;
  }
  std::cout << round_trips << " tables made again and compared\n";
}

TEST(DbftoolRoundTripTest, RealTablesComeBackThroughDumpAndAppend) {
  CheckRoundTrips(testing_support::RealFiles(".dbf", false));
}

TEST(DbftoolRoundTripTest, RealTablesKeptOutsideComeBackToo) {
  std::vector<std::string> tables = testing_support::RealFiles(".dbf", true);
  if (tables.empty()) GTEST_SKIP() << testing_support::KeptOutsideNote({});
  CheckRoundTrips(tables);
}

}  // namespace
}  // namespace tools_test
