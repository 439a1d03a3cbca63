// dbftool create/append/dump round trips at every level, read back by the
// peer readers; errors; several appending processes at once.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

// Runs the tool's create command on the table with the given arguments. A failed ASSERT here
// returns only from this helper, and gtest still marks the calling test as failed.
void Create(const std::string& table, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"create", table};
  all.insert(all.end(), args.begin(), args.end());
  TProcessResult result = RunTool(all);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Feeds the records to the append command on stdin, one JSON object per line.
void Append(const std::string& table, const Json& records) {
  TProcessResult result = RunTool({"append", table}, JsonLines(records));
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Accented Portuguese text in every text field, blanks, a deleted record and
// a memo longer than one block.
Json PortugueseRecords(bool with_memo) {
  // Sixty pieces of about a dozen characters each make a memo hundreds of characters long.
  std::string long_memo;
  for (int i = 0; i < 60; ++i)
    long_memo += "Ação nº " + std::to_string(i) + ", ";
  Json records = Json::parse(R"([
    {"NOME": "João", "DATA": "2024-03-05", "VALOR": 12.5, "QTD": -42,
     "ATIVO": true, "OBS": "AÇÃO ç\r\nsegunda linha", "_deleted": false},
    {"NOME": "AÇÃO", "DATA": "1999-12-31", "VALOR": -0.25, "QTD": 0,
     "ATIVO": false, "OBS": "ç", "_deleted": false},
    {"NOME": "ç", "DATA": null, "VALOR": null, "QTD": null, "ATIVO": null,
     "OBS": null, "_deleted": true},
    {"NOME": "", "DATA": "2024-02-29", "VALOR": 99999.99, "QTD": 99999,
     "ATIVO": true, "OBS": "", "_deleted": false}
  ])");
  // Record 3's blank OBS is replaced here, so the long memo goes with the record whose NOME is
  // empty.
  records[3]["OBS"] = long_memo;
  // Without a memo field the table has no OBS, so the key is erased from every record, including
  // those whose OBS is null.
  for (Json& r : records) {
    if (!with_memo) r.erase("OBS");
  }
  // Record 2 is the only deleted one, and all its fields except NOME are null.
  return records;
}

// One table layout to round-trip. The three flags say which peer readers must read the same
// records back.
struct TRoundTrip {
  int level;
  bool memo;
  // An empty string, not null, so it can be tested with *code_page.
  const char* code_page;  // "" for the default language driver (850)
  const char* encoding;   // of the text on disk
  // Each flag set to true means that reader is run and compared.
  bool dbfread, python_dbf, perl_xbase;
};

// Level 7 rows have no encoding and no peer reader, so only dump checks them. Level 3 rows without
// a code page read as cp1252, and levels 4 and 25 read as cp850.
const TRoundTrip kRoundTrips[] = {
    {3, false, "", "cp1252", true, true, true},
    {3, true, "", "cp1252", true, true, true},
    {4, false, "", "cp850", true, true, true},
    {4, true, "", "cp850", true, false, true},
    {4, false, "1252", "cp1252", true, true, true},
    {4, true, "1252", "cp1252", true, false, true},
    // python3-dbf knows no FoxBASE table (version byte 0x02).
    {25, false, "", "cp850", true, false, true},
    {25, true, "", "cp850", true, true, true},
    {25, true, "1252", "cp1252", true, true, true},
    {7, false, "", "", false, false, false},
    {7, true, "", "", false, false, false},
    {7, true, "1252", "", false, false, false},
};

// Live records first, then deleted ones, as dbfread lists them.
Json LiveFirst(Json records) {
  // stable_partition keeps the order within each group. For PortugueseRecords this gives 0, 1, 3
  // and then the deleted record 2.
  std::stable_partition(records.begin(), records.end(), [](const Json& r) {
    // Every record here carries "_deleted", so get<bool>() always has a value to read.
    return !r["_deleted"].get<bool>();
  });
  return records;
}

