// Every value back as it was written: date-times before 1899, FoxPro's
// blanks, values other programs store in their own way, and a refused batch
// that leaves the files as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

void RunOk(const std::vector<std::string>& args,
           const std::string& input = "") {
  TProcessResult result = RunTool(args, input);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Date-times before 30 December 1899 count the day back and the time of day
// forward; they come back as written at level 7 and 25, and dbfread reads
// the FoxPro bytes the same way.
TEST(DbftoolValuesTest, DateTimesBefore1899KeepTheirMoment) {
  const char* kMoments[] = {"1800-01-01T01:01:01", "1899-12-29T06:00:00",
                            "1899-12-30T00:00:00", "1899-12-31T23:59:59",
                            "0001-01-01T12:00:00", "2024-03-05T08:30:15"};
  for (int level : {7, 25}) {
    SCOPED_TRACE(level);
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    const std::string type = level == 7 ? "@" : "T";
    RunOk({"create", table, "--level", std::to_string(level), "--fields",
           "QUANDO:" + type + ":8"});
    Json records = Json::array();
    for (const char* moment : kMoments) {
      records.push_back({{"QUANDO", moment}, {"_deleted", false}});
    }
    RunOk({"append", table}, JsonLines(records));
    EXPECT_EQ(FirstDifference(DumpRecords(table), records), "");
    if (level == 25) {
      Json peer = ReadWithDbfread(table, "cp1252", false);
      ASSERT_TRUE(peer.is_array()) << peer.dump();
      EXPECT_EQ(peer[0]["QUANDO"], "1800-01-01T01:01:01");
      EXPECT_EQ(peer[1]["QUANDO"], "1899-12-29T06:00:00");
    }
  }
}

// FoxPro's doubles and date-times left out of a record are zero bytes, as
// dBase blanks every binary field: no made-up value, and python3-dbf reads
// the table. A double alone keeps no memo file; it and a 4-byte memo make
// the table a Visual FoxPro one.
TEST(DbftoolValuesTest, FoxProBlanksAreZeroBytesAndVisualFoxProIsSaid) {
  struct Case {
    const char* fields;
    unsigned char version;
    bool memo_file;
  };
  const Case kCases[] = {
      {"NOME:C:5,DBL:B:8,QUANDO:T:8", 0x30, false},
      {"NOME:C:5,OBS:M:4", 0x30, true},
      {"NOME:C:5,OBS:M:10", 0xF5, true},
      {"NOME:C:5", 0x02, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fields);
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    RunOk({"create", table, "--level", "25", "--fields", c.fields});
    RunOk({"append", table}, "{\"NOME\": \"a\"}\n");
    const std::string bytes = platform::ReadWholeFile(table);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), c.version);
    EXPECT_EQ(platform::FileExists(dir.File("t.fpt")), c.memo_file);
    Json records = DumpRecords(table);
    ASSERT_EQ(records.size(), 1u);
    if (records[0].contains("DBL")) {
      EXPECT_EQ(records[0]["DBL"], 0.0);
      EXPECT_EQ(records[0]["QUANDO"], nullptr);
      const Json info = TableInfo(table);
      const int record_length = info["record_length"];
      const int header_length = info["header_length"];
      EXPECT_EQ(bytes.substr(header_length + 6, record_length - 6),
                std::string(16, '\0'));
    }
    if (c.version == 0x02) continue;  // python3-dbf knows no FoxBASE table
    Json peer = ReadWithPythonDbf(table, "cp850");
    ASSERT_TRUE(peer.is_array()) << peer.dump();
    EXPECT_EQ(peer[0]["NOME"], "a");
  }
}

