// dbftool's writing commands: batches that are all-or-nothing, exact
// numbers, the production index left aside when it cannot be opened,
// verify's rules after edits, update/delete/recall/pack/zap/alter, and
// sharing with other programs (real processes).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "storage/dbf_dbffile.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"

namespace tools_test {
namespace {

using testing_support::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A punch table with a memo, MOV01 on the date and a distinct tag on the
// card number.
class ChangeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.File("mov.dbf");
    Run({"create", table_, "--fields",
         "NUMERO:C:20,DATA:D:8,TIPO:C:1,VALOR:N:10:2,OBS:M:10"});
    Run({"tag", "add", table_, "MOV01", "DTOS(DATA)"});
    Run({"tag", "add", table_, "NUM", "NUMERO", "--distinct"});
  }
  TProcessResult Run(const std::vector<std::string>& args,
                     const std::string& input = std::string(),
                     int expected = 0) {
    TProcessResult r = RunTool(args, input);
    EXPECT_EQ(r.exit_code, expected) << r.out << r.err;
    return r;
  }
  void Append(std::initializer_list<Json> records) {
    Json all = Json::array();
    for (const Json& r : records) all.push_back(r);
    Run({"append", table_}, JsonLines(all));
  }
  static Json Punch(const std::string& numero, const std::string& date,
                    const std::string& tipo, double valor) {
    return {
        {"NUMERO", numero}, {"DATA", date}, {"TIPO", tipo}, {"VALOR", valor}};
  }
  // Everything a failed batch must leave as it was.
  std::string State() {
    return Run({"dump", table_}).out + Run({"keys", table_, "MOV01"}).out +
           Run({"keys", table_, "NUM"}).out +
           ReadAll(platform::ChangeFileExt(table_, ".dbt")).substr(0, 512);
  }
  void ExpectSound() {
    TProcessResult r = Run({"verify", table_});
    EXPECT_NE(r.out.find("\"problems\":[]"), std::string::npos) << r.out;
  }

  TempDir dir_;
  std::string table_;
};

