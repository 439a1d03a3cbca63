// dbftool on the tables other programs wrote: every one opens, and dump
// shows the same records as python3-dbfread reading the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

struct TFileNote {
  const char* file;  // relative to the test data folder
  const char* reason;
};

// Tables the engine refuses, with "Invalid DBF file." unless the reason
// names another message.
const TFileNote kRefused[] = {
    {"dbase-rs/stations_with_deleted.dbf",
     "the header's record length (1016) is shorter than its fields (1017): "
     "fields would be read past each record"},
    {"dbfdatareader/FolderRoot.dbf", "field type '7' is no dBase type"},
    {"infused-dbf/dbase_02.dbf",
     "dBase II: its header and descriptors have another layout"},
};

// Tables python3-dbfread cannot read (it reports an error).
const TFileNote kDbfreadCannotRead[] = {
    {"dbaseplus-samples/Data/engineer.dbf", "level 7 header"},
    {"dbaseplus-samples/Data/qaid.DBF", "level 7 header"},
    {"dbaseplus-samples/_QSQL176.DBF", "level 7 header"},
    {"infused-dbf/dbase_8c.dbf", "level 7 header"},
    {"ndbfreaderex-bde/BDE_TEST_7_2048.dbf", "level 7 header"},
    {"ndbfreaderex-bde/Seged7_2.dbf", "level 7 header"},
    {"sheetjs/dbf/d11.dbf", "level 7 header"},
    {"javadbf/bug-102/bug102.dbf", "level 7 header"},
    {"php-xbase/dBase/dBaseVII.dbf", "level 7 header"},
    {"javadbf/bug-77-no-header-record-terminator/"
     "continents-null-header-record-terminator.dbf",
     "no 0x0D after the field descriptors"},
    {"javadbf/bug-77-no-header-record-terminator/"
     "continents_no_header_record_terminator.dbf",
     "no 0x0D after the field descriptors"},
    {"javadbf/bug_64_excel_dbf/wrong-exented-character-field.dbf",
     "number field holding \"0  600.0\""},
    {"legacy-app-menupat/Menupat_WIN/MOVIM.DBF",
     "number field holding \"445291c\" (record 1993 is damaged)"},
    {"infused-dbf/mazovia.dbf", "Python has no codec for code page 620"},
    {"go-dbase/TEST.DBF",
     "no Visual FoxPro 9 blob fields ('W'); see VisualFoxProNineFields"},
};

// Where dump and dbfread differ for a reason noted here, only the rest is
// compared: without `fields` (comma-separated; nullptr for every memo,
// binary and OLE field) and, when `records` is not 0, only the first
// `records` records. Each entry waits for a change in the table or memo
// file, or names dbfread's own mistake.
struct TPending {
  const char* file;
  const char* fields;
  int records;
  const char* reason;
};
const TPending kPending[] = {
    {"ndbfreaderex-bde/BDE_TEST_4_64.dbf", "B", 0,
     "dbfread's mistake: the memo file's blocks are 64 bytes (header bytes "
     "20-21), so block 1 starts at byte 64 with FF FF 08 00 and 41 bytes of "
     "text; dbfread reads another place"},
    {"siemens-step7/ombstx/offline/00000002/BAUSTEIN.DBF", "SUBBLOCKS", 0,
     "dbfread's mistake: the binary memos have the dBase IV block header "
     "with their length (FF FF 08 00, then 40), and dbfread cuts them at "
     "the first 0x1A byte inside the data"},
    {"xbasej/testfiles/b_daten.DBF", nullptr, 400,
     "after the 400 counted records come a damaged copy of the last one "
     "(flag 0x00, then 0x1A) and 47 stray bytes: the engine stops at the "
     "damaged flag, dbfread reads the copy as one more record"},
};

template <size_t N>
const TFileNote* Find(const TFileNote (&notes)[N], const std::string& file) {
  for (const TFileNote& note : notes) {
    if (file == note.file) return &note;
  }
  return nullptr;
}

const TPending* FindPending(const std::string& file) {
  for (const TPending& pending : kPending) {
    if (file == pending.file) return &pending;
  }
  return nullptr;
}

