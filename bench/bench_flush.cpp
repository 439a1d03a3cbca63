// The cost of making a punch survive a power cut: one punch appended and
// posted through the dataset to a punch table with its date tag as the
// window stores it (durable changes, and the table and index files pushed
// to the disk after the post: TDbf::FlushToDisk), against the engine's
// plain post (neither). Tables of a small business's
// one year (20 000 punches) and ten years (200 000) of punches.
//
// Also what crash safety costs an open: opening the table as the window
// does, clean, and after a writer died half-way (its change mark left in
// the index header), when the open rebuilds the tag from the records.
//
// Prints, after the runs, each flushed post's cost and its ratio to the
// plain post.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/core/tables.h"
#include "bench/bench_ratio.h"
#include "db/fields.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "storage/dbf.h"

namespace {

// The punch table as the program declares it (app/core/tables.h).
void DeclareMov(storage::TDbf& t, const std::string& folder) {
  app::DeclareTable(app::tiMov, t);
  t.SetFilePath(folder);
}

// Punches of `people` people, four a day, day after day.
void PostPunch(storage::TDbf& mov, long n) {
  constexpr long kPeople = 20;
  mov.Append();
  mov.FieldByName("NUMERO").SetAsString(std::to_string(100000 + n % kPeople));
  mov.FieldByName("DATA").SetAsDateTime(platform::EncodeDate(2015, 1, 1) +
                                        static_cast<double>(n / (4 * kPeople)));
  mov.FieldByName("HORA").SetAsString(n % 2 == 0 ? "08:00:00" : "18:00:00");
  mov.FieldByName("TIPO").SetAsString(n % 2 == 0 ? "E" : "S");
  mov.Post();
}

// A folder holding a punch table of `punches` records, made once per size.
std::string TableFolder(long punches) {
  static std::map<long, std::string> folders;
  auto it = folders.find(punches);
  if (it != folders.end()) return it->second;
  std::string folder =
      (std::filesystem::temp_directory_path() /
       ("ponto-bench-flush-" + std::to_string(platform::ProcessId()) + "-" +
        std::to_string(punches)))
          .string();
  std::filesystem::create_directories(folder);
  storage::TDbf mov;
  DeclareMov(mov, folder);
  mov.SetExclusive(true);
  mov.Open();
  for (long n = 0; n < punches; ++n) PostPunch(mov, n);
  // Written out now, so the first flushes of a run do not pay for it.
  mov.FlushToDisk();
  mov.Close();
  folders[punches] = folder;
  return folder;
}

void RunPosts(benchmark::State& state, bool flush) {
  long punches = state.range(0);
  storage::TDbf mov;
  DeclareMov(mov, TableFolder(punches));
  mov.SetDurable(flush);
  mov.Open();
  long n = punches;
  for (auto _ : state) {
    PostPunch(mov, n++);
    if (flush) mov.FlushToDisk();
  }
  state.counters["records"] = static_cast<double>(n);
}

void BM_OpenTable(benchmark::State& state) {
  std::string folder = TableFolder(state.range(0));
  for (auto _ : state) {
    storage::TDbf mov;
    DeclareMov(mov, folder);
    mov.Open();
    benchmark::DoNotOptimize(mov.RecordCount());
  }
}

// The bytes a writer that died half-way leaves in the index header.
void LeaveChangeMark(const std::string& folder) {
  auto mdx = platform::TOsFile::Open(folder + "/mov.mdx", platform::faReadWrite,
                                     platform::fsDenyNone);
  mdx->Write(idx::kChangeMarkOffset, idx::kChangeMark, sizeof idx::kChangeMark);
}

void BM_OpenTableAfterCrash(benchmark::State& state) {
  std::string folder = TableFolder(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    LeaveChangeMark(folder);
    state.ResumeTiming();
    storage::TDbf mov;
    DeclareMov(mov, folder);
    mov.Open();
    benchmark::DoNotOptimize(mov.RecordCount());
  }
}

void BM_PunchPost(benchmark::State& state) { RunPosts(state, false); }
void BM_PunchPostAndFlush(benchmark::State& state) { RunPosts(state, true); }

BENCHMARK(BM_OpenTable)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenTableAfterCrash)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PunchPost)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PunchPostAndFlush)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"20000", "200000"}) {
    auto plain = bench::Results().find(std::string("BM_PunchPost/") + size);
    auto flushed =
        bench::Results().find(std::string("BM_PunchPostAndFlush/") + size);
    if (plain == bench::Results().end() || flushed == bench::Results().end())
      continue;
    std::printf("%s punches: post %.1f us, post + flush %.1f us (x%.1f)\n",
                size, plain->second, flushed->second,
                flushed->second / plain->second);
  }
  for (long punches : {20000L, 200000L}) {
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() /
            ("ponto-bench-flush-" + std::to_string(platform::ProcessId()) +
             "-" + std::to_string(punches)),
        ignored);
  }
  benchmark::Shutdown();
  return 0;
}