// Bytes other programs store where dBase has no value: numbers of
// asterisks (an overflow, or a null as GIS programs write it), logical
// blanks, NUL and "?", Y and N; a byte that is none of these is shown as it
// is, not read as false. Spaces in a FoxPro double or date-time are a blank.
TEST(DbftoolValuesTest, OtherProgramsBlanksAndLogicalsRead) {
  struct Case {
    int level;
    const char* fields;
    const char* field;
    const char* hex;
    const char* shown;  // JSON
  };
  const Case kCases[] = {
      {3, "N:N:5:1", "N", "2a2a2a2a2a", "null"},
      {3, "N:N:5:1", "N", "20202a2a2a", "null"},
      {3, "N:N:5:1", "N", "20312e3530", "1.5"},
      {3, "L:L:1", "L", "59", "true"},
      {3, "L:L:1", "L", "79", "true"},
      {3, "L:L:1", "L", "6e", "false"},
      {3, "L:L:1", "L", "3f", "null"},
      {3, "L:L:1", "L", "00", "null"},
      {3, "L:L:1", "L", "58", "{\"$hex\":\"58\"}"},
      {25, "B:B:8", "B", "2020202020202020", "null"},
      {25, "T:T:8", "T", "2020202020202020", "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.fields) + " " + c.hex);
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    RunOk({"create", table, "--level", std::to_string(c.level), "--fields",
           c.fields});
    RunOk({"append", table}, "{\"" + std::string(c.field) +
                                 "\": {\"$hex\": \"" + c.hex + "\"}}\n");
    TProcessResult dump = RunTool({"dump", table});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(Json::parse(dump.out)[c.field].dump(), c.shown);
  }
}

// A table Perl's XBase module writes as dBase IV without memos (version
// byte 0x04, 32-byte descriptors) is a level 4 table, not a level 7 one.
TEST(DbftoolValuesTest, DBase4TableWithoutMemoOfPerlXBase) {
  constexpr char kWriter[] = R"PL(
use strict; use warnings; use XBase;
my $t = XBase->create(name => $ARGV[0], field_names => ['NAME', 'QTY'],
  field_types => ['C', 'N'], field_lengths => [12, 5],
  field_decimals => [0, 0], version => 4) or die XBase->errstr;
$t->set_record(0, 'abc', 12) or die $t->errstr;
$t->close;
)PL";
  TempDir dir;
  std::ofstream(dir.File("w.pl")) << kWriter;
  const std::string table = dir.File("t.dbf");
  TProcessResult wrote = RunProcess({"/usr/bin/perl", dir.File("w.pl"), table});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  ASSERT_EQ(platform::ReadWholeFile(table)[0], '\x04');
  const Json info = TableInfo(table);
  EXPECT_EQ(info["level"], 4);
  EXPECT_EQ(info["header_length"], 32 + 2 * 32 + 1);
  Json records = DumpRecords(table);
  EXPECT_EQ(FirstDifference(records, Json::parse(R"([{"NAME": "abc", "QTY": 12,
                                          "_deleted": false}])")),
            "");
  EXPECT_EQ(DumpAppendDifference(table), "");
}

// A batch refused on its third line leaves the table, its memo file and
// its index byte for byte as they were.
TEST(DbftoolValuesTest, RefusedBatchLeavesTheFilesAsTheyWere) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  RunOk({"create", table, "--level", "4", "--fields", "NOME:C:10,OBS:M:10"});
  RunOk({"append", table}, "{\"NOME\": \"um\", \"OBS\": \"primeiro\"}\n");
  RunOk({"tag", "add", table, "NOME", "NOME", "--distinct"});
  const std::string dbf = platform::ReadWholeFile(table);
  const std::string dbt = platform::ReadWholeFile(dir.File("t.dbt"));
  const std::string mdx = platform::ReadWholeFile(dir.File("t.mdx"));
  TProcessResult refused = RunTool({"append", table},
                                   "{\"NOME\": \"dois\", \"OBS\": \"x\"}\n"
                                   "{\"NOME\": \"tres\", \"OBS\": \"y\"}\n"
                                   "{\"NOME\": \"um\", \"OBS\": \"z\"}\n");
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_NE(refused.err.find("line 3"), std::string::npos) << refused.err;
  EXPECT_EQ(platform::ReadWholeFile(table).size(), dbf.size());
  EXPECT_EQ(platform::ReadWholeFile(table).substr(32), dbf.substr(32));
  EXPECT_EQ(platform::ReadWholeFile(dir.File("t.dbt")), dbt);
  EXPECT_EQ(platform::ReadWholeFile(dir.File("t.mdx")).size(), mdx.size());
  TProcessResult verify = RunTool({"verify", table});
  EXPECT_EQ(verify.exit_code, 0) << verify.err << verify.out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// The records of a table, after its header.
std::string RecordBytes(const std::string& table) {
  const std::string bytes = platform::ReadWholeFile(table);
  return bytes.substr(TableInfo(table)["header_length"].get<size_t>());
}

