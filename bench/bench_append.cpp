// 100,000 punches appended through the dataset in shared mode, without an
// index and with MOV01 ("DTOS(DATA)") kept, against python3-dbf and Perl's
// XBase appending the same records, and SQLite inserting them one statement
// per transaction (WAL journal, an index on the date); and in exclusive
// mode, with MOV01, against SQLite inserting them in one transaction.
// Neither side waits for the disk there: the tables are not durable, and
// SQLite runs with synchronous=NORMAL. Then both sides wait, on fewer
// records: durable shared appends with MOV01, as the window posts punches
// (each post pushes its record to the disk), against SQLite in autocommit
// with synchronous=FULL (each commit pushes its journal). Prints the ratios
// (goals: shared appends at least 2x faster than every peer, exclusive
// appends level with SQLite's transaction). The Python and Perl peers
// append fewer records; their time is scaled up and the output says by how
// much. System calls per record: bench/syscalls.sh.
//
// Beside them, the floor: the system calls the rules leave to one append,
// made bare on files of the same shape, with no work between them. A
// shared append with MOV01 makes 13 (as bench/syscalls.sh counts them); an
// exclusive one writes its record straight to the file, once. A ratio
// whose floor is already above its goal cannot reach that goal on this
// machine without breaking those rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/tables.h"
#include "bench/bench_common.h"
#include "db/fields.h"
#include "storage/dbf.h"

namespace {

using bench::PathOf;

long Records() {
  const char* text = std::getenv("PONTO_BENCH_RECORDS");
  return text != nullptr ? std::atol(text) : 100000;
}
long PeerRecords() { return std::min(Records(), 20000L); }
long DurableRecords() { return std::min(Records(), 5000L); }

struct TPunches {
  std::vector<bench::TPunch> punches;
  std::vector<platform::TDateTime> dates;
  TPunches() {
    for (long i = 0; i < Records(); ++i) {
      bench::TPunch p = bench::PunchOf(i);
      dates.push_back(platform::EncodeDate(std::stoi(p.data.substr(0, 4)),
                                           std::stoi(p.data.substr(4, 2)),
                                           std::stoi(p.data.substr(6, 2))));
      punches.push_back(std::move(p));
    }
  }
};
const TPunches& Punches() {
  static const TPunches punches;
  return punches;
}

// Removes the table and its index so the next open creates them.
void Fresh(const std::string& name) {
  bench::RemoveFile(PathOf(name + ".dbf"));
  bench::RemoveFile(PathOf(name + ".mdx"));
}

// Appends the first `count` punches through a dataset declared as the time
// clock declares the punch table (durable or not).
long AppendThroughDataset(const std::string& name, bool with_index,
                          bool exclusive, bool durable = false,
                          long count = Records()) {
  Fresh(name);
  storage::TDbf mov;
  app::DeclareTable(app::tiMov, mov);
  mov.SetFilePath(bench::Folder() + "/");
  mov.SetTableName(name + ".dbf");
  mov.SetExclusive(exclusive);
  mov.SetDurable(durable);
  // Appended in stored order; MOV01, when kept, is kept up to date only.
  mov.SetIndexName("");
  if (!with_index) mov.IndexDefs().clear();
  mov.Open();
  db::TField& numero = mov.FieldByName("NUMERO");
  db::TField& data = mov.FieldByName("DATA");
  db::TField& hora = mov.FieldByName("HORA");
  db::TField& tipo = mov.FieldByName("TIPO");
  const TPunches& all = Punches();
  mov.DisableControls();
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const bench::TPunch& p = all.punches[i];
    mov.Append();
    numero.SetAsString(p.numero);
    data.SetAsDateTime(all.dates[i]);
    hora.SetAsString(p.hora);
    tipo.SetAsString(p.tipo);
    mov.Post();
  }
  mov.EnableControls();
  long stored = mov.RecordCount();
  mov.Close();
  return stored;
}

long AppendShared() { return AppendThroughDataset("plain", false, false); }
long AppendSharedMov01() { return AppendThroughDataset("mov", true, false); }
long AppendExclusiveMov01() { return AppendThroughDataset("excl", true, true); }
long AppendSharedMov01Durable() {
  return AppendThroughDataset("durable", true, false, true, DurableRecords());
}