TEST_F(ChangeToolTest, AFailedBatchLeavesTableMemoAndIndexesAsTheyWere) {
  Append({{{"NUMERO", "1"}, {"DATA", "2024-03-05"}, {"OBS", "first"}},
          Punch("2", "2024-03-06", "S", 2)});
  const std::string before = State();
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* message;
  };
  const Case kCases[] = {
      // Line 3 repeats a card of line 1: lines 1 and 2 must go too.
      {{"append", table_},
       JsonLines(Json::array(
           {{{"NUMERO", "7"}, {"DATA", "2024-01-01"}, {"OBS", "memo"}},
            {{"NUMERO", "8"}, {"OBS", std::string(2000, 'x')}},
            {{"NUMERO", "7"}}})),
       "line 3: Key violation"},
      {{"append", table_, "--format", "csv"},
       "NUMERO,OBS\r\n9,a memo\r\n1,dup\r\n",
       "line 3: Key violation"},
      // Record 1 takes the card first; record 2 then clashes with it.
      {{"update", table_, "--filter", "NUMERO > \"0\"", "--set",
        R"({"NUMERO": "X", "OBS": "changed"})"},
       "",
       "record 2: Key violation"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    TProcessResult r = Run(c.args, c.input, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing of this run was kept"), std::string::npos);
    EXPECT_EQ(State(), before);
    ExpectSound();
  }
  // Recalling a record whose card another live record took since.
  Run({"delete", table_, "--filter", "NUMERO = \"2\""});
  Append({Punch("2", "2024-03-07", "E", 3)});
  const std::string deleted = State();
  TProcessResult r = Run({"recall", table_, "--filter", "1 = 1"}, "", 1);
  EXPECT_NE(r.err.find("Key violation"), std::string::npos) << r.err;
  EXPECT_EQ(State(), deleted);
}

TEST_F(ChangeToolTest, NumbersAreStoredAndPrintedExactly) {
  TempDir dir;
  std::string table = dir.File("n.dbf");
  Run({"create", table, "--fields", "BIG:N:20,MONEY:N:10:2,SMALL:N:3"});
  struct Case {
    const char* input;  // the value of BIG, MONEY or SMALL
    const char* field;
    const char* dumped;  // as dump prints it; "" when refused
  };
  const Case kCases[] = {
      {"12345678901234567890", "BIG", "12345678901234567890"},
      {"99999999999999999999", "BIG", "99999999999999999999"},
      {"-1234567890123456789", "BIG", "-1234567890123456789"},
      {"123456789012345678901", "BIG", ""},
      {"18446744073709551616", "BIG", "18446744073709551616"},
      {"0.125", "MONEY", "0.13"},
      {"-0.125", "MONEY", "-0.13"},
      {"12.5", "MONEY", "12.50"},
      {"1.5e3", "MONEY", "1500.00"},
      {"9999999.995", "MONEY", ""},
      {"-99", "SMALL", "-99"},
      {"-100", "SMALL", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string line = std::string("{\"") + c.field + "\": " + c.input + "}";
    bool refused = *c.dumped == '\0';
    TProcessResult r = Run({"append", table}, line + "\n", refused ? 1 : 0);
    if (refused) {
      EXPECT_NE(r.err.find("field " + std::string(c.field) + ": "),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("does not fit"), std::string::npos) << r.err;
      continue;
    }
    std::string out = Run({"dump", table}).out;
    std::string last = out.substr(out.rfind('{'));
    EXPECT_NE(last.find(std::string("\"") + c.field + "\":" + c.dumped + ","),
              std::string::npos)
        << last;
  }
  // Bytes that read as no number are shown as they are, never as 0.
  std::string bytes = ReadAll(table);
  size_t at = bytes.find("12345678901234567890");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, "12,3");
  std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
  std::string first = Run({"dump", table}).out;
  EXPECT_NE(first.find("{\"$hex\":\"31322c33"), std::string::npos) << first;
}

TEST_F(ChangeToolTest, ReadersAndUpdateWorkWhenTheIndexCannotBeOpened) {
  Append({Punch("1", "2024-03-05", "E", 1), Punch("2", "2024-03-06", "S", 2)});
  // The first tag table entry (offset 544) loses its header page: the
  // index layer refuses the whole file.
  std::string mdx = platform::ChangeFileExt(table_, ".mdx");
  std::string bytes = ReadAll(mdx);
  bytes.replace(544, 4, std::string(4, '\0'));
  std::ofstream(mdx, std::ios::binary | std::ios::trunc) << bytes;
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  const Case kCases[] = {
      {{"dump", table_, "--filter", "TIPO = \"S\""}, "\"NUMERO\":\"2\""},
      {{"count", table_, "--filter", "TIPO = \"S\""}, "{\"count\":1,"},
      {{"update", table_, "--filter", "TIPO = \"S\"", "--set",
        R"({"VALOR": 5})"},
       "{\"updated\":1}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    TProcessResult r = Run(c.args);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the production index is ignored"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("mov.mdx"), std::string::npos) << r.err;
  }
  // repair takes the definitions it can compile and names the other.
  TProcessResult r = Run({"repair", table_}, "", 3);
  EXPECT_NE(r.err.find("tag MOV01 could not be recovered"), std::string::npos)
      << r.err;
  EXPECT_EQ(Run({"keys", table_, "NUM"}).out, "1\t1\n2\t2\n");
}

// What the engine's own maintenance leaves in unique and distinct tags
// passes verify: keys that another record held when a record came, and
// that moved away since, leave that record out for good.
TEST_F(ChangeToolTest, VerifyAcceptsWhatMaintenanceLeavesInUniqueTags) {
  Run({"tag", "add", table_, "TIPO", "TIPO", "--unique"});
  Append({Punch("1", "2024-03-05", "E", 1), Punch("2", "2024-03-06", "E", 2),
          Punch("3", "2024-03-07", "S", 3)});
  Run({"update", table_, "--filter", "NUMERO = \"1\"", "--set",
       R"({"TIPO": "S"})"});
  // Record 2 gives "E" but the unique tag lost "E" with record 1's edit.
  EXPECT_EQ(Run({"keys", table_, "TIPO"}).out, "S\t3\n");
  ExpectSound();
  // A distinct tag built over a repeated key leaves the later record out;
  // deleting the first takes the key out and keeps the other out.
  Append({Punch("9", "2024-03-08", "E", 1)});
  Run({"tag", "add", table_, "DVAL", "VALOR", "--distinct"});
  Run({"delete", table_, "--filter", "NUMERO = \"1\""});
  ExpectSound();
  // An entry under a key its record no longer gives is still a fault.
  std::string dbf = ReadAll(table_);
  size_t at = dbf.find("20240306");
  ASSERT_NE(at, std::string::npos);
  dbf.replace(at, 8, "20240309");
  std::ofstream(table_, std::ios::binary | std::ios::trunc) << dbf;
  TProcessResult r = Run({"verify", table_}, "", 3);
  EXPECT_NE(r.out.find("record 2 is indexed under '20240306' but its key is "
                       "'20240309'"),
            std::string::npos)
      << r.out;
}

TEST_F(ChangeToolTest, UpdateDeleteRecallCountAndTheirExitCodes) {
  Append({Punch("1", "2024-03-05", "E", 1), Punch("2", "2024-03-06", "S", 2),
          Punch("3", "2024-03-07", "S", 3)});
  EXPECT_EQ(Run({"count", table_}).out, "{\"count\":3,\"deleted\":0}\n");
  EXPECT_EQ(Run({"update", table_, "--filter", "TIPO = \"S\"", "--set",
                 R"({"TIPO": "E", "OBS": "Ação"})"})
                .out,
            "{\"updated\":2}\n");
  EXPECT_EQ(Run({"update", table_, "--filter", "TIPO = \"S\"", "--set",
                 R"({"TIPO": "E"})"},
                "", 1)
                .out,
            "{\"updated\":0}\n");
  EXPECT_EQ(Run({"delete", table_, "--filter", "VALOR >= 2"}).out,
            "{\"deleted\":2}\n");
  EXPECT_EQ(Run({"count", table_, "--filter", "TIPO = \"E\""}).out,
            "{\"count\":1,\"deleted\":2}\n");
  EXPECT_EQ(Run({"recall", table_, "--filter", "NUMERO = \"3\""}).out,
            "{\"recalled\":1}\n");
  EXPECT_EQ(Run({"keys", table_, "NUM"}).out, "1\t1\n3\t3\n");
  Json records = DumpRecords(table_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2]["OBS"], "Ação");
  EXPECT_EQ(records[1]["_deleted"], true);
  ExpectSound();
}

