// 100,000 random Locate calls by card number in a 100,000-person people
// table (through tag PESSOAS01, shared mode, as the time clock finds a
// card) against SQLite's indexed look-up of the same keys with a prepared
// statement; and building MOV01 ("DTOS(DATA)") over 1,000,000 punches
// against SQLite's CREATE INDEX on the date. Prints the ratios (goals:
// look-ups at least 2x faster than SQLite's, the build level with SQLite's).
// PONTO_BENCH_RECORDS changes the punch count. System calls per look-up
// and per indexed record: bench/syscalls.sh.
#include <random>

#include "app/core/tables.h"
#include "bench/bench_common.h"
#include "db/fields.h"
#include "storage/dbf.h"

namespace {

using bench::PathOf;

constexpr long kPeople = 100000;
constexpr long kLookups = 100000;

long Punches() {
  const char* text = std::getenv("PONTO_BENCH_RECORDS");
  return text != nullptr ? std::atol(text) : 1000000;
}

// The same random card numbers for both sides, each present.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 rng(20240305);
    std::vector<std::string> k;
    for (long i = 0; i < kLookups; ++i) {
      k.push_back(bench::CardNumber(static_cast<long>(rng() % kPeople)));
    }
    return k;
  }();
  return keys;
}

// The people table as the program declares it (app/core/tables.h).
void DeclarePessoas(storage::TDbf& pessoas) {
  app::DeclareTable(app::tiPessoas, pessoas);
  pessoas.SetFilePath(bench::Folder() + "/");
}

// People in a shuffled order, so the tag's order is not the file's.
long Prepare() {
  if (!platform::FileExists(PathOf("pessoas.dbf"))) {
    std::vector<long> order(kPeople);
    for (long i = 0; i < kPeople; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    storage::TDbf pessoas;
    DeclarePessoas(pessoas);
    pessoas.SetExclusive(true);
    pessoas.Open();
    for (long i : order) {
      pessoas.Append();
      pessoas.FieldByName("NUMERO").SetAsString(bench::CardNumber(i));
      pessoas.FieldByName("NOME").SetAsString("FUNCIONARIO " +
                                              bench::CardNumber(i));
      pessoas.Post();
    }
    pessoas.Close();
    bench::TSqlite db(PathOf("pessoas.sqlite"));
    db.Exec("CREATE TABLE pessoas(numero TEXT, nome TEXT)");
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO pessoas VALUES (?, ?)");
    for (long i : order) {
      std::string numero = bench::CardNumber(i);
      std::string nome = "FUNCIONARIO " + numero;
      sqlite3_bind_text(insert, 1, numero.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, nome.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("CREATE INDEX pessoas_numero ON pessoas(numero)");
    db.Exec("COMMIT");
  }
  if (!platform::FileExists(PathOf("mov.dbf"))) {
    bench::MakeMovTable(PathOf("mov.dbf"), Punches());
    bench::TSqlite db(PathOf("mov.sqlite"));
    db.Exec(bench::kMovSchema);
    db.Exec("BEGIN");
    sqlite3_stmt* insert = db.Prepare("INSERT INTO mov VALUES (?,?,?,?)");
    for (long i = 0; i < Punches(); ++i) {
      bench::InsertPunch(insert, bench::PunchOf(i));
    }
    sqlite3_finalize(insert);
    db.Exec("COMMIT");
  }
  Keys();
  return 0;
}

long LocateAll() {
  storage::TDbf pessoas;
  DeclarePessoas(pessoas);
  pessoas.Open();
  pessoas.SetIndexName("PESSOAS01");
  db::TField& nome = pessoas.FieldByName("NOME");
  long found = 0;
  size_t bytes = 0;
  for (const std::string& key : Keys()) {
    if (pessoas.Locate("NUMERO", db::TVariant(key), {})) {
      ++found;
      bytes += nome.AsString().size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  pessoas.Close();
  return found;
}

long LookUpSqlite() {
  bench::TSqlite db(PathOf("pessoas.sqlite"));
  sqlite3_stmt* select =
      db.Prepare("SELECT nome FROM pessoas WHERE numero = ?");
  long found = 0;
  size_t bytes = 0;
  for (const std::string& key : Keys()) {
    sqlite3_bind_text(select, 1, key.c_str(), static_cast<int>(key.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(select) == SQLITE_ROW) {
      ++found;
      bytes += static_cast<size_t>(sqlite3_column_bytes(select, 0));
    }
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(bytes);
  return found;
}

// MOV01 built from the records, as an open does when mov.mdx is missing.
long BuildMov01() {
  bench::RemoveFile(PathOf("mov.mdx"));
  storage::TDbfFile file;
  file.SetFileName(PathOf("mov.dbf"));
  file.SetMode(pager::pfExclusiveOpen);
  file.OpenTable();
  file.AttachIndex("MOV01", "DTOS(DATA)", 0, true);
  long count = file.RecordCount();
  file.CloseTable();
  return count;
}

long CreateIndexSqlite() {
  bench::TSqlite db(PathOf("mov.sqlite"));
  db.Exec("DROP INDEX IF EXISTS mov_data");
  db.Exec("CREATE INDEX mov_data ON mov(data)");
  return Punches();
}

void BM_Locate(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    if (LocateAll() != kLookups) state.SkipWithError("a key was not found");
  }
}
void BM_SqliteLookup(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    if (LookUpSqlite() != kLookups) state.SkipWithError("a key was not found");
  }
}
void BM_BuildMov01(benchmark::State& state) {
  Prepare();
  for (auto _ : state) BuildMov01();
}
void BM_SqliteCreateIndex(benchmark::State& state) {
  Prepare();
  for (auto _ : state) CreateIndexSqlite();
}

BENCHMARK(BM_Locate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildMov01)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (bench::RunSingleOp(argc, argv,
                         {{"prepare", Prepare},
                          {"locate", LocateAll},
                          {"sqlite_lookup", LookUpSqlite},
                          {"build_mov01", BuildMov01},
                          {"sqlite_create_index", CreateIndexSqlite}},
                         status)) {
    return status;
  }
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%ld look-ups among %ld people; MOV01 over %ld punches\n",
              kLookups, kPeople, Punches());
  bench::PrintRatio("Locate / SQLite prepared look-up", "BM_Locate",
                    "BM_SqliteLookup", "goal <= 0.5");
  bench::PrintRatio("MOV01 build / SQLite CREATE INDEX", "BM_BuildMov01",
                    "BM_SqliteCreateIndex", "goal ~ 1");
  bench::CleanUp();
  benchmark::Shutdown();
  return 0;
}