TEST(DbftoolTest, RoundTripsAndPeersReadWhatAppendWrote) {
  // Each row gets its own TempDir, so no table is left over from an earlier row.
  for (const TRoundTrip& c : kRoundTrips) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.memo ? " memo" : "") +
                 " code page " + c.code_page);
    TempDir dir;
    std::string table = dir.File("t.dbf");
    // Five fields, one for each of the types C, D, N with decimals, N without decimals, and L.
    std::string fields = "NOME:C:20,DATA:D:8,VALOR:N:10:2,QTD:N:5,ATIVO:L:1";
    // Adds the memo field only when the row asks for it, matching PortugueseRecords(c.memo).
    if (c.memo) fields += ",OBS:M:10";
    std::vector<std::string> args = {"--level", std::to_string(c.level),
                                     "--fields", fields};
    // An empty code page leaves out --code-page, so the tool chooses its default driver.
    if (*c.code_page != '\0') {
      args.insert(args.end(), {"--code-page", c.code_page});
    }
    Create(table, args);
    Json records = PortugueseRecords(c.memo);
    Append(table, records);
    Json expected = records;
    for (Json& r : expected) {
      // An empty memo is expected to dump as null rather than "".
      if (r.contains("OBS") && r["OBS"] == "") r["OBS"] = nullptr;
    }
    // FirstDifference returns "" when the two lists match. Otherwise it returns text naming the
    // first mismatch, which the EXPECT prints.
    EXPECT_EQ(FirstDifference(DumpRecords(table), expected), "");
    if (c.dbfread) {
      SCOPED_TRACE("dbfread");
      // The third argument is true only for level 4 tables.
      Json peer = ReadWithDbfread(table, c.encoding, c.level == 4);
      // Compared in live-first order, since that is the order in which dbfread returns records.
      EXPECT_EQ(FirstDifference(LiveFirst(expected), peer), "");
    }
    if (c.python_dbf) {
      SCOPED_TRACE("python3-dbf");
      EXPECT_EQ(FirstDifference(expected, ReadWithPythonDbf(table, c.encoding)),
                "");
    }
    if (c.perl_xbase) {
      SCOPED_TRACE("Perl XBase");
      EXPECT_EQ(FirstDifference(expected, ReadWithPerlXBase(table, c.encoding)),
                "");
    }
  }
}

// Every code page that has a language driver can be named; the table says
// it back.
TEST(DbftoolTest, CreateFindsTheDriverOfEachCodePage) {
  // Seven code pages, from the DOS and Windows families.
  for (const char* code_page :
       {"437", "850", "852", "866", "1250", "1251", "1252"}) {
    SCOPED_TRACE(code_page);
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    Create(table, {"--fields", "NOME:C:5", "--code-page", code_page});
    // info reports the code page as a number, so the name is converted; for example "437" becomes
    // 437.
    EXPECT_EQ(TableInfo(table)["code_page"], std::stoi(code_page));
  }
}

// A byte the code page leaves undefined reads as the C1 code point of the
// same value, and info says how many there are.
TEST(DbftoolTest, InfoWarnsOfUndefinedBytes) {
  TempDir dir;
  const std::string table = dir.File("t.dbf");
  Create(table, {"--fields", "NOME:C:5", "--code-page", "1252"});
  // The hex is 41 81 42 20 20, which is "A", the byte 0x81, "B" and two spaces. That fills
  // NOME:C:5 exactly.
  Append(table, Json::parse(R"([{"NOME": {"$hex": "4181422020"}},
                                {"NOME": "ok"}])"));
  // The trailing spaces are trimmed, and 0x81 comes back as U+0081.
  EXPECT_EQ(DumpRecords(table)[0]["NOME"], "A\u0081B");
  TProcessResult info = RunTool({"info", table});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  // The count is 1, because the "ok" record adds no undefined byte.
  EXPECT_EQ(Json::parse(info.out)["undefined_bytes"], 1);
  EXPECT_NE(info.err.find("warning: 1 bytes of the text and memo fields have "
                          "no character in code page 1252"),
            std::string::npos)
      << info.err;
}

