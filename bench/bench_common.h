// Shared pieces of the table benchmarks (scan, append, locate): a working
// folder, punch-shaped records, SQLite and peer-program helpers, the ratio
// printout, and the single-operation mode that bench/syscalls.sh runs under
// strace to count system calls per record.
//
// Single-operation mode: `bench_x --op=NAME --dir=FOLDER` runs one named
// operation once, outside Google Benchmark, on tables a previous
// `--op=prepare --dir=FOLDER` made, and prints "records N". The script runs
// it under `strace -f -c` and also runs `--op=none` (start-up alone) to take
// that off.
#ifndef BENCH_BENCH_COMMON_H_
#define BENCH_BENCH_COMMON_H_

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/tables.h"
#include "bench/bench_ratio.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf.h"
#include "storage/dbf_dbffile.h"

namespace bench {

// ---- Working folder ----

// PONTO_BENCH_DIR keeps the tables between runs; otherwise a temporary
// folder removed by CleanUp().
inline std::string& FolderSlot() {
  static std::string folder;
  return folder;
}
inline const std::string& Folder() {
  std::string& f = FolderSlot();
  if (f.empty()) {
    const char* kept = std::getenv("PONTO_BENCH_DIR");
    f = kept != nullptr
            ? std::string(kept)
            : (std::filesystem::temp_directory_path() /
               ("ponto-bench-" + std::to_string(platform::ProcessId())))
                  .string();
    std::filesystem::create_directories(f);
  }
  return f;
}
inline std::string PathOf(const std::string& name) {
  return Folder() + "/" + name;
}
inline void CleanUp() {
  if (std::getenv("PONTO_BENCH_DIR") != nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}
inline void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// ---- Punch-shaped records: NUMERO C20, DATA D8, HORA C8, TIPO C1 ----

inline constexpr int kMovRecordSize = 38;

// Person `i` of `people` as a card number, 6 digits.
inline std::string CardNumber(long i) {
  std::string s = std::to_string(i + 1);
  return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
}
// Punch i: consecutive people, four punches a day from 2024-01-01.
struct TPunch {
  std::string numero, data, hora, tipo;
};
inline TPunch PunchOf(long i, long people = 10000) {
  static const char* kTimes[4] = {"08:00:00", "12:00:00", "13:00:00",
                                  "18:00:00"};
  long slot = i / people;
  long day = slot / 4;
  // Days of 2024 from day 0, months of 28 days keep the text simple.
  char date[48];
  std::snprintf(date, sizeof date, "%04ld%02ld%02ld", 2024 + day / 336 % 100,
                1 + (day / 28) % 12, 1 + day % 28);
  return {CardNumber(i % people), date, kTimes[slot % 4],
          slot % 2 == 0 ? "E" : "S"};
}
// The record image of a punch (deletion flag included).
inline std::string MovImage(const TPunch& p) {
  std::string r = " " + p.numero;
  r.resize(21, ' ');
  return r + p.data + p.hora + p.tipo;
}

// A new punch table at `path`, declared as the program declares it
// (app/core/tables.h) but without its index, left closed: MakeMovTable
// writes the records at the file layer, which keeps no index.
inline void CreateMovTable(const std::string& path) {
  RemoveFile(path);
  RemoveFile(platform::ChangeFileExt(path, ".mdx"));
  storage::TDbf mov;
  app::DeclareTable(app::tiMov, mov);
  mov.IndexDefs().clear();
  mov.SetIndexName("");
  mov.SetFilePath(platform::ExtractFilePath(path));
  mov.SetTableName(platform::ExtractFileName(path));
  mov.SetExclusive(true);
  mov.Open();
  mov.Close();
}

// A punch table of `count` records written in exclusive mode (no index).
inline void MakeMovTable(const std::string& path, long count) {
  CreateMovTable(path);
  storage::TDbfFile file;
  file.SetFileName(path);
  file.SetMode(storage::pfExclusiveOpen);
  file.OpenTable();
  if (file.RecordSize() != kMovRecordSize) {
    throw std::runtime_error(path + ": the punch record is no longer " +
                             std::to_string(kMovRecordSize) + " bytes");
  }
  for (long i = 0; i < count; ++i) {
    std::string image = MovImage(PunchOf(i));
    file.AppendRecord(reinterpret_cast<unsigned char*>(image.data()));
  }
  file.CloseTable();
}

// ---- SQLite ----

class TSqlite {
 public:
  explicit TSqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      throw std::runtime_error("sqlite3_open " + path);
    }
  }
  ~TSqlite() { sqlite3_close(db_); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) !=
        SQLITE_OK) {
      std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + " in " + sql);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("sqlite prepare: " + sql);
    }
    return statement;
  }
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Binds the four punch columns and runs an INSERT statement.
inline void InsertPunch(sqlite3_stmt* insert, const TPunch& p) {
  sqlite3_bind_text(insert, 1, p.numero.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, p.data.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 3, p.hora.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 4, p.tipo.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(insert) != SQLITE_DONE) {
    throw std::runtime_error("sqlite insert failed");
  }
  sqlite3_reset(insert);
}

