// dbftool's tag and search commands: tag add/drop, ndx create and --ndx,
// seek, range and dump --tag, with Perl's XBase module reading the keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

// The NUMERO of each JSON line printed.
std::string Numbers(const std::string& out) {
  std::string numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!numbers.empty()) numbers += ' ';
    numbers += Json::parse(line)["NUMERO"].get<std::string>();
  }
  return numbers;
}

// People with a card, a name with accents, a birth date and a salary.
class FindToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("pessoas.dbf");
    Run({"create", table_, "--fields",
         "NUMERO:C:6,NOME:C:20,NASC:D:8,SALARIO:N:10:2"});
    Json people = Json::parse(R"([
      {"NUMERO": "000123", "NOME": "João", "NASC": "1980-05-01", "SALARIO": 2500},
      {"NUMERO": "000042", "NOME": "Ana", "NASC": "1975-12-31", "SALARIO": 1800.5},
      {"NUMERO": "000777", "NOME": "Joaquim", "NASC": "1990-01-15", "SALARIO": -1},
      {"NUMERO": "000124", "NOME": "Ângela", "NASC": "1980-05-01", "SALARIO": 2500},
      {"NUMERO": "000999", "NOME": "Zé", "NASC": null, "SALARIO": null,
       "_deleted": true}])");
    Run({"append", table_}, JsonLines(people));
  }
  TProcessResult Run(const std::vector<std::string>& args,
                     const std::string& input = std::string(),
                     int expected = 0) {
    TProcessResult r = RunTool(args, input);
    EXPECT_EQ(r.exit_code, expected) << r.out << r.err;
    return r;
  }
  std::string Mdx() const { return platform::ChangeFileExt(table_, ".mdx"); }

  TempDir dir_;
  std::string table_;
};

TEST_F(FindToolTest, TagAddBuildsTagsThatPerlXBaseReadsAlike) {
  Run({"tag", "add", table_, "PESSOAS01", "NUMERO"});
  Run({"tag", "add", table_, "NOME", "UPPER(NOME)", "--unique"});
  Run({"tag", "add", table_, "NASC", "DTOS(NASC)", "--descending"});
  Run({"tag", "add", table_, "SAL", "SALARIO", "--distinct"});
  EXPECT_EQ(Run({"keys", table_, "PESSOAS01"}).out,
            "000042\t2\n000123\t1\n000124\t4\n000777\t3\n000999\t5\n");
  EXPECT_EQ(Run({"keys", table_, "NASC"}).out,
            "19900115\t3\n19800501\t1\n19800501\t4\n19751231\t2\n\t5\n");
  // Distinct: one record a key, no deleted record.
  EXPECT_EQ(Run({"keys", table_, "SAL"}).out, "-1\t3\n1800.5\t2\n2500\t1\n");
  for (const char* tag : {"PESSOAS01", "NOME", "NASC"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(ReadKeysWithPerlXBase(Mdx(), tag, "cp850"),
              Run({"keys", table_, tag}).out);
  }
  TProcessResult twice = Run({"tag", "add", table_, "nome", "NOME"}, "", 1);
  EXPECT_NE(twice.err.find("already has a tag \"NOME\""), std::string::npos);
  Run({"tag", "drop", table_, "nome"});
  Json info = TableInfo(table_);
  ASSERT_EQ(info["tags"].size(), 3u);
  EXPECT_EQ(info["tags"][1]["name"], "NASC");
  EXPECT_NE(Run({"verify", table_}).out.find("\"problems\":[]"),
            std::string::npos);
  Run({"keys", table_, "NOME"}, "", 2);
}

// Replaces the 10 SALARIO bytes of the record of card `numero` in the table
// file itself, behind the indexes' back.
void PokeSalary(const std::string& table, const std::string& numero,
                const std::string& salary) {
  std::string bytes = platform::ReadWholeFile(table);
  size_t at = bytes.find(numero);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 6 + 20 + 8, 10, salary);
  std::ofstream(table, std::ios::binary) << bytes;
}