TEST_F(ChangeToolTest, PackZapAndAlterRewriteTheTableWithItsTags) {
  Append({{{"NUMERO", "1"}, {"DATA", "2024-03-05"}, {"OBS", "um"}},
          {{"NUMERO", "2"}, {"DATA", "2024-03-04"}, {"OBS", "dois"}},
          {{"NUMERO", "3"}, {"DATA", "2024-03-03"}, {"OBS", "três"}}});
  Run({"update", table_, "--filter", "1 = 1", "--set",
       R"({"OBS": "longer memos move to the end of the memo file"})"});
  Run({"delete", table_, "--filter", "NUMERO = \"2\""});
  const size_t memo_before =
      ReadAll(platform::ChangeFileExt(table_, ".dbt")).size();
  EXPECT_EQ(Run({"pack", table_}).out,
            "{\"packed\":{\"records\":2,\"dropped_tags\":[],\"removed\":1}}\n");
  EXPECT_LT(ReadAll(platform::ChangeFileExt(table_, ".dbt")).size(),
            memo_before);
  EXPECT_EQ(Run({"keys", table_, "MOV01"}).out, "20240303\t2\n20240305\t1\n");
  const std::string mdx = platform::ChangeFileExt(table_, ".mdx");
  EXPECT_EQ(ReadKeysWithPerlXBase(mdx, "MOV01", "cp850"),
            Run({"keys", table_, "MOV01"}).out);
  ExpectSound();

  Run({"alter", table_, "--add", "EXTRA:N:5:1", "--rename", "NUMERO=CARTAO",
       "--drop", "DATA"});
  Json info = TableInfo(table_);
  EXPECT_EQ(info["tags"], Json::parse(R"([{"name": "NUM",
      "expression": "CARTAO"}])"));
  Json records = DumpRecords(table_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["CARTAO"], "3");
  EXPECT_EQ(records[1]["OBS"], "longer memos move to the end of the memo file");
  EXPECT_EQ(records[1]["EXTRA"], nullptr);
  EXPECT_FALSE(records[1].contains("DATA"));
  ExpectSound();
  // Perl's XBase reads the rewritten table and its tag as we do.
  EXPECT_EQ(FirstDifference(records, ReadWithPerlXBase(table_, "cp850")), "");
  EXPECT_EQ(ReadKeysWithPerlXBase(mdx, "NUM", "cp850"),
            Run({"keys", table_, "NUM"}).out);

  EXPECT_EQ(Run({"zap", table_}).out,
            "{\"zapped\":{\"records\":0,\"dropped_tags\":[],\"removed\":2}}\n");
  EXPECT_EQ(TableInfo(table_)["records"], 0);
  EXPECT_EQ(Run({"keys", table_, "NUM"}).out, "");
  Append({{{"CARTAO", "5"}, {"OBS", "again"}}});
  EXPECT_EQ(Run({"keys", table_, "NUM"}).out, "5\t1\n");
}