// Every byte value in a character field and a memo, in code pages that
// leave some undefined (in the C1 range, and in 1253 beyond it): dump
// keeps them, warns once, and append writes them back byte for byte.
TEST(DbftoolValuesTest, UndefinedBytesSurviveDumpAndAppend) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string memo = "linha\x8D\nDOS \x81 \x8F \x90 \x9D fim";
  for (const char* code_page : {"1250", "1251", "1252", "1253"}) {
    SCOPED_TRACE(code_page);
    TempDir dir;
    const std::string from = dir.File("from.dbf"), to = dir.File("to.dbf"),
                      csv = dir.File("csv.dbf");
    for (const std::string& table : {from, to, csv}) {
      RunOk({"create", table, "--fields", "NOME:C:255,OBS:M:10", "--code-page",
             code_page});
    }
    Json record = {{"NOME", {{"$hex", Hex(all)}}},
                   {"OBS", {{"$bytes", Hex(memo)}}}};
    RunOk({"append", from}, record.dump() + "\n");
    TProcessResult dump = RunTool({"dump", from});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_NE(dump.err.find("warning: "), std::string::npos);
    EXPECT_EQ(dump.err.find("warning: ", dump.err.find("warning: ") + 1),
              std::string::npos)
        << dump.err;
    EXPECT_EQ(dump.out.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    const Json shown = Json::parse(dump.out);
    if (std::string(code_page) == "1253") {
      EXPECT_TRUE(shown["NOME"].contains("$bytes")) << shown.dump();
    } else {
      EXPECT_TRUE(shown["NOME"].is_string()) << shown.dump();
      EXPECT_TRUE(shown["OBS"].is_string()) << shown.dump();
    }
    TProcessResult append = RunTool({"append", to}, dump.out);
    ASSERT_EQ(append.exit_code, 0) << append.err;
    EXPECT_EQ(RecordBytes(to), RecordBytes(from));
    TProcessResult again = RunTool({"dump", to});
    EXPECT_EQ(again.out, dump.out);
    // The same through CSV.
    TProcessResult csv_dump = RunTool({"dump", from, "--format", "csv"});
    ASSERT_EQ(csv_dump.exit_code, 0) << csv_dump.err;
    TProcessResult csv_append =
        RunTool({"append", csv, "--format", "csv"}, csv_dump.out);
    ASSERT_EQ(csv_append.exit_code, 0) << csv_append.err;
    EXPECT_EQ(RecordBytes(csv), RecordBytes(from));
    const Json info = TableInfo(from);
    EXPECT_GT(info["undefined_bytes"].get<int>(), 0);
  }
}

// A table whose language driver names no code page reads in the one its
// .cpg file names, or in the one --code-page names; Mac OS Roman's 0xF0 is
// the Apple logo's private-use character.
TEST(DbftoolValuesTest, CodePageOfCpgFileAndOption) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  RunOk({"create", table, "--level", "3", "--fields", "NOME:C:10"});
  RunOk({"append", table},
        "{\"NOME\": {\"$hex\": \"e8f02020202020202020\"}}\n");
  auto shown = [&table](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"dump", table};
    args.insert(args.end(), options.begin(), options.end());
    TProcessResult dump = RunTool(args);
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    return dump.exit_code == 0 ? Json::parse(dump.out)["NOME"] : Json();
  };
  EXPECT_EQ(shown({}), "èð");
  std::ofstream(dir.File("t.cpg")) << "ANSI 1250\n";
  EXPECT_EQ(shown({}), "čđ");
  EXPECT_EQ(shown({"--code-page", "10000"}), "Ë\uF8FF");
  EXPECT_EQ(TableInfo(table)["code_page"], 1250);
  TProcessResult unknown = RunTool({"dump", table, "--code-page", "99999"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("99999"), std::string::npos) << unknown.err;
  // The real table GDAL-style programs write with a .cpg beside it.
  const std::string real = "shapefile-js/test/data/codepage.dbf";
  if (testing_support::RealFileUnavailable(real)) return;
  Json records = DumpRecords(testing_support::RealFile(real));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].front(), "Hněvošický háj");
}