void LeaveOutPending(const TPending& pending, const Json& info, Json& records) {
  if (pending.records != 0 && records.size() > size_t(pending.records)) {
    records.erase(records.begin() + pending.records, records.end());
  }
  std::string fields =
      pending.fields ? "," + std::string(pending.fields) + "," : std::string();
  for (const Json& field : info["fields"]) {
    std::string name = field["name"], type = field["type"];
    bool memo = type == "M" || type == "G" || type == "B";
    bool listed = fields.find("," + name + ",") != std::string::npos;
    if (pending.fields ? !listed : !memo) continue;
    for (Json& r : records) r.erase(name);
  }
}

// Every .dbf of the project's real files, or of those kept outside it.
std::vector<std::string> RealTables(bool kept_outside) {
  return testing_support::RealFiles(".dbf", kept_outside);
}

std::string FullPath(const std::string& file) {
  return testing_support::RealFile(file);
}

void CheckEveryTableOpens(const std::vector<std::string>& tables) {
  for (const std::string& file : tables) {
    SCOPED_TRACE(file);
    TProcessResult info = RunTool({"info", FullPath(file)});
    TProcessResult dump = RunTool({"dump", FullPath(file)});
    if (const TFileNote* refused = Find(kRefused, file)) {
      SCOPED_TRACE(refused->reason);
      // A file that holds no table it can read is a file error.
      EXPECT_EQ(info.exit_code, 3);
      EXPECT_EQ(dump.exit_code, 3);
      EXPECT_NE(info.err.find("Invalid DBF file."), std::string::npos)
          << info.err;
      continue;
    }
    ASSERT_EQ(info.exit_code, 0) << info.err;
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    Json table = Json::parse(info.out);
    Json records = DumpRecords(FullPath(file));
    EXPECT_EQ(records.size(), table["records"].get<size_t>());
    for (const Json& record : records) {
      // Every field, then "_deleted".
      ASSERT_EQ(record.size(), table["fields"].size() + 1) << record.dump();
    }
  }
}

TEST(DbftoolRealFilesTest, EveryTableOpensWithInfoAndDump) {
  std::vector<std::string> tables = RealTables(false);
  ASSERT_GE(tables.size(), 45u);
  CheckEveryTableOpens(tables);
}

TEST(DbftoolRealFilesTest, EveryTableKeptOutsideOpensWithInfoAndDump) {
  std::vector<std::string> tables = RealTables(true);
  if (tables.empty()) GTEST_SKIP() << testing_support::KeptOutsideNote({});
  CheckEveryTableOpens(tables);
}

// Counts that follow the header, the file size or the 0x1A marker.
TEST(DbftoolRealFilesTest, InfoGivesLevelAndRecordCount) {
  struct Case {
    const char* file;
    int level;
    int records;
  };
  const Case kCases[] = {
      // 0x1A right after the counted records: stale bytes, not records.
      {"dans-dbf-lib/dbase3plus/usage/MYTABLE.DBF", 3, 3},
      {"legacy-app-menupat/IROSTOCK/CLIENTE.DBF", 3, 13},
      {"legacy-app-menupat/IROSTOCK/DETALLE.DBF", 3, 0},
      {"ndbfreaderex-bde/BDE_TEST_4_64.dbf", 4, 4},
      {"dbaseplus-samples/Data/qaid.DBF", 7, 18},
      {"infused-dbf/dbase_f5.dbf", 25, 975},
  };
  std::vector<std::string> missing;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    if (testing_support::RealFileUnavailable(c.file)) {
      missing.push_back(c.file);
      continue;
    }
    Json info = TableInfo(FullPath(c.file));
    EXPECT_EQ(info["level"], c.level);
    EXPECT_EQ(info["records"], c.records);
  }
  if (!missing.empty())
    GTEST_SKIP() << testing_support::KeptOutsideNote(missing);
}

void CheckDumpMatchesDbfread(const std::vector<std::string>& tables) {
  for (const std::string& file : tables) {
    SCOPED_TRACE(file);
    if (Find(kRefused, file) != nullptr) continue;
    Json info = TableInfo(FullPath(file));
    int version = info["version"].get<int>();
    bool dbase4_memo = (version & 0x08) != 0 && info["level"] != 25;
    Json peer = ReadWithDbfread(
        FullPath(file), "cp" + std::to_string(info["code_page"].get<int>()),
        dbase4_memo);
    if (const TFileNote* note = Find(kDbfreadCannotRead, file)) {
      // Noticing when dbfread learns to read one keeps the list honest.
      EXPECT_TRUE(peer.contains("error")) << note->reason;
      continue;
    }
    ASSERT_TRUE(peer.is_array()) << peer.dump();
    Json ours = DumpRecords(FullPath(file));
    // dbfread gives the live records, then the deleted ones.
    std::stable_partition(ours.begin(), ours.end(), [](const Json& r) {
      return !r["_deleted"].get<bool>();
    });
    if (const TPending* pending = FindPending(file)) {
      SCOPED_TRACE(pending->reason);
      LeaveOutPending(*pending, info, ours);
      LeaveOutPending(*pending, info, peer);
    }
    EXPECT_EQ(FirstDifference(ours, peer), "");
  }
}

