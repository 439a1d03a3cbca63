// Moving data out and in: dump/append --format csv and sql, whose output
// the sqlite3 program loads as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"
#include "tests/tools/sql_cases.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

// Runs dbftool through RunTool with `input` on stdin and checks the exit code against `expected`
// without stopping the test, printing stdout and stderr on a mismatch; callers read `out` from the
// returned result.
TProcessResult Tool(const std::vector<std::string>& args,
                    const std::string& input = std::string(),
                    int expected = 0) {
  TProcessResult r = RunTool(args, input);
  EXPECT_EQ(r.exit_code, expected) << r.out << r.err;
  return r;
}

// Each entry is name:type:length, plus decimals for VALOR; BIG holds 20 digits, more than a double
// keeps exactly.
constexpr char kFields[] =
    "NOME:C:30,DATA:D:8,VALOR:N:20:2,BIG:N:20,ATIVO:L:1,OBS:M:10";

// Text that needs quoting in CSV and SQL, accents, blanks, a deleted record
// and a number too long for a double.
Json Records() {
  // The third record has `_deleted` true, so dump and the CSV leave it out and only three rows
  // come back.
  return Json::parse(R"([
    {"NOME": "Silva, João \"Jota\"", "DATA": "2024-03-05", "VALOR": 12.5,
     "BIG": 12345678901234567890, "ATIVO": true,
     "OBS": "linha 1\r\nlinha 2, com vírgula", "_deleted": false},
    {"NOME": "O'Brien", "DATA": null, "VALOR": null, "BIG": null,
     "ATIVO": null, "OBS": null, "_deleted": false},
    {"NOME": "apagado", "DATA": "2020-01-01", "VALOR": 1, "BIG": 1,
     "ATIVO": false, "OBS": "x", "_deleted": true},
    {"NOME": "", "DATA": "1999-12-31", "VALOR": -0.5, "BIG": -7,
     "ATIVO": false, "OBS": "ção", "_deleted": false}])");
}

TEST(DbftoolExportTest, CsvGoesOutAndComesBackIn) {
  TempDir dir;
  const std::string from = dir.File("from.dbf"), to = dir.File("to.dbf");
  Tool({"create", from, "--fields", kFields});
  Tool({"create", to, "--fields", kFields});
  Tool({"append", from}, JsonLines(Records()));
  std::string csv = Tool({"dump", from, "--format", "csv"}).out;
  // CSV rows end in CRLF, a quote inside a quoted cell is doubled, nulls become empty cells, and
  // VALOR always prints its 2 decimals, so 12.5 becomes 12.50.
  EXPECT_EQ(csv,
            "NOME,DATA,VALOR,BIG,ATIVO,OBS\r\n"
            "\"Silva, João \"\"Jota\"\"\",2024-03-05,12.50,"
            "12345678901234567890,true,\"linha 1\r\nlinha 2, com vírgula\"\r\n"
            "O'Brien,,,,,\r\n"
            ",1999-12-31,-0.50,-7,false,ção\r\n");
  EXPECT_EQ(Tool({"append", to, "--format", "csv"}, csv).out,
            "{\"appended\":3}\n");
  // The expectation drops the deleted record, because the CSV round trip never carried it.
  Json expected = Json::array();
  for (const Json& r : Records()) {
    if (!r["_deleted"].get<bool>()) expected.push_back(r);
  }
  EXPECT_EQ(FirstDifference(DumpRecords(to), expected), "");
  // The exact digits went through as text.
  EXPECT_NE(Tool({"dump", to}).out.find("\"BIG\":12345678901234567890"),
            std::string::npos);
  // Columns in another order, a subset, a byte-order mark, LF line ends.
  EXPECT_EQ(Tool({"append", to, "--format", "csv"},
                 "\xEF\xBB\xBF"
                 "ATIVO,NOME\nT,\"two\nlines\"\n")
                .out,
            "{\"appended\":1}\n");
  // The last record appended has the line break inside the quoted cell kept as LF, and only ATIVO
  // and NOME set.
  EXPECT_EQ(DumpRecords(to).back()["NOME"], "two\nlines");
}

// Rows as sqlite3 gives them back for a table loaded from dbftool sql.
Json SqliteRows(const std::string& db, const std::string& table) {
  // The table name is wrapped in double quotes here, so callers must pass it with any inner quote
  // already doubled.
  TProcessResult r = RunProcess(
      {"/usr/bin/sqlite3", "-json", db, "SELECT * FROM \"" + table + "\""});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // An empty output from sqlite3 is taken as no rows instead of being parsed.
  return r.out.empty() ? Json::array() : Json::parse(r.out);
}

