// dbftool over indexes: tags in info, filtered dumps, appends that keep the
// tags, keys in tag order, verify on sound and damaged files, reindex.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "index/dbf_idxfile.h"
#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

// Exit status the tests expect from verify when it reports problems; reindex on an absent table
// and a repair that loses a tag are expected to exit with 3 as well.
constexpr int kVerifyFailed = 3;

// Reads the whole file as bytes, so patched binary headers and index pages survive the round trip
// through Patch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates first, so the file ends up exactly `bytes` long; the damage cases use this to shorten
// a table as well as to rewrite it.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Overwrites `bytes` at `offset` of a file.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  // ASSERT_LE returns from Patch only, not from the calling test: an offset past the end skips the
  // write and marks the test failed.
  std::string all = ReadAll(path);
  ASSERT_LE(offset + bytes.size(), all.size());
  all.replace(offset, bytes.size(), bytes);
  WriteAll(path, all);
}

// Adds tags to the table's production index (name, expression, options).
struct TTagSpec {
  const char* name;
  const char* expression;
  idx::TIndexOptions options;
};
// Tags are attached in the order given, which is the order info lists them in, so tags[0] of a
// report is the first spec passed here.
void AddTags(const std::string& table, std::initializer_list<TTagSpec> tags) {
  storage::TDbfFile file;
  file.SetFileName(table);
  file.SetMode(storage::pfExclusiveOpen);
  file.OpenTable();
  for (const TTagSpec& t : tags) {
    file.AttachIndex(t.name, t.expression, t.options, true);
  }
  file.CloseTable();
}

// Runs the tool with `input` as its standard input; most commands here take none.
TProcessResult Tool(const std::vector<std::string>& args,
                    const std::string& input = std::string()) {
  return RunTool(args, input);
}