// SQLite with an index on the date: one transaction per insert (WAL), or
// all inserts in one; `full`: each commit waits for the disk.
long InsertSqlite(bool one_transaction, bool full = false,
                  long count = Records()) {
  const std::string path = PathOf("mov.sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    bench::RemoveFile(path + suffix);
  }
  bench::TSqlite db(path);
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  db.Exec(bench::kMovSchema);
  db.Exec("CREATE INDEX mov_data ON mov(data)");
  sqlite3_stmt* insert = db.Prepare("INSERT INTO mov VALUES (?,?,?,?)");
  if (one_transaction) db.Exec("BEGIN");
  const std::vector<bench::TPunch>& punches = Punches().punches;
  for (long i = 0; i < count; ++i) {
    bench::InsertPunch(insert, punches[static_cast<size_t>(i)]);
  }
  if (one_transaction) db.Exec("COMMIT");
  sqlite3_finalize(insert);
  return count;
}
long InsertSqliteAutocommit() { return InsertSqlite(false); }
long InsertSqliteTransaction() { return InsertSqlite(true); }
long InsertSqliteAutocommitFull() {
  return InsertSqlite(false, true, DurableRecords());
}

// ---- The floor: the calls alone ----

// A table file and its index, opened for the floor's bare calls.
struct TFloorFiles {
  static constexpr int kHeaderSize = 161;  // mov.dbf's header
  static constexpr off_t kMarks = 500;     // the index's marks and count
  static constexpr off_t kFirstLeaf = 4096;
  static constexpr off_t kLockBase = 0xEFFFFFFE;  // the table's header lock
  int table = -1;
  int index = -1;
  TFloorFiles() {
    for (const char* name : {"floor.dbf", "floor.mdx"}) {
      bench::RemoveFile(PathOf(name));
    }
    table = ::open(PathOf("floor.dbf").c_str(), O_RDWR | O_CREAT, 0644);
    index = ::open(PathOf("floor.mdx").c_str(), O_RDWR | O_CREAT, 0644);
    if (table < 0 || index < 0) throw std::runtime_error("floor: open");
    unsigned char header[kHeaderSize] = {};
    if (::pwrite(table, header, kHeaderSize, 0) != kHeaderSize ||
        ::ftruncate(index, kFirstLeaf + 1024) != 0) {
      throw std::runtime_error("floor: set-up");
    }
  }
  ~TFloorFiles() {
    ::close(table);
    ::close(index);
  }
  // An open-file-description lock or unlock of a byte range.
  static void Lock(int fd, short type, off_t start, off_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      throw std::runtime_error("floor: lock");
    }
  }
  static void Check(ssize_t done, size_t wanted) {
    if (done != static_cast<ssize_t>(wanted)) {
      throw std::runtime_error("floor: short transfer");
    }
  }
};

// The 13 calls of a shared append with MOV01, in their order: tree lock,
// marks read, change mark set, table size, record lock, leaf write, header
// lock, header read and write, record write, marks and count write, tree
// unlock, one unlock of the record and header locks.
long FloorSharedMov01() {
  TFloorFiles f;
  unsigned char header[TFloorFiles::kHeaderSize] = {};
  unsigned char page[1024] = {};
  unsigned char marks[12] = {};
  unsigned char record[bench::kMovRecordSize] = {};
  const long count = Records();
  for (long n = 1; n <= count; ++n) {
    const off_t leaf = TFloorFiles::kFirstLeaf + (n / 42) % 64 * 1024;
    struct stat st;
    f.Lock(f.index, F_WRLCK, 0, 1024);
    f.Check(::pread(f.index, marks, 12, TFloorFiles::kMarks), 12);
    f.Check(::pwrite(f.index, "BUSY", 4, TFloorFiles::kMarks), 4);
    if (::fstat(f.table, &st) != 0) throw std::runtime_error("floor: size");
    f.Lock(f.table, F_WRLCK, TFloorFiles::kLockBase - n, 1);
    f.Check(::pwrite(f.index, page, sizeof page, leaf), sizeof page);
    f.Lock(f.table, F_WRLCK, TFloorFiles::kLockBase, 1);
    f.Check(::pread(f.table, header, sizeof header, 0), sizeof header);
    f.Check(::pwrite(f.table, header, sizeof header, 0), sizeof header);
    f.Check(::pwrite(f.table, record, sizeof record,
                     TFloorFiles::kHeaderSize + (n - 1) * sizeof record),
            sizeof record);
    f.Check(::pwrite(f.index, marks, 8, TFloorFiles::kMarks), 8);
    f.Lock(f.index, F_UNLCK, 0, 1024);
    f.Lock(f.table, F_UNLCK, TFloorFiles::kLockBase - n, n + 1);
  }
  return count;
}