TEST(DbftoolRealFilesTest, DumpMatchesDbfread) {
  CheckDumpMatchesDbfread(RealTables(false));
}

// Visual FoxPro 9's variable-length text ('V') and bytes ('Q') and its blob
// ('W'). Each 'V' and 'Q' field has a bit in _NullFlags, before its null
// bit, that says its last byte counts its bytes; the values below are the
// bytes of the file read that way.
TEST(DbftoolRealFilesTest, VisualFoxProNineFields) {
  const std::string file = "go-dbase/TEST.DBF";
  if (testing_support::RealFileUnavailable(file)) {
    GTEST_SKIP() << testing_support::KeptOutsideNote({file});
  }
  Json records = DumpRecords(FullPath(file));
  ASSERT_EQ(records.size(), 3u);
  const std::string lorem =
      "Lorem ipsum dolor sit amet, consetetur sadipscing elitr, sed diam "
      "nonumy eirmod tempor invidunt ut labore et " +
      std::string(145, 'a');
  struct Row {
    Json varbin, var_nil, var;
  };
  const Row kRows[] = {
      {Json{{"$hex", "112233445566778899aa"}},
       "Test value with variable length", ""},
      {Json{{"$hex", "aabbcc"}}, lorem, ""},
      {Json{{"$hex", ""}}, "", "Test"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["VARBIN_NIL"], kRows[i].varbin);
    EXPECT_EQ(records[i]["VAR_NIL"], kRows[i].var_nil);
    EXPECT_EQ(records[i]["VAR"], kRows[i].var);
    EXPECT_EQ(records[i]["BLOB"], nullptr);
  }
  EXPECT_EQ(records[0]["DESC"], "PRODUCT DESCRIPTION");
  EXPECT_EQ(lorem.size(), 254u);
}

// Values written into those fields read back as written, and a rewrite of
// the table keeps what the bits of _NullFlags mean.
TEST(DbftoolRealFilesTest, VisualFoxProNineFieldsAreWrittenAsTheyAreRead) {
  const std::string file = "go-dbase/TEST.DBF";
  if (testing_support::RealFileUnavailable(file)) {
    GTEST_SKIP() << testing_support::KeptOutsideNote({file});
  }
  testing_support::TempDir dir;
  const std::string table = dir.File("TEST.DBF");
  std::filesystem::copy_file(FullPath(file), table);
  std::filesystem::copy_file(FullPath("go-dbase/TEST.FPT"),
                             dir.File("TEST.FPT"));
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  for (const char* name : {"TEST.DBF", "TEST.FPT"}) {
    std::filesystem::permissions(dir.File(name),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  const Json kAdded[] = {
      {{"VARBIN_NIL", {{"$hex", "0102"}}},
       {"VAR_NIL", nullptr},
       {"VAR", "ab  "},
       {"BLOB", {{"$hex", "00ff10"}}}},
      {{"VARBIN_NIL", {{"$hex", "00112233445566778899"}}},
       {"VAR_NIL", "x"},
       {"VAR", "0123456789"},
       {"BLOB", nullptr}},
  };
  std::string lines;
  for (const Json& added : kAdded) lines += added.dump() + "\n";
  TProcessResult append = RunTool({"append", table}, lines);
  ASSERT_EQ(append.exit_code, 0) << append.err;
  TProcessResult too_long = RunTool(
      {"append", table}, R"({"VARBIN_NIL":{"$hex":"0011223344556677889900"}})");
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_NE(too_long.err.find("at most 10 bytes"), std::string::npos)
      << too_long.err;

  auto check = [&](const Json& records) {
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["VAR_NIL"], "Test value with variable length");
    for (size_t i = 0; i < 2; ++i) {
      for (const auto& [name, value] : kAdded[i].items()) {
        EXPECT_EQ(records[3 + i][name], value) << name;
      }
    }
  };
  check(DumpRecords(table));
  TProcessResult alter = RunTool({"alter", table, "--add", "NOTE:C:5"});
  ASSERT_EQ(alter.exit_code, 0) << alter.err;
  check(DumpRecords(table));
}

// The table an index file belongs to: the .dbf of the same name beside it,
// whatever the case of its extension.
std::string TableOfIndex(const std::string& index) {
  const std::filesystem::path path = FullPath(index);
  for (const char* extension : {".dbf", ".DBF"}) {
    std::filesystem::path table = path;
    table.replace_extension(extension);
    if (std::filesystem::exists(table)) return table.string();
  }
  return "";
}

// Julian day number of a date "YYYY-MM-DD" (of the Gregorian calendar),
// or "" for other text.
std::string JulianDayText(const std::string& text) {
  int y, m, d;
  char tail;
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) {
    return "";
  }
  const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return std::to_string(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 +
                        yy / 400 - 32045);
}

