// A full scan of a 1,000,000-record punch table through the dataset
// (every record's four fields read), against SQLite stepping through the
// same rows (four columns read), python3-dbfread reading the records, and
// cat copying the file to /dev/null. Prints the ratios after the runs
// (goals: at least 2x faster than SQLite's scan and 20x faster than
// dbfread's). PONTO_BENCH_RECORDS changes the count. System calls per
// record: bench/syscalls.sh.
#include "bench/bench_common.h"
#include "db/fields.h"
#include "storage/dbf.h"

namespace {

using bench::PathOf;

long Records() {
  const char* text = std::getenv("PONTO_BENCH_RECORDS");
  return text != nullptr ? std::atol(text) : 1000000;
}
// dbfread reads this many records; its time is scaled up to the whole.
long DbfreadRecords() { return std::min(Records(), 200000L); }

// The table and the SQLite copy of its rows, made once per folder.
long Prepare() {
  if (!platform::FileExists(PathOf("mov.dbf"))) {
    bench::MakeMovTable(PathOf("mov.dbf"), Records());
  }
  if (!platform::FileExists(PathOf("mov.sqlite"))) {
    bench::TSqlite db(PathOf("mov.sqlite"));
    db.Exec(bench::kMovSchema);
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO mov VALUES (?,?,?,?)");
    for (long i = 0; i < Records(); ++i) {
      bench::InsertPunch(insert, bench::PunchOf(i));
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
  }
  return Records();
}

// One scan through the dataset, shared mode as the time clock opens it.
long ScanDataset() {
  storage::TDbf mov;
  mov.SetFilePath(bench::Folder() + "/");
  mov.SetTableName("mov.dbf");
  mov.Open();
  db::TField& numero = mov.FieldByName("NUMERO");
  db::TField& data = mov.FieldByName("DATA");
  db::TField& hora = mov.FieldByName("HORA");
  db::TField& tipo = mov.FieldByName("TIPO");
  long count = 0;
  size_t bytes = 0;
  // A scan reads each field into one string kept for the whole scan.
  std::string text;
  mov.DisableControls();
  for (mov.First(); !mov.Eof(); mov.Next()) {
    numero.ReadAsString(text);
    bytes += text.size();
    hora.ReadAsString(text);
    bytes += text.size();
    tipo.ReadAsString(text);
    bytes += text.size();
    benchmark::DoNotOptimize(data.AsDateTime());
    ++count;
  }
  mov.EnableControls();
  benchmark::DoNotOptimize(bytes);
  mov.Close();
  return count;
}

long ScanSqlite() {
  bench::TSqlite db(PathOf("mov.sqlite"));
  sqlite3_stmt* select = db.Prepare("SELECT numero, data, hora, tipo FROM mov");
  long count = 0;
  size_t bytes = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) {
      bytes += static_cast<size_t>(sqlite3_column_bytes(select, c));
      benchmark::DoNotOptimize(sqlite3_column_text(select, c));
    }
    ++count;
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(bytes);
  return count;
}

constexpr char kDbfreadScript[] = R"PY(
import sys, time
from dbfread import DBF
path, limit = sys.argv[1], int(sys.argv[2])
table = DBF(path, load=False, encoding='cp850')
start = time.perf_counter()
n = 0
for record in table:
    n += 1
    if n >= limit:
        break
print(time.perf_counter() - start)
)PY";

std::string DbfreadCommand() {
  std::string script = bench::WriteScript("scan_dbfread.py", kDbfreadScript);
  return "/usr/bin/python3 " + script + " " + PathOf("mov.dbf") + " " +
         std::to_string(DbfreadRecords());
}

void BM_ScanDataset(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    if (ScanDataset() != Records()) state.SkipWithError("wrong count");
  }
  state.counters["records"] = static_cast<double>(Records());
}

void BM_ScanSqlite(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    if (ScanSqlite() != Records()) state.SkipWithError("wrong count");
  }
}

void BM_Cat(benchmark::State& state) {
  Prepare();
  std::string command = "cat " + PathOf("mov.dbf") + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
  }
}

void BM_ScanDbfread(benchmark::State& state) {
  Prepare();
  bench::RunPeer(state, DbfreadCommand(),
                 static_cast<double>(Records()) / DbfreadRecords());
}

BENCHMARK(BM_ScanDataset)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScanSqlite)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanDbfread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (bench::RunSingleOp(
          argc, argv,
          {{"prepare", Prepare}, {"scan", ScanDataset}, {"sqlite", ScanSqlite}},
          status)) {
    return status;
  }
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%ld records; dbfread read %ld and its time is scaled up\n",
              Records(), DbfreadRecords());
  bench::PrintRatio("dataset scan / SQLite scan", "BM_ScanDataset",
                    "BM_ScanSqlite", "goal <= 0.5");
  bench::PrintRatio("dataset scan / dbfread (scaled)", "BM_ScanDataset",
                    "BM_ScanDbfread", "goal <= 0.05");
  bench::PrintRatio("dataset scan / cat", "BM_ScanDataset", "BM_Cat", "");
  bench::CleanUp();
  benchmark::Shutdown();
  return 0;
}