// The binary field types of levels 7 and 25 come back through dump as they
// went in; level 7 numbers autoincrement fields itself.
TEST(DbftoolTest, BinaryTypesRoundTrip) {
  // One table per level. It is described by its field list and the JSON records written to it.
  struct Case {
    int level;
    const char* fields;
    const char* records;
  };
  // The level 7 case uses the types +, I, @ and O. The level 25 case uses I, T, Y, B and a
  // 300-byte C field. Each case also has a deleted record.
  const Case kCases[] = {
      {7, "ID:+:4,CONT:I:4,QUANDO:@:8,PESO:O:8,NOME:C:20,OBS:M:10",
       R"([{"ID": 1, "CONT": -7, "QUANDO": "2024-03-05T08:00:30",
            "PESO": -1.5, "NOME": "João", "OBS": "Ação", "_deleted": false},
           {"ID": 2, "CONT": null, "QUANDO": null, "PESO": null,
            "NOME": "", "OBS": null, "_deleted": true},
           {"ID": 3, "CONT": 2147483647, "QUANDO": "1899-12-30T00:00:00",
            "PESO": 0.0, "NOME": "ç", "OBS": null, "_deleted": false}])"},
      {25, "CONT:I:4,QUANDO:T:8,PRECO:Y:8:4,DBL:B:8,NOME:C:300",
       R"([{"CONT": -7, "QUANDO": "2024-03-05T23:59:59", "PRECO": 12.3456,
            "DBL": 1e100, "NOME": "AÇÃO", "_deleted": false},
           {"CONT": 0, "QUANDO": null, "PRECO": -0.5, "DBL": 0.0,
            "NOME": "", "_deleted": true}])"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fields);
    TempDir dir;
    std::string table = dir.File("t.dbf");
    Create(table, {"--level", std::to_string(c.level), "--fields", c.fields});
    Json records = Json::parse(c.records);
    Append(table, records);
    // The expected records include the ID values 1, 2 and 3, so dump must show exactly those
    // numbers in the autoincrement field.
    EXPECT_EQ(FirstDifference(DumpRecords(table), records), "");
    Json info = TableInfo(table);
    // info must report the level that create was given.
    EXPECT_EQ(info["level"], c.level);
  }
}

TEST(DbftoolTest, CreatesTheMovTableOfTheTimeClock) {
  TempDir dir;
  std::string table = dir.File("mov.dbf");
  Create(table, {"--fields", "NUMERO:C:20,DATA:D:8,HORA:C:8,TIPO:C:1"});
  std::string bytes = platform::ReadWholeFile(table);
  // The file is 162 bytes: a 161-byte header plus one end-of-file byte, since there are no records
  // yet.
  ASSERT_EQ(bytes.size(), 162u);
  // The first byte is the version byte, 0x03, for a table created without --level.
  EXPECT_EQ(bytes[0], '\x03');
  EXPECT_EQ(bytes[29], '\x25');  // code page 850, Portuguese collation
  // The header ends at offset 160: 32 bytes of header, plus 4 × 32 bytes of field descriptors,
  // then the 0x0D terminator.
  EXPECT_EQ(bytes[160], '\x0D');
  // The 0x1A end-of-file byte follows the header directly, because the table has no records.
  EXPECT_EQ(bytes[161], '\x1A');
  Json info = TableInfo(table);
  EXPECT_EQ(info["code_page"], 850);
  EXPECT_EQ(info["header_length"], 161);
  // The record length is 38: one deletion-flag byte plus 20 + 8 + 8 + 1 bytes of fields.
  EXPECT_EQ(info["record_length"], 38);
}

// The input is written to the tool's stdin. The message only needs to appear somewhere in stderr
// or stdout.
struct TErrorCase {
  std::vector<std::string> args;  // "@" stands for the test's folder
  const char* input;
  int exit_code;
  const char* message;
};