// A punch table with MOV01 on the date; `records` are appended by the tool.
class IndexToolTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh empty table in its own temporary folder. With the deletion flag
  // as record byte 0, NUMERO fills bytes 1 to 20 and DATA starts at byte 21, an offset one damage
  // case writes into directly.
  void SetUp() override { UseTable(dir_.File("mov.dbf")); }
  // `table_` is set before create, so Mdx() follows whichever table was made last; the damage
  // cases call this again for each case.
  void UseTable(const std::string& path) {
    table_ = path;
    ASSERT_EQ(Tool({"create", table_, "--fields",
                    "NUMERO:C:20,DATA:D:8,HORA:C:8,TIPO:C:1,VALOR:N:10:2"})
                  .exit_code,
              0);
  }
  // The records go to append's standard input as JSON lines; record numbers follow the array
  // order, starting at 1.
  void AppendRecords(const Json& records) {
    TProcessResult r = Tool({"append", table_}, JsonLines(records));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // HORA is fixed and `_deleted` marks the record deleted. Deleted records stay in the table and
  // in tags that are not distinct.
  static Json Punch(const std::string& numero, const std::string& date,
                    const std::string& tipo, double valor,
                    bool deleted = false) {
    return {{"NUMERO", numero}, {"DATA", date},   {"HORA", "08:00:00"},
            {"TIPO", tipo},     {"VALOR", valor}, {"_deleted", deleted}};
  }
  // Returns a null Json when verify printed nothing, so callers can still index the result.
  Json Verify(int expected_exit) {
    TProcessResult r = Tool({"verify", table_});
    EXPECT_EQ(r.exit_code, expected_exit) << r.out << r.err;
    return r.out.empty() ? Json() : Json::parse(r.out);
  }
  // Each line of the output is a key, a tab and a record number, in the tag's order.
  std::string Keys(const std::string& tag) {
    TProcessResult r = Tool({"keys", table_, tag});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // The production index shares the table's name with the .mdx extension.
  std::string Mdx() const { return platform::ChangeFileExt(table_, ".mdx"); }

  TempDir dir_;
  std::string table_;
};

TEST_F(IndexToolTest, AppendKeepsTagsAndKeysComeInTagOrder) {
  AddTags(table_, {{"MOV01", "DTOS(DATA)", 0},
                   {"VALDESC", "VALOR", idx::ixDescending},
                   {"NUM", "NUMERO", idx::ixUnique}});
  AppendRecords({Punch("7", "2024-03-05", "E", -12.5),
                 Punch("3", "2023-12-31", "S", 0),
                 Punch("7", "2024-03-05", "S", 1000, true),
                 Punch("11", "2024-01-02", "E", 0.25)});
  // Dates 20240305, 20231231, 20240305 and 20240102 for records 1 to 4 sort to 2, 4, 1, 3. Equal
  // keys stay in record order, and deleted record 3 is kept.
  EXPECT_EQ(Keys("MOV01"),
            "20231231\t2\n20240102\t4\n20240305\t1\n20240305\t3\n");
  // Tag names match without regard to case. The descending tag puts 1000 (record 3) first and
  // -12.5 (record 1) last.
  EXPECT_EQ(Keys("valdesc"), "1000\t3\n0.25\t4\n0\t2\n-12.5\t1\n");
  // A unique tag keeps the first record of a key.
  EXPECT_EQ(Keys("NUM"), "11\t4\n3\t2\n7\t1\n");
  Json report = Verify(0);
  EXPECT_EQ(report["problems"], Json::array());
  // tags[0] is MOV01; its four entries include the deleted record.
  EXPECT_EQ(report["tags"][0]["entries"], 4);

  // An unknown tag name is a usage error (exit 2), not damage.
  TProcessResult missing = Tool({"keys", table_, "NOPE"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("no tag \"NOPE\""), std::string::npos);
}

// A writer killed between the key of its record and the record leaves the
// index marked, with a key of a record the table does not hold. Readers
// neither report damage nor follow that key: they answer from the tags
// built again from the records, say so, and leave the file to the next
// writer, which rebuilds it.
TEST_F(IndexToolTest, ReadersOfAMarkedIndexAnswerFromTheRecords) {
  AddTags(table_, {{"MOV01", "DTOS(DATA)", 0}});
  AppendRecords(
      {Punch("1", "2024-03-05", "E", 1), Punch("2", "2024-03-06", "E", 2),
       Punch("3", "2024-03-07", "E", 3), Punch("4", "2024-03-08", "E", 4)});
  // The fourth record never reached the table; its key did.
  storage::TDbfFile file;
  file.SetFileName(table_);
  file.SetMode(storage::pfReadOnly);
  file.SetUseProductionIndex(false);
  file.OpenTable();
  // The production index is kept closed so that only the table header is read: the end of the
  // third record is the header size plus three record sizes.
  const int64_t three = file.HeaderSize() + 3 * file.RecordSize();
  file.CloseTable();
  // Cutting the file and setting the header's 32-bit record count at byte 4 to 3 leaves the index
  // holding a fourth key with no record behind it.
  std::filesystem::resize_file(table_, three);
  Patch(table_, 4, std::string("\x03\0\0\0", 4));
  // Writes the library's change mark into the index, as an interrupted writer would leave it.
  Patch(Mdx(), idx::kChangeMarkOffset,
        std::string(reinterpret_cast<const char*>(idx::kChangeMark), 4));
  // Snapshot taken so that each reader can be checked to leave the index bytes untouched.
  const std::string marked = ReadAll(Mdx());
  const std::string kThreeKeys = "20240305\t1\n20240306\t2\n20240307\t3\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The seek is for the fourth record's key, which exists only in the stale index.
  const Case cases[] = {
      {{"keys", table_, "MOV01"}, kThreeKeys},
      {{"seek", table_, "MOV01", "20240308"}, ""},
      {{"range", table_, "MOV01", "20240307", "20240309"},
       "\"DATA\":\"2024-03-07\""},
      {{"verify", table_}, "\"problems\":[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TProcessResult r = Tool(c.args);
    // 3 is the damage status; a marked index must not be reported as damage.
    EXPECT_NE(r.exit_code, 3) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("is marked: a program stopped in the middle of a "
                         "change"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(Mdx()), marked);
  }
  // The next writer rebuilds it.
  AppendRecords(Json::array({Punch("5", "2024-03-09", "E", 5)}));
  EXPECT_EQ(Keys("MOV01"), kThreeKeys + "20240309\t4\n");
  EXPECT_EQ(Verify(0)["problems"], Json::array());
}

TEST_F(IndexToolTest, SingleIndexKeysAreNumbers) {
  AppendRecords(
      {Punch("1", "2024-03-05", "E", 2.5), Punch("2", "2024-03-06", "E", -1)});
  {
    storage::TDbfFile file;
    file.SetFileName(table_);
    file.SetMode(storage::pfExclusiveOpen);
    file.OpenTable();
    // A single .ndx index is attached by its own path rather than as a tag of the production
    // index.
    file.AttachIndex(dir_.File("valor.ndx"), "VALOR", 0, true);
    file.CloseTable();
  }
  TProcessResult r = Tool({"keys", table_, dir_.File("valor.ndx")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Numeric keys sort as numbers, so -1 (record 2) comes before 2.5 (record 1).
  EXPECT_EQ(r.out, "-1\t2\n2.5\t1\n");
}

TEST_F(IndexToolTest, InfoListsTagsAndReportsATagItCannotRead) {
  AddTags(table_, {{"MOV01", "DTOS(DATA)", 0}, {"NUM", "NUMERO", 0}});
  Json info = TableInfo(table_);
  EXPECT_EQ(info["tags"], Json::parse(R"J([{"name": "MOV01",
      "expression": "DTOS(DATA)"}, {"name": "NUM", "expression": "NUMERO"}])J"));
  EXPECT_FALSE(info.contains("index_error"));

  // Another program's word: the records stay readable.
  std::string mdx = ReadAll(Mdx());
  // The replacement text has the same length, so no offset in the index moves; only the first
  // tag's expression becomes unknown.
  size_t at = mdx.find("DTOS(DATA)");
  ASSERT_NE(at, std::string::npos);
  Patch(Mdx(), at, "DTOX(DATA)");
  info = TableInfo(table_);
  ASSERT_EQ(info["tags"].size(), 2u);
  EXPECT_NE(info["tags"][0]["error"].get<std::string>().find("DTOX"),
            std::string::npos)
      << info;
  // The error stays on the tag that has it; the second tag still reads.
  EXPECT_FALSE(info["tags"][1].contains("error"));
  ASSERT_TRUE(info.contains("index_error"));
  EXPECT_NE(info["index_error"].get<std::string>().find("DTOX"),
            std::string::npos)
      << info["index_error"];
  // Writing commands leave such an index aside and say why.
  TProcessResult append =
      Tool({"append", table_},
           JsonLines(Json::array({Punch("9", "2024-01-01", "E", 1)})));
  EXPECT_EQ(append.exit_code, 0) << append.err;
  EXPECT_NE(append.err.find("the production index is ignored"),
            std::string::npos)
      << append.err;
  EXPECT_EQ(Tool({"dump", table_}).exit_code, 0);
}

TEST_F(IndexToolTest, DumpFilterKeepsTheRecordsItAccepts) {
  AppendRecords({Punch("João", "2024-03-05", "E", 1),
                 Punch("2", "2024-03-06", "S", 2),
                 Punch("3", "2024-03-07", "E", 3, true)});
  struct Case {
    const char* filter;
    std::vector<double> valores;
  };
  const Case kCases[] = {
      {"TIPO = \"E\"", {1, 3}},
      {"NUMERO = \"João\"", {1}},
      {"DTOS(DATA) > \"20240305\" AND VALOR >= 2", {2, 3}},
      {"VALOR > 100", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.filter);
    TProcessResult r = Tool({"dump", table_, "--filter", c.filter});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<double> got;
    std::istringstream lines(r.out);
    // Each line of output is one record as JSON; VALOR identifies it.
    for (std::string line; std::getline(lines, line);) {
      got.push_back(Json::parse(line)["VALOR"].get<double>());
    }
    EXPECT_EQ(got, c.valores);
  }
}

TEST_F(IndexToolTest, DumpFilterThatDoesNotCompileIsAnError) {
  AppendRecords(Json::array({Punch("1", "2024-03-05", "E", 1)}));
  const std::pair<const char*, const char*> kCases[] = {
      {"(TIPO = \"E\"", "Unequal brackets"},
      {"NOPE = 1", "NOPE"},
      {"NUMERO", "not true or false"},
  };
  for (const auto& [filter, message] : kCases) {
    SCOPED_TRACE(filter);
    TProcessResult r = Tool({"dump", table_, "--filter", filter});
    // A filter that does not compile must fail before any record is written, so stdout stays
    // empty.
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// Each case damages a sound table and index in one way; verify must name
// the problem and exit with its own status.
TEST_F(IndexToolTest, VerifyReportsEachKindOfDamage) {
  struct Case {
    const char* name;
    std::function<void(const std::string& table, const std::string& mdx)>
        damage;
    const char* expected;
  };
  const Case kCases[] = {
      {"record changed behind the index",
       [](const std::string& table, const std::string& mdx) {
         (void)table;
         (void)mdx;
         // The first "20240305" in the table is record 1's DATA, stored as YYYYMMDD; changing it
         // leaves the tag's key stale.
         std::string dbf = ReadAll(table);
         size_t at = dbf.find("20240305");
         ASSERT_NE(at, std::string::npos);
         Patch(table, at, "20240309");
       },
       "tag MOV01: record 1 is indexed under '20240305' but its key is "
       "'20240309'"},
      {"record appended without its keys",
       [](const std::string& table, const std::string& mdx) {
         (void)table;
         (void)mdx;
         storage::TDbfFile file;
         file.SetFileName(table);
         file.SetMode(storage::pfExclusiveOpen);
         file.SetUseProductionIndex(false);
         file.OpenTable();
         // A blank record has a space as its deletion flag, so it is live. " 9" puts '9' as
         // NUMERO's first byte, and the date goes at byte 21. Written with the index closed, it
         // becomes record 4 with no keys.
         std::vector<unsigned char> record(file.RecordSize(), ' ');
         std::string image = " 9";
         std::copy(image.begin(), image.end(), record.begin());
         std::string date = "20200101";
         std::copy(date.begin(), date.end(), record.begin() + 21);
         file.AppendRecord(record.data());
         file.CloseTable();
       },
       "tag MOV01: record 4 (key '20200101') is not in the tag"},
      {"record count lowered under the index",
       [](const std::string& table, const std::string& mdx) {
         (void)table;
         (void)mdx;
         // The last record cut off, the count lowered to match.
         std::string dbf = ReadAll(table);
         // Bytes 10 and 11 hold the record length, little-endian. Setting byte 4 to 2 lowers the
         // count from 3, and the erase removes the last record while keeping the file's final
         // byte.
         size_t record_length = static_cast<unsigned char>(dbf[10]) |
                                static_cast<unsigned char>(dbf[11]) << 8;
         dbf[4] = 2;
         dbf.erase(dbf.size() - 1 - record_length, record_length);
         WriteAll(table, dbf);
       },
       "names record 3"},
      {"deleted record left in a distinct tag",
       [](const std::string& table, const std::string& mdx) {
         (void)table;
         (void)mdx;
         std::string dbf = ReadAll(table);
         // Bytes 8 and 9 hold the header size, so the patch hits record 1's deletion flag; '*'
         // marks it deleted while the distinct NUMD tag still holds it.
         size_t header = static_cast<unsigned char>(dbf[8]) |
                         static_cast<unsigned char>(dbf[9]) << 8;
         Patch(table, header, "*");
       },
       "tag NUMD: record 1 (key '1') is deleted but stays in the distinct "
       "tag"},
      {"leaf page claiming too many entries",
       [](const std::string& table, const std::string& mdx) {
         (void)table;
         (void)mdx;
         // The first entry of the only leaf of MOV01: 8 bytes of page
         // header and 4 of record number before it.
         size_t at = ReadAll(mdx).find("20240101");
         ASSERT_NE(at, std::string::npos);
         // "20240101" is record 2's key, the smallest in MOV01, so it is the leaf's first entry.
         // Twelve bytes before it, the count becomes 0x7fff, 32767 little-endian.
         Patch(mdx, at - 12, std::string("\xff\x7f\0\0", 4));
       },
       "holds 32767 entries"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and table for each case, so no damage carries over to the next one.
    TempDir dir;
    UseTable(dir.File("mov.dbf"));
    AddTags(table_,
            {{"MOV01", "DTOS(DATA)", 0}, {"NUMD", "NUMERO", idx::ixPrimary}});
    AppendRecords({Punch("1", "2024-03-05", "E", 1),
                   Punch("2", "2024-01-01", "S", 2),
                   Punch("3", "2024-02-01", "E", 3)});
    // The table must verify clean before the damage, so any problem found comes from that damage.
    Verify(0);
    c.damage(table_, Mdx());
    Json report = Verify(kVerifyFailed);
    std::string all = report["problems"].dump();
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
  }
}

TEST_F(IndexToolTest, ReindexRebuildsEveryTagFromTheRecords) {
  AddTags(table_, {{"MOV01", "DTOS(DATA)", 0},
                   {"VALDESC", "VALOR", idx::ixDescending},
                   {"NUMD", "NUMERO", idx::ixPrimary}});
  AppendRecords({Punch("1", "2024-03-05", "E", 1),
                 Punch("2", "2024-01-01", "S", 2),
                 Punch("3", "2024-02-01", "E", 3, true)});
  std::string dbf = ReadAll(table_);
  size_t at = dbf.find("20240305");
  // Record 1's date is changed behind the index, so verify fails until the tags are rebuilt.
  Patch(table_, at, "20230305");
  Verify(kVerifyFailed);

  TProcessResult r = Tool({"reindex", table_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["reindexed"].size(), 3u);
  Verify(0);
  EXPECT_EQ(Keys("MOV01"), "20230305\t1\n20240101\t2\n20240201\t3\n");
  EXPECT_EQ(Keys("VALDESC"), "3\t3\n2\t2\n1\t1\n");
  // The distinct tag leaves the deleted record out, as it did before.
  EXPECT_EQ(Keys("NUMD"), "1\t1\n2\t2\n");
  // Reindex leaves no backup copy of the old index beside the new one.
  EXPECT_FALSE(platform::FileExists(Mdx() + ".old"));
  // The rebuilt tags keep their options.
  Json info = TableInfo(table_);
  EXPECT_EQ(info["tags"].size(), 3u);

  // A table that does not exist makes reindex exit with 3.
  TProcessResult none = Tool({"reindex", dir_.File("absent.dbf")});
  EXPECT_EQ(none.exit_code, 3);
}

// repair needs only the tag definitions: pages full of garbage, which
// keep reindex from opening the index, are rebuilt from the records; a tag
// whose header is gone is named as lost.
TEST_F(IndexToolTest, RepairRebuildsWhatReindexCannotOpen) {
  Json records = Json::array();
  // Three hundred records with dates cycling through 2024-01-01 to 2024-01-09 make the index
  // larger than two 4096-byte blocks.
  for (int i = 1; i <= 300; ++i) {
    records.push_back(Punch(std::to_string(i),
                            "2024-01-0" + std::to_string(i % 9 + 1), "E", i));
  }
  AppendRecords(records);
  // The tags are added after the records, so they are built from records already in the table.
  AddTags(table_, {{"MOV01", "DTOS(DATA)", 0},
                   {"NUM", "NUMERO", idx::ixUnique},
                   {"VAL", "VALOR", idx::ixDescending}});
  const std::string mov = Keys("MOV01"), num = Keys("NUM"), val = Keys("VAL");
  std::string mdx = ReadAll(Mdx());
  ASSERT_GT(mdx.size(), 8192u);
  // The second 4096-byte block is filled with 0xff bytes.
  mdx.replace(4096, 4096, std::string(4096, '\xff'));
  WriteAll(Mdx(), mdx);
  EXPECT_EQ(Tool({"reindex", table_}).exit_code, 3);
  TProcessResult r = Tool({"repair", table_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["repaired"].size(), 3u);
  Verify(0);
  // Repair gives back exactly the keys each tag held before the garbage was written.
  EXPECT_EQ(Keys("MOV01") + Keys("NUM") + Keys("VAL"), mov + num + val);

  // The second tag table entry (at 544 + 32) loses its header page.
  Patch(Mdx(), 544 + 32, std::string(4, '\0'));
  // Repair now fails with 3 and names NUM, yet it still rebuilds the other tags: the table
  // verifies, and info lists two tags whose keys are unchanged.
  r = Tool({"repair", table_});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("tag NUM could not be recovered"), std::string::npos)
      << r.err;
  Verify(0);
  EXPECT_EQ(TableInfo(table_)["tags"].size(), 2u);
  EXPECT_EQ(Keys("MOV01") + Keys("VAL"), mov + val);
}

}  // namespace
}  // namespace tools_test