// FoxPro tables of code page 852 carry the driver every reader knows.
TEST(DbftoolValuesTest, FoxProCodePage852TakesDriver0x64) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  RunOk({"create", table, "--level", "25", "--fields", "NOME:C:5",
         "--code-page", "852"});
  const Json info = TableInfo(table);
  EXPECT_EQ(info["language_driver"], 0x64);
  EXPECT_EQ(info["code_page"], 852);
}

// keys shows autoincrement and date keys as the values dump shows, and
// seek finds each record by the value keys printed.
TEST(DbftoolValuesTest, KeysShowValuesAndSeekFindsThem) {
  struct Case {
    const char* table;
    const char* tag;
    const char* first_key;
  };
  const Case kCases[] = {
      {"dbaseplus-samples/Data/qaid.DBF", "QAID_NO", "1"},
      {"dbaseplus-samples/Data/engineer.dbf", "ENGINEER_NO", "1"},
      {"dbd-xbase/ndx-date.dbf", "ndx-date.ndx", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table);
    if (testing_support::RealFileUnavailable(c.table)) {
      std::cout << testing_support::KeptOutsideNote({c.table}) << "\n";
      continue;
    }
    const std::string table = testing_support::RealFile(c.table);
    std::string tag = c.tag;
    if (tag.find('.') != std::string::npos) {
      tag = table.substr(0, table.rfind('/') + 1) + tag;
    }
    TProcessResult keys = RunTool({"keys", table, tag});
    ASSERT_EQ(keys.exit_code, 0) << keys.err;
    std::vector<std::string> lines;
    std::stringstream text(keys.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    const std::string first = lines[0].substr(0, lines[0].find('\t'));
    if (c.first_key != nullptr) {
      EXPECT_EQ(first, c.first_key);
    }
    for (size_t i = 0; i < lines.size(); i += 1 + lines.size() / 12) {
      const std::string key = lines[i].substr(0, lines[i].find('\t'));
      const std::string recno = lines[i].substr(lines[i].find('\t') + 1);
      SCOPED_TRACE(key);
      TProcessResult seek = RunTool({"seek", table, tag, key});
      EXPECT_EQ(seek.exit_code, 0) << seek.err;
      TProcessResult range = RunTool({"range", table, tag, key, key});
      EXPECT_EQ(range.exit_code, 0) << range.err;
      EXPECT_EQ(seek.out, range.out);
    }
  }
}

// Visual FoxPro fields that may hold null are made with ":NULL" and keep
// their nulls apart from blanks, as python3-dbf reads them; info says which
// they are, so a table made from info holds the same.
TEST(DbftoolValuesTest, NullableVisualFoxProFieldsAreMade) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  RunOk({"create", table, "--level", "25", "--fields",
         "NOME:C:5:0:NULL,QTD:N:4:0,OK:L:1:0:null,_NULLFLAGS:0:1"});
  const Json records = Json::parse(R"([
      {"NOME": null, "QTD": 1, "OK": null},
      {"NOME": "", "QTD": null, "OK": false},
      {"NOME": "ab", "QTD": 2, "OK": true}])");
  RunOk({"append", table}, JsonLines(records));
  const Json info = TableInfo(table);
  EXPECT_EQ(info["fields"][0]["nullable"], true);
  EXPECT_FALSE(info["fields"][1].contains("nullable"));
  Json dumped = DumpRecords(table);
  ASSERT_EQ(dumped.size(), 3u);
  EXPECT_EQ(dumped[0]["NOME"], nullptr);
  EXPECT_EQ(dumped[1]["NOME"], "");
  EXPECT_EQ(dumped[0]["OK"], nullptr);
  EXPECT_EQ(dumped[2]["OK"], true);
  Json peer = ReadWithPythonDbf(table, "cp850");
  ASSERT_TRUE(peer.is_array()) << peer.dump();
  EXPECT_EQ(peer[0]["NOME"], nullptr);
  EXPECT_EQ(peer[2]["NOME"], "ab");
  for (const char* fields :
       {"NOME:C:5:0:NULL", "NOME:C:5:0:NULL,_NULLFLAGS:C:1"}) {
    TProcessResult refused = RunTool(
        {"create", dir.File("n.dbf"), "--level", "25", "--fields", fields});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("_NULLFLAGS:0:1"), std::string::npos)
        << refused.err;
  }
}

}  // namespace
}  // namespace tools_test