TEST(DbftoolTest, ErrorsGiveAMessageAndANonZeroExit) {
  // Exit codes: 1 data refused, 2 a bad command line, 3 a file error.
  const TErrorCase kCases[] = {
      {{"info", "@/missing.dbf"}, "", 3, "table not found"},
      {{"info", "@/garbage.dbf"}, "", 3, "Invalid DBF file"},
      {{"dump", "@/t.dbf", "--filter", "(QTD > 1"}, "", 2, "Unequal brackets"},
      {{"create", "@/n.dbf", "--level", "5", "--fields", "A:C:5"},
       "",
       2,
       "level 5"},
      {{"create", "@/n.dbf", "--fields", "A:C"}, "", 2, "NAME:TYPE:LENGTH"},
      {{"create", "@/n.dbf", "--fields", "A:Z:5"}, "", 2, "not available"},
      {{"create", "@/n.dbf", "--fields", "A:+:4"}, "", 2, "not available"},
      {{"create", "@/n.dbf", "--fields", "D:D:10"},
       "",
       2,
       "cannot have length"},
      {{"create", "@/n.dbf", "--fields", "A:C:5,a:C:6"}, "", 2, "used twice"},
      {{"create", "@/n.dbf", "--level", "25", "--fields", "M:M:10,T:T:8"},
       "",
       2,
       "field T of type T makes a Visual FoxPro table, whose memo fields are "
       "4 bytes long, not 10"},
      {{"create", "@/n.dbf", "--level", "25", "--fields", "V:V:10"},
       "",
       2,
       "type V (variable length) cannot be created"},
      {{"create", "@/n.dbf", "--level", "3", "--code-page", "850", "--fields",
        "A:C:5"},
       "",
       2,
       "level 3"},
      {{"create", "@/t.dbf", "--fields", "A:C:5"}, "", 3, "already exists"},
      {{"append", "@/t.dbf"}, "{\"NOME\": ", 1, "line 1: not JSON"},
      {{"append", "@/t.dbf"}, "{\"XYZ\": 1}", 1, "unknown field \"XYZ\""},
      {{"append", "@/t.dbf"}, "{\"NOME\": \"abcdef\"}", 1, "longer than"},
      {{"append", "@/t.dbf"},
       "{\"NOME\": \"€\"}",
       1,
       "cannot be written in code page 850"},
      {{"append", "@/t.dbf"},
       "{\"DATA\": \"05/03/2024\"}",
       1,
       "field DATA: expects a date"},
      {{"append", "@/t.dbf"},
       "{\"DATA\": \"2023-02-29\"}",
       1,
       "expects a date"},
      {{"append", "@/t.dbf"},
       "{\"QTD\": 1000}",
       1,
       "field QTD: 1000 does not fit"},
      {{"append", "@/t.dbf"},
       "{\"QTD\": 12345678901234567890123}",
       1,
       "does not fit"},
      {{"append", "@/t.dbf"}, "{\"QTD\": \"3\"}", 1, "expects a number"},
      {{"append", "@/t.dbf"},
       "{\"ATIVO\": \"yes\"}",
       1,
       "expects true or false"},
      // A bad second line: nothing of the first is written either.
      {{"append", "@/t.dbf"},
       "{\"NOME\": \"ok\"}\n[1]\n",
       1,
       "line 2: a record must be a JSON object"},
      {{"append", "@/t.dbf", "--format", "csv"},
       "NOME,QTD\nok,1\nno,x\n",
       1,
       "line 3: field QTD: \"x\" is not a number"},
      {{"append", "@/t.dbf", "--ndx", "@/none.ndx"}, "", 3, "none.ndx"},
      {{"count", "@/t.dbf", "--filter", "NOPE = 1"}, "", 2, "NOPE"},
      {{"update", "@/t.dbf", "--filter", "QTD = 1", "--set", "{\"QTD\": 1"},
       "",
       2,
       "--set: not JSON"},
      {{"update", "@/t.dbf", "--filter", "QTD = 1", "--set", "{\"X\": 1}"},
       "",
       2,
       "--set: unknown field"},
      {{"update", "@/t.dbf", "--set", "{\"QTD\": 1}"}, "", 2, "--filter"},
      {{"delete", "@/t.dbf", "--filter", "QTD = 1"}, "", 1, "\"deleted\":0"},
      {{"seek", "@/t.dbf", "NOPE", "x"}, "", 3, "no production index"},
      {{"alter", "@/t.dbf"}, "", 2, "--add, --drop or --rename"},
      {{"alter", "@/t.dbf", "--drop", "NOPE"}, "", 2, "no field \"NOPE\""},
      {{"alter", "@/t.dbf", "--rename", "QTD"}, "", 2, "OLD=NEW"},
      {{"sql", "@/t.dbf", "--dialect", "oracle"}, "", 2, "oracle"},
      {{"tag", "add", "@/t.dbf", "T", "NOPE"}, "", 2, "NOPE"},
      {{"tag", "add", "@/t.dbf", "T", "DATA"}, "", 2, "DTOS"},
      {{"tag", "add", "@/t.dbf", "T", "NOME", "--unique", "--distinct"},
       "",
       2,
       "excludes"},
      {{"tag", "drop", "@/t.dbf", "T"}, "", 2, "no tag \"T\""},
      {{"ndx", "create", "@/t.dbf", "@/n.idx", "NOME"}, "", 2, "FILE.ndx"},
      // A .mdx beside a FoxPro table would not be kept up to date.
      {{"tag", "add", "@/fox.dbf", "T", "NOME"},
       "",
       3,
       "FoxPro tables keep their tags in a .cdx file, which is not written "
       "here"},
  };
  // All cases share one folder, so each case sees t.dbf, fox.dbf and garbage.dbf, which are made
  // below.
  TempDir dir;
  // A file that exists but is not a table, for the "Invalid DBF file" case.
  std::ofstream(dir.File("garbage.dbf")) << "hello, world";
  // t.dbf's fields are the ones the append, update and tag cases name.
  Create(dir.File("t.dbf"),
         {"--fields", "NOME:C:5,DATA:D:8,QTD:N:3,ATIVO:L:1"});
  // fox.dbf is a level 25 table, used for the case where tag add is refused.
  Create(dir.File("fox.dbf"), {"--level", "25", "--fields", "NOME:C:5"});
  for (const TErrorCase& c : kCases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      // Only a leading "@" is replaced. For example, "@/t.dbf" becomes dir.Path() + "/t.dbf".
      if (a[0] == '@') a = dir.Path() + a.substr(1);
    }
    // The trace shows the command, its last argument and its input.
    SCOPED_TRACE(args[0] + " " + args.back() + " " + c.input);
    TProcessResult result = RunTool(args, c.input);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // Both streams are searched because some messages are printed on stdout. The delete case, for
    // instance, expects "\"deleted\":0".
    EXPECT_NE((result.err + result.out).find(c.message), std::string::npos)
        << result.err;
  }
  // Zero records shows that no refused append wrote anything, including the batch whose first line
  // was valid.
  EXPECT_EQ(TableInfo(dir.File("t.dbf"))["records"], 0);
  // Every create of n.dbf was refused, so that file must not exist.
  EXPECT_FALSE(platform::FileExists(dir.File("n.dbf")));
  // The refused tag add must not leave an index file next to fox.dbf.
  EXPECT_FALSE(platform::FileExists(dir.File("fox.mdx")));
  EXPECT_EQ(TableInfo(dir.File("fox.dbf"))["tags"], Json::array());
}