// One write per exclusive append: the record, straight to the file.
long FloorExclusive() {
  TFloorFiles f;
  unsigned char record[bench::kMovRecordSize] = {};
  const long count = Records();
  for (long n = 1; n <= count; ++n) {
    f.Check(::pwrite(f.table, record, sizeof record,
                     TFloorFiles::kHeaderSize + (n - 1) * sizeof record),
            sizeof record);
  }
  return count;
}

constexpr char kPerlScript[] = R"PL(
use strict;
use XBase;
use Time::HiRes qw(time);
my ($path, $n) = @ARGV;
unlink $path;
my $table = XBase->create('name' => $path,
  'field_names' => ['NUMERO', 'DATA', 'HORA', 'TIPO'],
  'field_types' => ['C', 'D', 'C', 'C'],
  'field_lengths' => [20, 8, 8, 1], 'field_decimals' => [0, 0, 0, 0])
  or die XBase->errstr;
my @hours = ('08:00:00', '12:00:00', '13:00:00', '18:00:00');
my $start = time;
for my $i (0 .. $n - 1) {
  my $slot = int($i / 10000);
  $table->set_record($table->last_record + 1, sprintf('%06d', $i % 10000 + 1),
    sprintf('2024%02d%02d', 1 + int($slot / 112) % 12, 1 + int($slot / 4) % 28),
    $hours[$slot % 4], $slot % 2 == 0 ? 'E' : 'S');
}
$table->close;
printf "%.6f\n", time - $start;
)PL";

void BM_AppendShared(benchmark::State& state) {
  Punches();
  for (auto _ : state) {
    if (AppendShared() != Records()) state.SkipWithError("wrong count");
  }
}
void BM_AppendSharedMov01(benchmark::State& state) {
  Punches();
  for (auto _ : state) {
    if (AppendSharedMov01() != Records()) state.SkipWithError("wrong count");
  }
}
void BM_AppendExclusiveMov01(benchmark::State& state) {
  Punches();
  for (auto _ : state) {
    if (AppendExclusiveMov01() != Records()) {
      state.SkipWithError("wrong count");
    }
  }
}
void BM_AppendSharedMov01Durable(benchmark::State& state) {
  Punches();
  for (auto _ : state) {
    if (AppendSharedMov01Durable() != DurableRecords()) {
      state.SkipWithError("wrong count");
    }
  }
}
void BM_SqliteAutocommitWalFull(benchmark::State& state) {
  Punches();
  for (auto _ : state) InsertSqliteAutocommitFull();
}
void BM_SqliteAutocommitWal(benchmark::State& state) {
  Punches();
  for (auto _ : state) InsertSqliteAutocommit();
}
void BM_SqliteTransaction(benchmark::State& state) {
  Punches();
  for (auto _ : state) InsertSqliteTransaction();
}
void BM_PythonDbf(benchmark::State& state) {
  bench::RunPythonDbfAppend(state, PathOf("pydbf.dbf"), PeerRecords(),
                            static_cast<double>(Records()) / PeerRecords());
}
void BM_PerlXBase(benchmark::State& state) {
  std::string script = bench::WriteScript("append_xbase.pl", kPerlScript);
  bench::RunPeer(state,
                 "perl " + script + " " + PathOf("perl.dbf") + " " +
                     std::to_string(PeerRecords()),
                 static_cast<double>(Records()) / PeerRecords());
}

