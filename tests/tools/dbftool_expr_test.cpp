// dbftool's expressions as dBase users write them: the table of cases of
// tests/support/dbase_cases.h through --filter, what a filter must refuse
// rather than guess, the messages, and tag keys kept as written.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "tests/support/dbase_cases.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

class ExprToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("t.dbf");
    Run({"create", table_, "--fields",
         std::string(testing_support::kDbaseCaseFields)});
    std::string lines;
    for (std::string_view record : testing_support::kDbaseCaseRecords) {
      (lines += record) += '\n';
    }
    Run({"append", table_}, lines);
  }
  TProcessResult Run(const std::vector<std::string>& args,
                     const std::string& input = std::string(),
                     int expected = 0) {
    TProcessResult r = RunTool(args, input);
    EXPECT_EQ(r.exit_code, expected) << r.out << r.err;
    return r;
  }
  // The record numbers dump prints for `filter` (names are unique).
  std::string Picks(const std::string& filter) {
    static const char* const kNames[] = {"ana", "bia", "caio", "Dora"};
    TProcessResult r = Run({"dump", table_, "--filter", filter});
    std::string picks;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::string name = Json::parse(line)["NOME"].get<std::string>();
      for (int i = 0; i < 4; ++i) {
        if (name != kNames[i]) continue;
        if (!picks.empty()) picks += ' ';
        picks += std::to_string(i + 1);
      }
    }
    return picks;
  }
  std::string Mdx() const { return platform::ChangeFileExt(table_, ".mdx"); }

  TempDir dir_;
  std::string table_;
};

TEST_F(ExprToolTest, FilterPicksWhatDbasePicks) {
  for (const testing_support::TDbaseCase& c : testing_support::kDbaseCases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Picks(std::string(c.expression)), c.picks);
  }
}

TEST_F(ExprToolTest, RecnoSelectsByTheRecordsNumber) {
  TProcessResult r = Run({"delete", table_, "--filter", "RECNO() < 2"});
  EXPECT_EQ(Json::parse(r.out)["deleted"], 1);
  r = Run({"count", table_, "--filter", "DELETED()"});
  EXPECT_EQ(Json::parse(r.out)["count"], 0);
  EXPECT_EQ(Json::parse(r.out)["deleted"], 1);
  EXPECT_EQ(Picks("DELETED() .AND. RECNO() = 1"), "1");
}