// The module gives a numeric key of a production index as its stored
// bytes, which it does not decode: where `perl`'s line has such a key, our
// line takes it, so that only the record numbers and their order compare.
// A date key it gives as the Julian day number, ours as the date.
std::string WithoutUndecodedKeys(const std::string& ours,
                                 const std::string& perl) {
  std::istringstream our_lines(ours), perl_lines(perl);
  std::string result, our_line, perl_line;
  while (std::getline(our_lines, our_line)) {
    if (std::getline(perl_lines, perl_line)) {
      const std::string key = perl_line.substr(0, perl_line.rfind('\t'));
      const bool raw = std::any_of(key.begin(), key.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
      });
      if (raw && our_line.rfind('\t') != std::string::npos) {
        our_line = key + our_line.substr(our_line.rfind('\t'));
      }
      const size_t tab = our_line.rfind('\t');
      if (tab != std::string::npos &&
          JulianDayText(our_line.substr(0, tab)) == key) {
        our_line = key + our_line.substr(tab);
      }
    }
    result += our_line + "\n";
  }
  return result;
}

// Every tag of every real index lists, in order, the keys Perl's XBase
// module reads from it, where the module reads the tag.
void CheckKeysMatchPerlXBase(bool kept_outside) {
  std::vector<std::string> indexes =
      testing_support::RealFiles(".mdx", kept_outside);
  for (const std::string& ndx :
       testing_support::RealFiles(".ndx", kept_outside)) {
    indexes.push_back(ndx);
  }
  if (indexes.empty() && kept_outside) {
    GTEST_SKIP() << testing_support::KeptOutsideNote({});
  }
  int compared = 0;
  for (const std::string& index : indexes) {
    SCOPED_TRACE(index);
    const std::string table = TableOfIndex(index);
    ASSERT_NE(table, "");
    const Json info = TableInfo(table);
    const std::string codec =
        "cp" + std::to_string(info["code_page"].get<int>());
    std::string extension = std::filesystem::path(index).extension();
    for (char& c : extension) c = static_cast<char>(std::tolower(c));
    const bool single = extension == ".ndx";
    std::vector<std::string> tags;
    if (single) {
      tags.push_back("");
    } else {
      for (const Json& tag : info["tags"]) tags.push_back(tag["name"]);
    }
    for (const std::string& tag : tags) {
      SCOPED_TRACE(tag);
      const std::string perl =
          ReadKeysWithPerlXBase(FullPath(index), tag, codec);
      if (perl.rfind("error: ", 0) == 0) continue;  // the module cannot
      TProcessResult ours =
          RunTool({"keys", table, single ? FullPath(index) : tag});
      ASSERT_EQ(ours.exit_code, 0) << ours.err;
      EXPECT_EQ(WithoutUndecodedKeys(ours.out, perl), perl);
      ++compared;
    }
  }
  if (!kept_outside) {
    EXPECT_GE(compared, 10);
  }
}

TEST(DbftoolRealFilesTest, KeysMatchPerlXBase) {
  CheckKeysMatchPerlXBase(false);
}

TEST(DbftoolRealFilesTest, KeysOfIndexesKeptOutsideMatchPerlXBase) {
  CheckKeysMatchPerlXBase(true);
}

TEST(DbftoolRealFilesTest, DumpOfTablesKeptOutsideMatchesDbfread) {
  std::vector<std::string> tables = RealTables(true);
  if (tables.empty()) GTEST_SKIP() << testing_support::KeptOutsideNote({});
  CheckDumpMatchesDbfread(tables);
}

}  // namespace
}  // namespace tools_test