// A tag with a condition holds the records for which it is true, and
// every command that changes records, rebuilds tags or checks them keeps
// to that one rule; Perl's XBase module reads the same keys.
TEST_F(FindToolTest, TagWithAConditionHoldsOnlyItsRecordsThroughEveryCommand) {
  Run({"tag", "add", table_, "RICOS", "NUMERO", "--for", "salario > 2000"});
  Run({"tag", "add", table_, "VIVOS", "NUMERO", "--for", ".NOT. DELETED()",
       "--descending"});
  EXPECT_EQ(Run({"keys", table_, "RICOS"}).out, "000123\t1\n000124\t4\n");
  EXPECT_EQ(Run({"keys", table_, "VIVOS"}).out,
            "000777\t3\n000124\t4\n000123\t1\n000042\t2\n");
  for (const char* tag : {"RICOS", "VIVOS"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(ReadKeysWithPerlXBase(Mdx(), tag, "cp850"),
              Run({"keys", table_, tag}).out);
  }
  EXPECT_EQ(TableInfo(table_)["tags"][0]["for"], "SALARIO > 2000");

  Run({"update", table_, "--filter", "NUMERO = \"000777\"", "--set",
       R"({"SALARIO": 3000})"});
  Run({"update", table_, "--filter", "NUMERO = \"000123\"", "--set",
       R"({"SALARIO": 100})"});
  Run({"delete", table_, "--filter", "NUMERO = \"000042\""});
  Run({"recall", table_, "--filter", "NUMERO = \"000999\""});
  const std::string ricos = "000124\t4\n000777\t3\n";
  const std::string vivos = "000999\t5\n000777\t3\n000124\t4\n000123\t1\n";
  EXPECT_EQ(Run({"keys", table_, "RICOS"}).out, ricos);
  EXPECT_EQ(Run({"keys", table_, "VIVOS"}).out, vivos);
  EXPECT_NE(Run({"verify", table_}).out.find("\"problems\":[]"),
            std::string::npos);

  // Rebuilding tags, and rewriting the table, keep the conditions.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"reindex", table_},
        std::vector<std::string>{"repair", table_},
        std::vector<std::string>{"alter", table_, "--rename",
                                 "SALARIO=SALARIO2"}}) {
    SCOPED_TRACE(command[0]);
    Run(command);
    EXPECT_EQ(Run({"keys", table_, "RICOS"}).out, ricos);
    EXPECT_EQ(Run({"keys", table_, "VIVOS"}).out, vivos);
  }
  EXPECT_EQ(TableInfo(table_)["tags"][0]["for"], "SALARIO2 > 2000");
  EXPECT_EQ(TableInfo(table_)["tags"][1]["for"], ".NOT. DELETED()");

  // verify holds the tag to its condition: a record whose condition turned
  // false behind its back, and one whose condition turned true.
  PokeSalary(table_, "000124", "      1.00");
  PokeSalary(table_, "000123", "   9999.00");
  TProcessResult verify = Run({"verify", table_}, "", 3);
  EXPECT_NE(verify.out.find("record 4 (key '000124') is in the tag but its "
                            "condition is false"),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find("record 1 (key '000123') is not in the tag"),
            std::string::npos)
      << verify.out;

  // A condition this program cannot evaluate (a function another program
  // knows): the tag still lists its keys, verify says why it cannot hold it
  // to the records, and a change goes without the index, saying so. repair
  // mends it all once the condition reads again.
  std::string mdx = platform::ReadWholeFile(Mdx());
  const size_t at = mdx.find("SALARIO2 > 2000");
  ASSERT_NE(at, std::string::npos);
  mdx.replace(at, 15, "XYZ(SALARIO2)  ");
  std::ofstream(Mdx(), std::ios::binary) << mdx;
  EXPECT_EQ(Run({"keys", table_, "RICOS"}).out, ricos);
  verify = Run({"verify", table_}, "", 3);
  EXPECT_NE(verify.out.find("cannot evaluate its condition"), std::string::npos)
      << verify.out;
  TProcessResult update =
      Run({"update", table_, "--filter", "NUMERO = \"000777\"", "--set",
           R"({"SALARIO2": 1})"});
  EXPECT_NE(update.err.find("the production index is ignored"),
            std::string::npos)
      << update.err;
  std::ofstream(Mdx(), std::ios::binary)
      << mdx.replace(at, 15, "SALARIO2 > 2000");
  Run({"repair", table_});
  EXPECT_EQ(Run({"keys", table_, "RICOS"}).out, "000123\t1\n");
  EXPECT_NE(Run({"verify", table_}).out.find("\"problems\":[]"),
            std::string::npos);

  struct Refused {
    const char* condition;
    const char* message;
  };
  for (const Refused& r :
       {Refused{"NOME", "is not true or false"},
        Refused{"NADA > 1", "unknown field"}, Refused{"SALARIO2 >", "--for"}}) {
    SCOPED_TRACE(r.condition);
    TProcessResult refused =
        Run({"tag", "add", table_, "X", "NUMERO", "--for", r.condition}, "", 2);
    EXPECT_NE(refused.err.find(r.message), std::string::npos) << refused.err;
  }
  EXPECT_EQ(TableInfo(table_)["tags"].size(), 2u);
}

