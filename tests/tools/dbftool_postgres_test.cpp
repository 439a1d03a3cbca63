// The PostgreSQL road: dbftool sql --dialect postgres loaded with psql as it
// is, into a throw-away server of the test's own, and read back.
//
// The server lives in a temporary folder: initdb makes its cluster there,
// and it listens on a Unix socket in that folder only (no TCP port). The
// server refuses to run as root, so a root test runs initdb and the server
// as the unprivileged user kNobody. It stops with the test: the fixture
// shuts it down when the suite ends, whatever the outcome, and should the
// test process die first, the kernel sends the server the fast-shutdown
// signal (the parent-death signal).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/tools/peers.h"
#include "tests/tools/process.h"
#include "tests/tools/sql_cases.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The user a root test runs the server as.
constexpr uid_t kNobody = 65534;

// The folder holding `program` among PostgreSQL's: the PATH, else the
// newest of Debian's version folders. "" when it is not installed.
std::string FindPostgresProgram(const std::string& program) {
  if (const char* path = std::getenv("PATH")) {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (!folder.empty() &&
          ::access((folder + "/" + program).c_str(), X_OK) == 0) {
        return folder + "/" + program;
      }
    }
  }
  std::string best;
  int best_version = -1;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string name = entry.path().filename().string();
    const int version = std::atoi(name.c_str());
    const std::string candidate = entry.path().string() + "/bin/" + program;
    if (version > best_version && ::access(candidate.c_str(), X_OK) == 0) {
      best = candidate;
      best_version = version;
    }
  }
  return best;
}

// Starts `argv` with standard input from /dev/null and both outputs
// appended to `log`; as kNobody when the test runs as root. With
// `death_signal`, the program gets it when the test process dies.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
            int death_signal = 0) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(out, 2) < 0) {
    ::_exit(126);
  }
  if (::geteuid() == 0) {
    const gid_t group = kNobody;
    if (::setgroups(1, &group) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0) {
      ::_exit(125);
    }
  }
  // Set after the change of user, which clears it; a parent already gone
  // would never send it.
  if (death_signal != 0 &&
      (::prctl(PR_SET_PDEATHSIG, death_signal) != 0 || ::getppid() != parent)) {
    ::_exit(124);
  }
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The exit code of `pid`, or -1 when it did not end within `timeout` (it is
// left running then), -2 when a signal ended it.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// One throw-away PostgreSQL server. Start() answers "" when it runs, or
// why it does not (Skipped() tells a missing installation apart).
class TPostgres {
 public:
  ~TPostgres() { Stop(); }

  std::string Start() {
    for (const char* program : {"initdb", "postgres", "psql"}) {
      std::string found = FindPostgresProgram(program);
      if (found.empty()) {
        skipped_ = true;
        return std::string("PostgreSQL's ") + program +
               " is not installed (scripts/install-deps installs postgresql)";
      }
      programs_[program] = found;
    }
    if (::geteuid() == 0 &&
        ::chown(dir_.Path().c_str(), kNobody, kNobody) != 0) {
      return "cannot hand " + dir_.Path() + " to user 65534";
    }
    const std::string log = dir_.File("server.log");
    const pid_t initdb =
        Spawn({programs_["initdb"], "-D", dir_.File("data"), "-U", "postgres",
               "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
              log);
    if (WaitFor(initdb, std::chrono::seconds(120)) != 0) {
      ::kill(initdb, SIGKILL);
      ::waitpid(initdb, nullptr, 0);
      return "initdb failed:\n" + platform::ReadWholeFile(log);
    }
    server_ = Spawn(
        {programs_["postgres"], "-D", dir_.File("data"), "-k", dir_.Path(),
         "-c", "listen_addresses=", "-c", "fsync=off", "-p", "5432"},
        log, SIGINT);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Psql({"-c", "SELECT 1"}).exit_code == 0) return "";
      if (WaitFor(server_, std::chrono::milliseconds(0)) != -1) {
        server_ = -1;
        return "the server stopped:\n" + platform::ReadWholeFile(log);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "the server did not answer within 60 s:\n" +
           platform::ReadWholeFile(log);
  }

  bool Skipped() const { return skipped_; }

  // A fast shutdown; a server that does not end is killed.
  void Stop() {
    if (server_ <= 0) return;
    ::kill(server_, SIGINT);
    if (WaitFor(server_, std::chrono::seconds(30)) == -1) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }

  // psql on the server's database, stopping at the first error, with
  // `input` on its standard input.
  TProcessResult Psql(const std::vector<std::string>& args,
                      const std::string& input = std::string()) {
    std::vector<std::string> argv = {
        programs_["psql"],
        "-X",
        "-q",
        "-v",
        "ON_ERROR_STOP=1",
        "host=" + dir_.Path() +
            " port=5432 user=postgres dbname=postgres client_encoding=UTF8"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, input);
  }

  // The answer of `query` as text: one line a row, "|" between columns.
  std::string Query(const std::string& query) {
    TProcessResult r = Psql({"-A", "-t", "-c", query});
    EXPECT_EQ(r.exit_code, 0) << query << '\n' << r.err;
    return r.out;
  }

 private:
  TempDir dir_;
  std::map<std::string, std::string> programs_;
  pid_t server_ = -1;
  bool skipped_ = false;
};

class DbftoolPostgresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TPostgres;
    start_error_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_->Skipped()) GTEST_SKIP() << start_error_;
    ASSERT_EQ(start_error_, "");
  }

  // Makes `table` at `level` with `fields` and the JSON lines `lines`, and
  // loads its sql output into PostgreSQL.
  void Load(const std::string& table, int level, const std::string& fields,
            const std::string& lines) {
    ASSERT_EQ(RunTool({"create", table, "--level", std::to_string(level),
                       "--fields", fields})
                  .exit_code,
              0);
    TProcessResult append = RunTool({"append", table}, lines);
    ASSERT_EQ(append.exit_code, 0) << append.err;
    TProcessResult sql = RunTool({"sql", table, "--dialect", "postgres"});
    ASSERT_EQ(sql.exit_code, 0) << sql.err;
    TProcessResult load = server_->Psql({}, sql.out);
    ASSERT_EQ(load.exit_code, 0) << load.err << sql.out;
  }

  // The rows of `name` in the order they went in, as JSON objects.
  static Json Rows(const std::string& name) {
    Json rows = Json::array();
    std::istringstream lines(server_->Query("SELECT row_to_json(t) FROM \"" +
                                            name + "\" t ORDER BY ctid"));
    for (std::string line; std::getline(lines, line);) {
      rows.push_back(Json::parse(line));
    }
    return rows;
  }

  static TPostgres* server_;
  static std::string start_error_;
  TempDir dir_;
};

