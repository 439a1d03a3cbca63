// dbftool as a whole program, side by side with the peers people use:
//   - dump of the 1,000,000-record punch table to JSON lines, against
//     python3-dbfread printing the same JSON (goal: at least 10x faster);
//   - append of 100,000 JSON lines in shared mode with MOV01 kept, against
//     python3-dbf appending the same records, which keeps no index (goal:
//     at least 3x faster);
//   - seek of one card among 100,000 people, the whole process from start
//     to exit (goal: under 5 ms, and no slower than the sqlite3 program
//     finding the same card through an index on the same people), beside
//     starting /bin/true the same way.
// The dump and the appends run through the shell with their output to
// /dev/null, so both sides pay the same start; the seek and /bin/true are
// started directly (no shell), their output to /dev/null, and timed from
// the spawn to the end of the wait. The peers do part of the work; their
// times are scaled up and the output says by how much.
// PONTO_BENCH_RECORDS changes the dump's record count.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "bench/bench_common.h"

namespace {

using bench::PathOf;

long DumpRecords() {
  const char* text = std::getenv("PONTO_BENCH_RECORDS");
  return text != nullptr ? std::atol(text) : 1000000;
}
long DbfreadRecords() { return std::min(DumpRecords(), 100000L); }
constexpr long kAppends = 100000;
constexpr long kPeerAppends = 10000;
constexpr long kPeople = 100000;

std::string Tool() { return DBFTOOL_PATH; }

// Seconds that `command` (run by the shell) takes; throws when it fails.
double Seconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Seconds that the program `args[0]` takes, started without a shell and
// waited for; throws when it cannot start or fails.
double SpawnSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                         environ) == 0 &&
             waitpid(pid, &status, 0) == pid;
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("failed: " + args[0]);
  }
  return took.count();
}