TEST_F(FindToolTest, SingleIndexesAreCreatedAndKeptByEveryWritingCommand) {
  const std::string ndx = dir_.File("salario.ndx");
  const std::string names = dir_.File("nomes.ndx");
  Run({"ndx", "create", table_, ndx, "SALARIO"});
  Run({"ndx", "create", table_, names, "NOME", "--unique"});
  Run({"ndx", "create", table_, ndx, "NOME"}, "", 3);
  Run({"append", table_, "--ndx", ndx, names},
      R"({"NUMERO": "000500", "NOME": "Bia", "SALARIO": 100})"
      "\n");
  Run({"update", table_, "--filter", "NUMERO = \"000777\"", "--set",
       R"({"SALARIO": 3000, "NOME": "Quim"})", "--ndx", ndx, names});
  std::string keys = Run({"keys", table_, ndx}).out;
  // The deleted record's blank salary sorts as 0 before the others.
  EXPECT_EQ(keys, "0\t5\n100\t6\n1800.5\t2\n2500\t1\n2500\t4\n3000\t3\n");
  EXPECT_EQ(ReadKeysWithPerlXBase(ndx, "", "cp850"), keys);
  EXPECT_EQ(ReadKeysWithPerlXBase(names, "", "cp850"),
            Run({"keys", table_, names}).out);
  EXPECT_EQ(Numbers(Run({"seek", table_, names, "Qu"}).out), "000777");

  // Rewrites build the named single indexes again for the new numbers.
  Run({"pack", table_, "--ndx", ndx, names});
  EXPECT_EQ(Run({"keys", table_, ndx}).out,
            "100\t5\n1800.5\t2\n2500\t1\n2500\t4\n3000\t3\n");
  Run({"alter", table_, "--rename", "SALARIO=SALARIO2", "--drop", "NOME",
       "--ndx", ndx, names});
  EXPECT_EQ(Run({"keys", table_, ndx}).out,
            "100\t5\n1800.5\t2\n2500\t1\n2500\t4\n3000\t3\n");
  EXPECT_FALSE(platform::FileExists(names));  // its field is gone
  Run({"zap", table_, "--ndx", ndx});
  EXPECT_EQ(Run({"keys", table_, ndx}).out, "");
}

TEST_F(FindToolTest, SeekRangeAndDumpTagPrintInTagOrder) {
  Run({"tag", "add", table_, "PESSOAS01", "NUMERO"});
  Run({"tag", "add", table_, "NOME", "UPPER(NOME)"});
  Run({"tag", "add", table_, "NASC", "DTOS(NASC)"});
  Run({"tag", "add", table_, "SAL", "SALARIO"});
  Run({"tag", "add", table_, "SALD", "SALARIO", "--descending"});
  struct Case {
    std::vector<std::string> args;  // after the table
    const char* numbers;            // "" when nothing is found (exit 1)
  };
  const Case kCases[] = {
      {{"seek", "PESSOAS01", "000123"}, "000123"},
      {{"seek", "PESSOAS01", "00012"}, "000123 000124"},
      {{"seek", "PESSOAS01", "0001234"}, nullptr},  // longer than the key
      {{"seek", "PESSOAS01", "0005"}, ""},
      {{"seek", "NOME", "JO"}, "000777 000123"},
      {{"seek", "NOME", "ÂN"}, "000124"},
      {{"seek", "NASC", "1980-05-01"}, "000123 000124"},
      {{"seek", "SAL", "2500"}, "000123 000124"},
      {{"seek", "SAL", "2500.001"}, ""},
      {{"seek", "SALD", "-1"}, "000777"},
      {{"seek", "SAL", "abc"}, nullptr},
      {{"range", "SAL", "0", "2500"}, "000999 000042 000123 000124"},
      {{"range", "SALD", "0", "2500"}, "000123 000124 000042 000999"},
      {{"range", "NASC", "1980-01-01", "1990-01-15"}, "000123 000124 000777"},
      {{"range", "PESSOAS01", "000100", "0007"}, "000123 000124 000777"},
      {{"range", "NOME", "B", "C"}, ""},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {c.args[0], table_};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    SCOPED_TRACE(args[0] + " " + args[2] + " " + args[3]);
    int expected = c.numbers == nullptr ? 2 : *c.numbers == '\0' ? 1 : 0;
    TProcessResult r = Run(args, "", expected);
    if (expected == 0) {
      EXPECT_EQ(Numbers(r.out), c.numbers);
    }
  }
  EXPECT_EQ(Numbers(Run({"dump", table_, "--tag", "NOME"}).out),
            "000042 000124 000777 000123 000999");
  EXPECT_EQ(
      Numbers(Run({"dump", table_, "--tag", "SALD", "--filter", "SALARIO > 0"})
                  .out),
      "000123 000124 000042");
  TProcessResult csv = Run({"seek", table_, "NOME", "ANA", "--format", "csv"});
  EXPECT_EQ(csv.out,
            "NUMERO,NOME,NASC,SALARIO\r\n000042,Ana,1975-12-31,1800.50\r\n");
  Run({"seek", table_, "NOPE", "1"}, "", 2);
}

}  // namespace
}  // namespace tools_test