// A 20-digit value beyond 64 bits: every filter that reads it is refused
// with the record and the value named, and nothing is written.
TEST_F(ExprToolTest, ValuesNoTypeHoldsAreRefusedNeverReadAsZero) {
  Run({"append", table_}, R"({"NOME":"huge","QTD":5,"A":99999999999999999999})"
                          "\n");
  const std::string before = Run({"dump", table_}).out;
  for (const char* command : {"count", "update"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, table_, "--filter", "A = 0"};
    if (std::string(command) == "update") {
      args.insert(args.end(), {"--set", R"({"NOME":"zero"})"});
    }
    TProcessResult r = Run(args, "", 1);
    EXPECT_NE(r.err.find("record 5: Field \"A\" holds 99999999999999999999"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Run({"dump", table_}).out, before);
  // A tag over the field is refused too, before anything is written.
  TProcessResult r = Run({"tag", "add", table_, "TA", "A"}, "", 3);
  EXPECT_NE(r.err.find("99999999999999999999"), std::string::npos) << r.err;
  EXPECT_EQ(TableInfo(table_)["tags"].size(), 0u);
  // A literal beyond 64 bits is refused, whatever the records.
  r = Run({"count", table_, "--filter", "QTD = 99999999999999999999"}, "", 2);
  EXPECT_NE(r.err.find("'99999999999999999999' is too large"),
            std::string::npos)
      << r.err;
}

// Messages name the character and the token, quote at most 80 characters
// of the expression, and an empty filter is refused like a blank one.
TEST_F(ExprToolTest, MessagesNameThePlaceAndQuoteLittle) {
  struct Case {
    const char* filter;
    const char* says;
  } cases[] = {
      {"NOME + 1", "Argument type mismatch (at character 6: \"+\")"},
      {"QTD = 1 AND NADA = 2", "\"NADA\". (at character 13: \"NADA\")"},
      {"QTD .XOR. 1", "Unknown word '.XOR.'. (at character 5: \".XOR.\")"},
      {"QTD 1", "Missing operator between 'QTD' and '1' (at character 5"},
      {"SUBSTR(NOME)", "too few arguments (at character 1: \"SUBSTR\")"},
      {"   ", "a filter cannot be empty or blank"},
      {"", "a filter cannot be empty or blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TProcessResult r = Run({"count", table_, "--filter", c.filter}, "", 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // 60,000 terms: 120 KB, which the message once repeated whole.
  std::string chain = "1";
  for (int i = 1; i < 60000; ++i) chain += "+1";
  TProcessResult r = Run({"count", table_, "--filter", chain + "=1"}, "", 2);
  EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 400);
  EXPECT_NE(r.err.find("\"1+1+1+1"), std::string::npos);
  EXPECT_NE(r.err.find("expression too complex"), std::string::npos);
}

// A key beyond the tag header is refused before anything is written; an
// argument after "--" is never an option; a key whose length a blank
// record fixes too short is named with its length.
TEST_F(ExprToolTest, TagKeysAreCheckedBeforeTheyAreWritten) {
  std::string longest = "NOME";
  while (longest.size() < 281) longest += "+NOME";
  TProcessResult r = Run({"tag", "add", table_, "LONG", longest}, "", 2);
  EXPECT_NE(r.err.find("at most 219 characters (284 given)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(platform::FileExists(Mdx()));

  r = Run({"tag", "add", table_, "NEG", "-QTD"}, "", 2);
  EXPECT_NE(r.err.find("goes after \"--\""), std::string::npos) << r.err;
  Run({"tag", "add", table_, "NEG", "--", "-QTD"});
  EXPECT_EQ(Run({"keys", table_, "NEG"}).out.substr(0, 7), "-4444\t4");

  r = Run({"tag", "add", table_, "CURTO", "LTRIM(STR(QTD))"});
  EXPECT_NE(r.err.find("takes its length, 1, from a blank record"),
            std::string::npos)
      << r.err;
  r = Run({"tag", "add", table_, "LARGO", "STR(QTD, 5)"});
  EXPECT_EQ(r.err, "");
  // Dotted words in keys and conditions alike; a fault is placed in the
  // text as written.
  Run({"tag", "add", table_, "VIVOS", "IIF(.NOT. DELETED(), NOME, 'x')",
       "--for", ".T. .AND. QTD > 1"});
  r = Run({"tag", "add", table_, "MAU", "NOME", "--for", ".T. .AND. NADA"}, "",
          2);
  EXPECT_NE(r.err.find("(at character 11: \"NADA\")"), std::string::npos)
      << r.err;
}

// Rebuilding keeps the literals of keys and conditions as written: the
// rebuilt keys are the ones the tree held.
TEST_F(ExprToolTest, RebuildsKeepLiteralsAsWritten) {
  Run({"tag", "add", table_, "MIX", "NOME + \"x\"", "--for", "NOME <> 'caio'"});
  const Json expected = {{"name", "MIX"},
                         {"expression", "NOME + \"x\""},
                         {"for", "NOME <> 'caio'"}};
  for (std::vector<std::string> command :
       {std::vector<std::string>{"reindex", table_},
        {"repair", table_},
        {"pack", table_},
        {"alter", table_, "--add", "EXTRA:C:2"},
        {"zap", table_}}) {
    SCOPED_TRACE(command[0]);
    Run(command);
    EXPECT_EQ(TableInfo(table_)["tags"][0], expected);
    Run({"verify", table_});
  }
}

}  // namespace
}  // namespace tools_test