// The commands that need the table alone refuse, and change nothing,
// while another program has it open; the others work beside it.
TEST_F(ChangeToolTest, ExclusiveCommandsRefuseWhileAnotherProgramHasTheTable) {
  Append({Punch("1", "2024-03-05", "E", 1)});
  Run({"delete", table_, "--filter", "1 = 1"});
  const std::string before = State();
  {
    storage::TDbfFile other;  // this test process: another program
    other.SetFileName(table_);
    other.SetMode(storage::pfSharedOpen);
    other.OpenTable();
    for (const char* command : {"pack", "zap", "reindex", "repair"}) {
      SCOPED_TRACE(command);
      TProcessResult r = Run({command, table_, "--lock-timeout", "0.1"}, "", 3);
      EXPECT_NE(r.err.find("open in another program"), std::string::npos)
          << r.err;
    }
    TProcessResult r = Run(
        {"alter", table_, "--drop", "TIPO", "--lock-timeout", "0.1"}, "", 3);
    EXPECT_NE(r.err.find("open in another program"), std::string::npos);
    Run({"tag", "add", table_, "T2", "TIPO", "--lock-timeout", "0.1"}, "", 3);
    Run({"recall", table_, "--filter", "1 = 1"});
    Run({"delete", table_, "--filter", "1 = 1"});
    other.CloseTable();
  }
  EXPECT_EQ(State(), before);
}