inline constexpr char kMovSchema[] =
    "CREATE TABLE mov(numero TEXT, data TEXT, hora TEXT, tipo TEXT)";

// ---- Peer programs ----

// Runs a shell command and answers its standard output; throws when it
// fails.
inline std::string Capture(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return out;
}

// Writes `text` to a file in the working folder; answers its path.
inline std::string WriteScript(const std::string& name,
                               const std::string& text) {
  std::string path = PathOf(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Runs a peer script that prints the seconds its work took, once an
// iteration, after `before_each` when given; reports seconds scaled by
// `scale` (the peer did 1/scale of the work) as manual time.
inline void RunPeer(benchmark::State& state, const std::string& command,
                    double scale,
                    const std::function<void()>& before_each = nullptr) {
  for (auto _ : state) {
    if (before_each) before_each();
    double seconds = 0;
    try {
      seconds = std::stod(Capture(command));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(seconds * scale);
  }
  state.counters["scaled_by"] = scale;
}

// python3-dbf appending punches PunchOf(0 … n - 1) to a new dBase III
// table: `python3 SCRIPT TABLE N` prints the seconds the appends took.
inline constexpr char kPythonDbfAppendScript[] = R"PY(
import sys, time, datetime, dbf
path, n = sys.argv[1], int(sys.argv[2])
table = dbf.Table(path, 'NUMERO C(20); DATA D; HORA C(8); TIPO C(1)',
                  dbf_type='db3', codepage='cp850')
table.open(dbf.READ_WRITE)
hours = ('08:00:00', '12:00:00', '13:00:00', '18:00:00')
start = time.perf_counter()
for i in range(n):
    slot = i // 10000
    day = slot // 4
    table.append(('%06d' % (i % 10000 + 1),
                  datetime.date(2024 + day // 336 % 100, 1 + day // 28 % 12,
                                1 + day % 28),
                  hours[slot % 4], 'E' if slot % 2 == 0 else 'S'))
table.close()
print(time.perf_counter() - start)
)PY";

// Times python3-dbf appending `count` punches to a fresh table at `table`
// each iteration, scaled by `scale` as RunPeer does.
inline void RunPythonDbfAppend(benchmark::State& state,
                               const std::string& table, long count,
                               double scale) {
  const std::string script =
      WriteScript("append_pydbf.py", kPythonDbfAppendScript);
  RunPeer(
      state,
      "/usr/bin/python3 " + script + " " + table + " " + std::to_string(count),
      scale, [&table] { RemoveFile(table); });
}

// ---- Timing helper for work with untimed set-up ----

template <class Setup, class Work>
void TimeEach(benchmark::State& state, Setup setup, Work work) {
  for (auto _ : state) {
    setup();
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
}

// ---- Ratios ----

inline void PrintRatio(const char* label, const std::string& ours,
                       const std::string& base, const char* goal) {
  std::printf("%-52s %8.3f   %s\n", label, Ratio(ours, base), goal);
}

// ---- Single-operation mode ----

using TOps = std::map<std::string, std::function<long()>>;

// Handles --op=NAME --dir=FOLDER: answers true (and the exit status in
// `status`) when the arguments asked for it.
inline bool RunSingleOp(int argc, char** argv, const TOps& ops, int& status) {
  std::string op, dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--op=", 0) == 0) op = a.substr(5);
    if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
  }
  if (op.empty()) return false;
  if (dir.empty()) {
    std::fprintf(stderr, "--op needs --dir\n");
    status = 2;
    return true;
  }
  std::filesystem::create_directories(dir);
  FolderSlot() = dir;
  if (op == "none") {
    std::printf("records 0\n");
    status = 0;
    return true;
  }
  auto it = ops.find(op);
  if (it == ops.end()) {
    std::fprintf(stderr, "unknown --op=%s\n", op.c_str());
    status = 2;
    return true;
  }
  long records = it->second();
  std::printf("records %ld\n", records);
  status = 0;
  return true;
}

}  // namespace bench

#endif  // BENCH_BENCH_COMMON_H_