void Timed(benchmark::State& state, const std::string& command,
           const std::function<void()>& setup = {}) {
  for (auto _ : state) {
    if (setup) setup();
    try {
      state.SetIterationTime(Seconds(command));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void PrepareDump() {
  if (!platform::FileExists(PathOf("mov.dbf"))) {
    bench::MakeMovTable(PathOf("mov.dbf"), DumpRecords());
  }
}

// The JSON dbftool dump prints, field by field, from dbfread's records.
constexpr char kDbfreadJson[] = R"PY(
import sys, time, json
from dbfread import DBF
path, limit = sys.argv[1], int(sys.argv[2])
table = DBF(path, load=False, encoding='cp850')
out = sys.stdout
start = time.perf_counter()
n = 0
for record in table:
    row = {k: (v.isoformat() if hasattr(v, 'isoformat') else v)
           for k, v in record.items()}
    row['_deleted'] = False
    out.write(json.dumps(row, ensure_ascii=False, separators=(',', ':')))
    out.write('\n')
    n += 1
    if n >= limit:
        break
out.flush()
sys.stderr.write('%f\n' % (time.perf_counter() - start))
)PY";

void BM_DumpJson(benchmark::State& state) {
  PrepareDump();
  Timed(state, Tool() + " dump " + PathOf("mov.dbf") + " > /dev/null");
  state.counters["records"] = static_cast<double>(DumpRecords());
}

void BM_DbfreadJson(benchmark::State& state) {
  PrepareDump();
  std::string script = bench::WriteScript("dump_dbfread.py", kDbfreadJson);
  bench::RunPeer(state,
                 "/usr/bin/python3 " + script + " " + PathOf("mov.dbf") + " " +
                     std::to_string(DbfreadRecords()) + " 2>&1 >/dev/null",
                 static_cast<double>(DumpRecords()) / DbfreadRecords());
}

// ---- Appends ----

void WriteAppendLines(const std::string& path, long count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < count; ++i) {
    bench::TPunch p = bench::PunchOf(i);
    out << "{\"NUMERO\":\"" << p.numero << "\",\"DATA\":\""
        << p.data.substr(0, 4) << '-' << p.data.substr(4, 2) << '-'
        << p.data.substr(6, 2) << "\",\"HORA\":\"" << p.hora << "\",\"TIPO\":\""
        << p.tipo << "\"}\n";
  }
}

// A new empty punch table with MOV01, as the time clock makes it.
void FreshMovWithIndex(const std::string& path) {
  bench::RemoveFile(path);
  bench::RemoveFile(platform::ChangeFileExt(path, ".mdx"));
  bench::Capture(Tool() + " create " + path +
                 " --fields NUMERO:C:20,DATA:D:8,HORA:C:8,TIPO:C:1");
  bench::Capture(Tool() + " tag add " + path + " MOV01 'DTOS(DATA)'");
}

void BM_AppendSharedMov01(benchmark::State& state) {
  const std::string lines = PathOf("append.jsonl");
  WriteAppendLines(lines, kAppends);
  const std::string table = PathOf("append.dbf");
  Timed(state, Tool() + " append " + table + " < " + lines + " > /dev/null",
        [&] { FreshMovWithIndex(table); });
  state.counters["records"] = static_cast<double>(kAppends);
}

void BM_PythonDbfAppend(benchmark::State& state) {
  bench::RunPythonDbfAppend(state, PathOf("pydbf.dbf"), kPeerAppends,
                            static_cast<double>(kAppends) / kPeerAppends);
}

// ---- Seek ----

void PreparePeople() {
  const std::string table = PathOf("pessoas.dbf");
  if (platform::FileExists(table)) return;
  bench::Capture(Tool() + " create " + table +
                 " --fields NUMERO:C:6,NOME:C:40,ENTRADA:C:8,SAIDA:C:8");
  const std::string lines = PathOf("pessoas.jsonl");
  {
    std::ofstream out(lines, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < kPeople; ++i) {
      out << "{\"NUMERO\":\"" << bench::CardNumber(i) << "\",\"NOME\":\"Pessoa "
          << i << "\",\"ENTRADA\":\"08:00:00\",\"SAIDA\":\"18:00:00\"}\n";
    }
  }
  bench::Capture(Tool() + " append " + table + " < " + lines);
  bench::Capture(Tool() + " tag add " + table + " PESSOAS01 NUMERO");
}

// Times one whole process a card, each started as `args_for` the card says,
// cards taken one after another across the people.
void TimeLookUps(
    benchmark::State& state,
    const std::function<std::vector<std::string>(const std::string&)>&
        args_for) {
  long card = 0;
  for (auto _ : state) {
    card = (card + 7919) % kPeople;
    try {
      state.SetIterationTime(SpawnSeconds(args_for(bench::CardNumber(card))));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void BM_SeekOneCard(benchmark::State& state) {
  PreparePeople();
  TimeLookUps(state, [](const std::string& card) {
    return std::vector<std::string>{Tool(), "seek", PathOf("pessoas.dbf"),
                                    "PESSOAS01", card};
  });
}

// The same people in an SQLite database with an index on NUMERO, made by
// the sqlite3 program from the same lines.
void PreparePeopleDatabase() {
  const std::string database = PathOf("pessoas.db");
  if (platform::FileExists(database)) return;
  const std::string csv = PathOf("pessoas.csv");
  {
    std::ofstream out(csv, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < kPeople; ++i) {
      out << bench::CardNumber(i) << ",Pessoa " << i << ",08:00:00,18:00:00\n";
    }
  }
  bench::Capture("sqlite3 " + database +
                 " 'CREATE TABLE pessoas(NUMERO TEXT, NOME TEXT, ENTRADA "
                 "TEXT, SAIDA TEXT)' '.mode csv' '.import " +
                 csv + " pessoas' 'CREATE INDEX pessoas01 ON pessoas(NUMERO)'");
}

// The same look-up by the sqlite3 program, started the same way.
void BM_SqliteSeekOneCard(benchmark::State& state) {
  PreparePeopleDatabase();
  TimeLookUps(state, [](const std::string& card) {
    return std::vector<std::string>{
        "/usr/bin/sqlite3", "-readonly", PathOf("pessoas.db"),
        "SELECT * FROM pessoas WHERE NUMERO = '" + card + "'"};
  });
}

void BM_StartTrue(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(SpawnSeconds({"/bin/true"}));
}

BENCHMARK(BM_DumpJson)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_DbfreadJson)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_AppendSharedMov01)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_PythonDbfAppend)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_SeekOneCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseManualTime();
BENCHMARK(BM_SqliteSeekOneCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseManualTime();
BENCHMARK(BM_StartTrue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\n%ld records dumped; dbfread printed %ld and python3-dbf appended %ld "
      "of %ld, their times scaled up\n",
      DumpRecords(), DbfreadRecords(), kPeerAppends, kAppends);
  bench::PrintRatio("dbftool dump JSON / dbfread JSON (scaled)", "BM_DumpJson",
                    "BM_DbfreadJson", "goal <= 0.1");
  bench::PrintRatio("dbftool append shared MOV01 / python3-dbf (scaled)",
                    "BM_AppendSharedMov01", "BM_PythonDbfAppend",
                    "goal <= 0.333");
  std::printf("%-52s %8.3f ms (goal < 5 ms)\n",
              "dbftool seek of one card among 100,000, whole process",
              bench::Results()["BM_SeekOneCard"]);
  std::printf("%-52s %8.3f ms\n", "/bin/true started the same way",
              bench::Results()["BM_StartTrue"]);
  bench::PrintRatio("dbftool seek / sqlite3 seek, whole processes",
                    "BM_SeekOneCard", "BM_SqliteSeekOneCard", "goal <= 1");
  bench::CleanUp();
  benchmark::Shutdown();
  return 0;
}