// Another program keeps a lock past the limit: the command gives up after
// --lock-timeout (before or after the command's name), exits 3 naming the
// file it waited for, and leaves everything as it was.
TEST_F(ChangeToolTest, CommandsGiveUpAfterTheLockTimeout) {
  Append({Punch("1", "2024-03-05", "E", 1)});
  const std::string before = State();
  const std::string index = platform::ChangeFileExt(table_, ".mdx");
  const Json more = Json::array({Punch("2", "2024-03-06", "S", 2)});
  struct Case {
    std::string file;  // locked by this test process, another program
    int64_t offset, length;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {table_, 0xEFFFFFFE, 1, {"append", table_, "--lock-timeout", "0.2"}},
      {index, 0, 1024, {"--lock-timeout", "0.2", "append", table_}},
      {index,
       0,
       1024,
       {"update", table_, "--filter", "1 = 1", "--set", "{\"TIPO\": \"S\"}",
        "--lock-timeout", "0.2"}},
      {index,
       0,
       1024,
       {"dump", table_, "--tag", "MOV01", "--lock-timeout", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.file);
    {
      auto other = platform::TOsFile::Open(c.file, platform::faReadWrite,
                                           platform::fsDenyNone);
      ASSERT_EQ(other->Lock(c.offset, c.length), platform::lrGranted);
      TProcessResult r = Run(c.args, JsonLines(more), 3);
      EXPECT_NE(r.err.find("\"" + c.file +
                           "\" is in use by another program: "
                           "gave up after waiting"),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(State(), before);
  }
  ExpectSound();
}

// A maintenance command and the others: while one has the table to itself
// (held here as it holds it), readers and writers wait up to their
// --lock-timeout and then exit 3 saying the table is in use; a maintenance
// command waits for the programs that have the table open, and goes on
// once they close it.
TEST_F(ChangeToolTest, MaintenanceAndOtherCommandsWaitForEachOther) {
  Append({Punch("1", "2024-03-05", "E", 1)});
  const std::string before = State();
  struct Case {
    storage::TPagedFileMode held;  // how this test process holds the table
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {storage::pfExclusiveOpen,
       {"dump", table_, "--lock-timeout", "0.2"},
       "\" is in use: a maintenance command has it to itself (waited 0.2 s "
       "(--lock-timeout)); nothing was read"},
      {storage::pfExclusiveOpen,
       {"seek", table_, "MOV01", "2024-03-05", "--lock-timeout", "0.2"},
       "\" is in use: a maintenance command has it to itself"},
      {storage::pfExclusiveOpen,
       {"append", table_, "--lock-timeout", "0.2"},
       "\" is in use: a maintenance command has it to itself (waited 0.2 s "
       "(--lock-timeout)); nothing was changed"},
      {storage::pfSharedOpen,
       {"pack", table_, "--lock-timeout", "0.2"},
       "\" is open in another program (waited 0.2 s (--lock-timeout)); this "
       "command needs the table to itself and changed nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    {
      storage::TDbfFile holder;
      holder.SetFileName(table_);
      holder.SetMode(c.held);
      holder.OpenTable();
      TProcessResult r =
          Run(c.args, JsonLines({Punch("2", "2024-03-06", "S", 2)}), 3);
      EXPECT_NE(r.err.find("dbftool: " + table_ + ": \"" + table_ + c.message),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(State(), before);
  }
  // Closed while the command waits: it goes on.
  TProcess pack({ToolPath(), "pack", table_, "--lock-timeout", "20"}, "");
  {
    storage::TDbfFile holder;
    holder.SetFileName(table_);
    holder.SetMode(storage::pfSharedOpen);
    holder.OpenTable();
    platform::Sleep(300);
  }
  TProcessResult r = pack.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ExpectSound();
}

// A slot no record reached: the record after the last one is locked by
// another program (here: this test), so an append skips it, as dBase
// appenders do, and that program never writes it. The slot stays zeros;
// every command passes it over alike, and pack drops it.
TEST_F(ChangeToolTest, ASlotNoRecordReachedIsNoRecordAnywhere) {
  Append({Punch("1", "2024-03-05", "E", 1), Punch("2", "2024-03-06", "E", 2)});
  {
    auto other = platform::TOsFile::Open(table_, platform::faReadWrite,
                                         platform::fsDenyNone);
    ASSERT_EQ(other->Lock(0xEFFFFFFE - 3, 1), platform::lrGranted);
    Append({Punch("4", "2024-03-07", "S", 4)});
  }
  EXPECT_EQ(TableInfo(table_)["records"], 4);
  const Json records = DumpRecords(table_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2]["NUMERO"], "4");
  EXPECT_EQ(Json::parse(Run({"count", table_}).out)["count"], 3);
  EXPECT_EQ(Run({"keys", table_, "MOV01"}).out,
            "20240305\t1\n20240306\t2\n20240307\t4\n");
  ExpectSound();
  Run({"reindex", table_});
  ExpectSound();
  Run({"update", table_, "--filter", "1 = 1", "--set", "{\"TIPO\": \"X\"}"});
  EXPECT_EQ(DumpRecords(table_).size(), 3u);
  Run({"pack", table_});
  EXPECT_EQ(TableInfo(table_)["records"], 3);
  EXPECT_EQ(DumpRecords(table_).size(), 3u);
  ExpectSound();
}

// A running writer (another dbftool appending punch by punch) and our
// batch commands on the same table: every punch arrives once, every
// change applies, the trees stay sound.
TEST_F(ChangeToolTest, BatchesShareTheTableWithARunningWriter) {
  constexpr int kWriters = 5, kEach = 300, kPunches = kWriters * kEach;
  Append({Punch("A", "2024-01-01", "E", 1), Punch("B", "2024-01-02", "E", 2)});
  std::vector<std::unique_ptr<TProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    Json punches = Json::array();
    for (int i = 0; i < kEach; ++i) {
      punches.push_back(Punch("w" + std::to_string(w) + "-" + std::to_string(i),
                              "2024-02-01", "S", i));
    }
    writers.push_back(std::make_unique<TProcess>(
        std::vector<std::string>{ToolPath(), "append", table_},
        JsonLines(punches)));
  }
  for (int round = 0; round < 10; ++round) {
    Run({"update", table_, "--filter", "NUMERO = \"A\"", "--set",
         Json{{"VALOR", round}}.dump()});
    Run({"count", table_, "--filter", "TIPO = \"S\""});
    Run({"delete", table_, "--filter", "NUMERO = \"B\""});
    Run({"recall", table_, "--filter", "NUMERO = \"B\""});
    Run({"dump", table_, "--tag", "MOV01"});
  }
  for (auto& writer : writers) {
    TProcessResult w = writer->Wait();
    ASSERT_EQ(w.exit_code, 0) << w.err;
  }
  Json records = DumpRecords(table_);
  ASSERT_EQ(records.size(), 2u + kPunches);
  EXPECT_EQ(records[0]["VALOR"], 9);
  EXPECT_EQ(records[1]["_deleted"], false);
  std::set<std::string> seen;
  for (const Json& r : records) seen.insert(r["NUMERO"].get<std::string>());
  EXPECT_EQ(seen.size(), 2u + kPunches);
  ExpectSound();
}

}  // namespace
}  // namespace tools_test