TPostgres* DbftoolPostgresTest::server_ = nullptr;
std::string DbftoolPostgresTest::start_error_;

// dump's live records against PostgreSQL's rows: every value the same,
// nulls as nulls; an integer the same integer (one too large for a double
// stays one), another number the same double.
void ExpectSameRows(const Json& rows, const Json& records) {
  size_t row = 0;
  for (const Json& record : records) {
    if (record["_deleted"].get<bool>()) continue;
    ASSERT_LT(row, rows.size());
    const Json& got = rows[row++];
    SCOPED_TRACE(got.dump());
    for (const auto& [field, value] : record.items()) {
      if (field == "_deleted") continue;
      ASSERT_TRUE(got.contains(field)) << field;
      const Json& back = got[field];
      if (value.is_number_float() || back.is_number_float()) {
        ASSERT_TRUE(back.is_number()) << field;
        EXPECT_EQ(back.get<double>(), value.get<double>()) << field;
      } else {
        EXPECT_EQ(back.dump(), value.dump()) << field;
      }
    }
  }
  EXPECT_EQ(row, rows.size());
}

// Text that needs quoting, a memo whose line would be a psql command, a
// deleted record, and numbers beyond a double's digits.
TEST_F(DbftoolPostgresTest, SqlLoadsWithPsqlAndGivesTheSameRows) {
  const std::string table = dir_.File("mov.dbf");
  Load(
      table, 4, "NOME:C:30,DATA:D:8,VALOR:N:20:2,BIG:N:20,ATIVO:L:1,OBS:M:10",
      // JSON lines as typed: the digits reach dbftool as they are.
      R"({"NOME": "Silva, João \"Jota\"", "DATA": "2024-03-05", "VALOR": 12.5, "BIG": 12345678901234567890, "ATIVO": true, "OBS": "linha 1\r\nlinha 2; com vírgula"}
{"NOME": "O'Brien", "DATA": null, "VALOR": null, "BIG": null, "ATIVO": null, "OBS": null}
{"NOME": "apagado", "DATA": "2020-01-01", "VALOR": 1, "BIG": 1, "ATIVO": false, "OBS": "x", "_deleted": true}
{"NOME": "C:\\dir :nome", "DATA": "1999-12-31", "VALOR": -1234567890123456.89, "BIG": -7, "ATIVO": false, "OBS": "x\n\\q\n';DROP TABLE mov;--"}
)");
  EXPECT_EQ(
      server_->Query("SELECT column_name, data_type, "
                     "character_maximum_length, numeric_precision, "
                     "numeric_scale FROM information_schema.columns "
                     "WHERE table_name = 'mov' ORDER BY ordinal_position"),
      "NOME|character varying|30||\n"
      "DATA|date|||\n"
      "VALOR|numeric||20|2\n"
      "BIG|numeric||20|0\n"
      "ATIVO|boolean|||\n"
      "OBS|text|||\n");
  // The exact digits, as PostgreSQL writes its numerics.
  EXPECT_EQ(server_->Query("SELECT concat_ws(';', \"VALOR\", \"BIG\") FROM "
                           "mov ORDER BY ctid"),
            "12.50;12345678901234567890\n"
            "\n"
            "-1234567890123456.89;-7\n");
  ExpectSameRows(Rows("mov"), DumpRecords(table));
  // A name that needs quoting.
  TProcessResult sql = RunTool(
      {"sql", table, "--dialect", "postgres", "--table", "we\"ird name"});
  ASSERT_EQ(server_->Psql({}, sql.out).exit_code, 0) << sql.out;
  EXPECT_EQ(server_->Query("SELECT count(*) FROM \"we\"\"ird name\""), "3\n");
}

// The other levels' types: date-times, doubles, integers, currency,
// autoincrement values.
TEST_F(DbftoolPostgresTest, SqlOfEveryLevelLoadsWithPsql) {
  for (const TSqlLevelCase& c : kSqlLevelCases) {
    SCOPED_TRACE(c.fields);
    const std::string name = "t" + std::to_string(c.level);
    const std::string table = dir_.File(name + ".dbf");
    Load(table, c.level, c.fields, JsonLines(Json::parse(c.records)));
    ExpectSameRows(Rows(name), DumpRecords(table));
  }
}

}  // namespace
}  // namespace tools_test