// Records as the time clock's punches: writer and sequence in NUMERO.
Json Punches(int writer, int count) {
  // Each NUMERO has the form "writer-sequence", such as "2-1999", so every record across both
  // writers is unique.
  Json records = Json::array();
  for (int i = 0; i < count; ++i) {
    records.push_back(
        {{"NUMERO", std::to_string(writer) + "-" + std::to_string(i)},
         {"DATA", "2024-03-05"},
         {"HORA", "08:00:00"},
         {"TIPO", writer == 1 ? "E" : "S"}});
  }
  return records;
}

TEST(DbftoolTest, TwoAppendersAtOnceKeepEveryRecord) {
  // 2000 records per writer, 4000 in total.
  constexpr int kEach = 2000;
  TempDir dir;
  std::string table = dir.File("mov.dbf");
  Create(table, {"--fields", "NUMERO:C:20,DATA:D:8,HORA:C:8,TIPO:C:1"});
  // Both processes are started before either one is waited on, so their appends can run at the
  // same time.
  TProcess first({ToolPath(), "append", table}, JsonLines(Punches(1, kEach)));
  TProcess second({ToolPath(), "append", table}, JsonLines(Punches(2, kEach)));
  TProcessResult a = first.Wait();
  TProcessResult b = second.Wait();
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  Json records = DumpRecords(table);
  // Dump must list every record from both writers: 2 × 2000 = 4000.
  ASSERT_EQ(records.size(), 2u * kEach);
  // The record count in the header must match the number of records dump found.
  EXPECT_EQ(TableInfo(table)["records"], 2 * kEach);
  std::set<std::string> seen;
  for (const Json& r : records) {
    std::string numero = r["NUMERO"];
    // insert returns false in .second for a NUMERO it has already seen, which flags a record
    // written twice.
    EXPECT_TRUE(seen.insert(numero).second) << numero;
    // The first character of NUMERO names the writer. TIPO must match it, which catches fields
    // mixed between the two writers' records.
    EXPECT_EQ(r["TIPO"], numero[0] == '1' ? "E" : "S") << r.dump();
    EXPECT_EQ(r["DATA"], "2024-03-05");
    EXPECT_EQ(r["HORA"], "08:00:00");
  }
  // 4000 distinct NUMERO values means no record was lost or replaced.
  EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(DbftoolTest, HelpNamesTheToolItsCommandsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool on_stdout;
    std::vector<std::string> texts;
  };
  // The last case lists no texts, so only its exit code and the absence of "executable_name" are
  // checked.
  const Case cases[] = {
      {{"--help"},
       0,
       true,
       {"Usage: dbftool", "info", "dump",   "count",      "seek",   "range",
        "keys",           "sql",  "create", "append",     "update", "delete",
        "recall",         "pack", "zap",    "alter",      "verify", "reindex",
        "repair",         "tag",  "ndx",    "Exit status"}},
      {{"tag", "add", "--help"},
       0,
       true,
       {"Usage: dbftool tag add", "--unique", "--distinct", "--descending",
        "--for", "Exit status"}},
      {{"append", "--help"}, 0, true, {"--format", "--ndx"}},
      {{"update", "--help"}, 0, true, {"--filter", "--set", "--ndx"}},
      {{"sql", "--help"}, 0, true, {"--dialect", "--table"}},
      {{"alter", "--help"}, 0, true, {"--add", "--drop", "--rename"}},
      {{"tag"}, 2, false, {"dbftool tag --help"}},
      {{"create", "--help"},
       0,
       true,
       {"Usage: dbftool create", "--level", "--fields", "--code-page",
        "--driver"}},
      {{}, 2, false, {"Usage: dbftool"}},
      {{"frob"}, 2, false, {"unknown command \"frob\""}},
      {{"dump"}, 2, false, {"TABLE is required", "dbftool dump --help"}},
      {{"create", "t.dbf", "--fields", "A:C:5", "--code-page", "850",
        "--driver", "0x57"},
       2,
       false,
       {}},
  };
  for (const Case& c : cases) {
    std::string line;
    // The args are joined with a trailing space. The line is only used for the trace.
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    TProcessResult run = RunTool(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // Help that succeeds is read from stdout. Usage errors with exit code 2 are read from stderr.
    const std::string& shown = c.on_stdout ? run.out : run.err;
    // No shown text may contain the string "executable_name".
    EXPECT_EQ(shown.find("executable_name"), std::string::npos);
    for (const std::string& text : c.texts) {
      EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
  }
}

}  // namespace
}  // namespace tools_test