void BM_FloorSharedMov01(benchmark::State& state) {
  for (auto _ : state) FloorSharedMov01();
}
void BM_FloorExclusive(benchmark::State& state) {
  for (auto _ : state) FloorExclusive();
}

BENCHMARK(BM_AppendShared)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AppendSharedMov01)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteAutocommitWal)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonDbf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_PerlXBase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_AppendExclusiveMov01)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SqliteTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FloorSharedMov01)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FloorExclusive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AppendSharedMov01Durable)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SqliteAutocommitWalFull)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (bench::RunSingleOp(argc, argv,
                         {{"prepare", [] { return 0L; }},
                          {"shared", AppendShared},
                          {"shared_mov01", AppendSharedMov01},
                          {"exclusive_mov01", AppendExclusiveMov01},
                          {"shared_mov01_durable", AppendSharedMov01Durable},
                          {"floor_shared_mov01", FloorSharedMov01},
                          {"floor_exclusive", FloorExclusive},
                          {"sqlite_autocommit", InsertSqliteAutocommit},
                          {"sqlite_transaction", InsertSqliteTransaction}},
                         status)) {
    return status;
  }
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\n%ld appends; python3-dbf and Perl XBase appended %ld, their times "
      "scaled up; %ld durable appends and commits\n",
      Records(), PeerRecords(), DurableRecords());
  bench::PrintRatio("shared / SQLite autocommit WAL", "BM_AppendShared",
                    "BM_SqliteAutocommitWal", "goal <= 0.5");
  bench::PrintRatio("shared with MOV01 / SQLite autocommit WAL + index",
                    "BM_AppendSharedMov01", "BM_SqliteAutocommitWal",
                    "goal <= 0.5");
  bench::PrintRatio("shared / python3-dbf (scaled)", "BM_AppendShared",
                    "BM_PythonDbf", "goal <= 0.5");
  bench::PrintRatio("shared with MOV01 / python3-dbf (scaled)",
                    "BM_AppendSharedMov01", "BM_PythonDbf", "goal <= 0.5");
  bench::PrintRatio("shared / Perl XBase (scaled)", "BM_AppendShared",
                    "BM_PerlXBase", "goal <= 0.5");
  bench::PrintRatio("shared with MOV01 / Perl XBase (scaled)",
                    "BM_AppendSharedMov01", "BM_PerlXBase", "goal <= 0.5");
  bench::PrintRatio("exclusive with MOV01 / SQLite one transaction",
                    "BM_AppendExclusiveMov01", "BM_SqliteTransaction",
                    "goal ~ 1");
  bench::PrintRatio("durable shared with MOV01 / SQLite autocommit FULL",
                    "BM_AppendSharedMov01Durable", "BM_SqliteAutocommitWalFull",
                    "both push each post");
  // The floors: a goal below its floor cannot be met.
  bench::PrintRatio("floor, 13 bare calls / SQLite autocommit WAL + index",
                    "BM_FloorSharedMov01", "BM_SqliteAutocommitWal",
                    "goal <= 0.5 out of reach above this");
  bench::PrintRatio("floor, 13 bare calls / python3-dbf (scaled)",
                    "BM_FloorSharedMov01", "BM_PythonDbf",
                    "goal <= 0.5 out of reach above this");
  bench::PrintRatio("floor, 13 bare calls / Perl XBase (scaled)",
                    "BM_FloorSharedMov01", "BM_PerlXBase",
                    "goal <= 0.5 out of reach above this");
  bench::PrintRatio("floor, 1 bare record write / SQLite one transaction",
                    "BM_FloorExclusive", "BM_SqliteTransaction",
                    "goal ~ 1 out of reach above this");
  bench::PrintRatio("shared with MOV01 / its 13 bare calls",
                    "BM_AppendSharedMov01", "BM_FloorSharedMov01",
                    "the engine's own work on top");
  bench::PrintRatio("exclusive with MOV01 / its bare record write",
                    "BM_AppendExclusiveMov01", "BM_FloorExclusive",
                    "the engine's own work on top");
  bench::CleanUp();
  benchmark::Shutdown();
  return 0;
}
