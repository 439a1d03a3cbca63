// Costs of the paged file against the bare system calls it stands on: one
// 38-byte record read and write, and one record lock plus unlock. Prints the
// ratios after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_ratio.h"
#include "pager/dbf_pgfile.h"

namespace {

// The bench file is a 161-byte header followed by 10,000 records of 38 bytes, so record n (counted
// from 1) starts at 161 + (n - 1) * 38: record 1 at 161, record 10,000 at 380,123, in a file of
// 380,161 bytes.
constexpr int kRecordSize = 38;
constexpr int kHeaderSize = 161;
constexpr int kRecords = 10000;

// Made once per process and filled with spaces, named by the process id so two runs at once use
// different files; every later call returns the same path, and main deletes it after the runs.
std::string BenchFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("ponto-bench-" + std::to_string(getpid()) + ".dbf"))
                        .string();
    std::string bytes(kHeaderSize + kRecords * kRecordSize, ' ');
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

// Each paged benchmark opens its own handle in shared mode, then sets the header and record sizes
// that fix where each record lies.
struct Table {
  pager::TPagedFile file;
  Table() {
    file.SetFileName(BenchFile());
    file.SetMode(pager::pfSharedOpen);
    file.OpenFile();
    file.SetHeaderSize(kHeaderSize);
    file.SetRecordSize(kRecordSize);
  }
};

void BM_PagedRead(benchmark::State& state) {
  Table t;
  char buf[kRecordSize];
  int32_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.file.ReadRecord(n, buf));
    // Cycles n through 1..10,000 and back: at n = 10,000, 10,000 % 10,000 + 1 gives 1.
    n = n % kRecords + 1;
  }
}

void BM_BarePread(benchmark::State& state) {
  int fd = open(BenchFile().c_str(), O_RDWR);
  char buf[kRecordSize];
  int32_t n = 1;
  for (auto _ : state) {
    // The bare read uses the same offset formula as the file's layout, so both sides touch the
    // same bytes.
    benchmark::DoNotOptimize(
        pread(fd, buf, kRecordSize, kHeaderSize + (n - 1) * kRecordSize));
    n = n % kRecords + 1;
  }
  close(fd);
}

void BM_PagedWrite(benchmark::State& state) {
  Table t;
  char buf[kRecordSize];
  std::memset(buf, 'x', sizeof buf);
  int32_t n = 1;
  for (auto _ : state) {
    t.file.WriteRecord(n, buf);
    n = n % kRecords + 1;
  }
}

void BM_BarePwrite(benchmark::State& state) {
  int fd = open(BenchFile().c_str(), O_RDWR);
  char buf[kRecordSize];
  std::memset(buf, 'x', sizeof buf);
  int32_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pwrite(fd, buf, kRecordSize, kHeaderSize + (n - 1) * kRecordSize));
    n = n % kRecords + 1;
  }
  close(fd);
}

void BM_PagedLockUnlock(benchmark::State& state) {
  Table t;
  int32_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.file.LockRecord(n, false));
    t.file.UnlockRecord(n);
    n = n % kRecords + 1;
  }
}

void BM_BareLockUnlock(benchmark::State& state) {
  int fd = open(BenchFile().c_str(), O_RDWR);
  int32_t n = 1;
  for (auto _ : state) {
    struct flock fl {};
    fl.l_whence = SEEK_SET;
    // Each record gets its own one-byte lock, counting down from 0xEFFFFFFE: record 1 locks byte
    // 0xEFFFFFFD, record 2 byte 0xEFFFFFFC.
    fl.l_start = 0xEFFFFFFE - n;
    fl.l_len = 1;
    fl.l_type = F_WRLCK;
    // F_OFD_SETLK does not wait: a lock that conflicts fails at once instead of blocking.
    benchmark::DoNotOptimize(fcntl(fd, F_OFD_SETLK, &fl));
    fl.l_type = F_UNLCK;
    benchmark::DoNotOptimize(fcntl(fd, F_OFD_SETLK, &fl));
    n = n % kRecords + 1;
  }
  close(fd);
}

BENCHMARK(BM_PagedRead);
BENCHMARK(BM_BarePread);
BENCHMARK(BM_PagedWrite);
BENCHMARK(BM_BarePwrite);
BENCHMARK(BM_PagedLockUnlock);
BENCHMARK(BM_BareLockUnlock);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratio gives 0 when either run is missing, for instance a run that reported an error.
  auto ratio = [](const char* ours, const char* bare) {
    return bench::Ratio(ours, bare);
  };
  std::printf(
      "\nrecord read  through the paged file / bare pread : %.2f (goal <= "
      "1.3)\n",
      ratio("BM_PagedRead", "BM_BarePread"));
  std::printf(
      "record write through the paged file / bare pwrite: %.2f (goal <= 1.3)\n",
      ratio("BM_PagedWrite", "BM_BarePwrite"));
  std::printf(
      "record lock+unlock / bare lock pair               : %.2f (goal <= "
      "1.3)\n",
      ratio("BM_PagedLockUnlock", "BM_BareLockUnlock"));
  std::filesystem::remove(BenchFile());
  benchmark::Shutdown();
  return 0;
}