// The live records of `records` (dump's objects) against the rows sqlite3
// gave back: text equal, numbers equal to 15 digits, logicals 1 or 0,
// date-times with a blank for the "T".
void ExpectSameRows(const Json& rows, const Json& records) {
  // `row` advances only on live records, so sqlite3's rows must come back in the records' order.
  size_t row = 0;
  for (const Json& record : records) {
    if (record["_deleted"].get<bool>()) continue;
    ASSERT_LT(row, rows.size());
    const Json& got = rows[row++];
    SCOPED_TRACE(got.dump());
    for (const auto& [field, value] : record.items()) {
      if (field == "_deleted") continue;
      const Json& back = got[field];
      if (value.is_null()) {
        EXPECT_TRUE(back.is_null()) << field;
      } else if (value.is_boolean()) {
        EXPECT_EQ(back, value.get<bool>() ? 1 : 0) << field;
      } else if (value.is_number()) {
        double a = value.get<double>(), b = back.get<double>();
        // The tolerance is relative: for BIG, 12345678901234567890 allows a difference of about
        // 12345, while a zero value must match exactly.
        EXPECT_LE(std::fabs(a - b), std::fabs(a) * 1e-15) << field;
      } else {
        std::string text = value.get<std::string>();
        // A 19-character date-time such as "2024-03-05T10:00:00" becomes "2024-03-05 10:00:00"; a
        // 10-character date is left as it is.
        if (text.size() == 19 && text[10] == 'T') text[10] = ' ';
        EXPECT_EQ(back, text) << field;
      }
    }
  }
  // Any row sqlite3 returns beyond the live records fails here.
  EXPECT_EQ(row, rows.size());
}

TEST(DbftoolExportTest, SqlLoadsIntoSqliteAndGivesTheSameRows) {
  if (!platform::FileExists("/usr/bin/sqlite3")) {
    GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps)";
  }
  TempDir dir;
  const std::string table = dir.File("mov.dbf");
  Tool({"create", table, "--fields", kFields});
  Tool({"append", table}, JsonLines(Records()));
  const std::string db = dir.File("out.sqlite");
  // Both passes load into the same database: first under the default name, "mov" from the file
  // name, then under a name holding a quote.
  for (const char* name : {"", "we\"ird name"}) {
    std::vector<std::string> args = {"sql", table};
    if (*name != '\0') args.insert(args.end(), {"--table", name});
    std::string sql = Tool(args).out;
    TProcessResult load = RunProcess({"/usr/bin/sqlite3", db}, sql);
    ASSERT_EQ(load.exit_code, 0) << load.err << sql;
    // The odd name is passed with its quote doubled, because SqliteRows adds the surrounding
    // quotes itself.
    ExpectSameRows(SqliteRows(db, *name != '\0' ? "we\"\"ird name" : "mov"),
                   DumpRecords(table));
  }
  // The postgres dialect is checked only as text, by finding the CREATE TABLE statement and the
  // all-NULL row.
  std::string postgres = Tool({"sql", table, "--dialect", "postgres"}).out;
  EXPECT_NE(postgres.find("CREATE TABLE \"mov\" (\"NOME\" VARCHAR(30), "
                          "\"DATA\" DATE, \"VALOR\" NUMERIC(20,2), \"BIG\" "
                          "NUMERIC(20,0), \"ATIVO\" BOOLEAN, \"OBS\" TEXT);"),
            std::string::npos)
      << postgres;
  EXPECT_NE(postgres.find("VALUES ('O''Brien', NULL, NULL, NULL, NULL, "
                          "NULL);"),
            std::string::npos)
      << postgres;
}

// The other levels' types: date-times, doubles, integers, currency,
// autoincrement values, FoxPro's binary double.
TEST(DbftoolExportTest, SqlOfEveryLevelLoadsIntoSqlite) {
  if (!platform::FileExists("/usr/bin/sqlite3")) {
    GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps)";
  }
  // Each level case gets its own directory, table and database, so the cases do not share state.
  for (const TSqlLevelCase& c : kSqlLevelCases) {
    SCOPED_TRACE(c.fields);
    TempDir dir;
    const std::string table = dir.File("t.dbf");
    Tool({"create", table, "--level", std::to_string(c.level), "--fields",
          c.fields});
    Tool({"append", table}, JsonLines(Json::parse(c.records)));
    const std::string db = dir.File("out.sqlite");
    TProcessResult load =
        RunProcess({"/usr/bin/sqlite3", db}, Tool({"sql", table}).out);
    ASSERT_EQ(load.exit_code, 0) << load.err;
    ExpectSameRows(SqliteRows(db, "t"), DumpRecords(table));
  }
}

}  // namespace
}  // namespace tools_test
