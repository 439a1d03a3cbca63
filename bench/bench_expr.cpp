// Evaluation of compiled key expressions against hand-written C++ that
// produces the same bytes: "DTOS(D)" (the key of the punch index) and the
// text comparison of a record filter, TIPO = "E". Prints the ratio of each
// pair and the heap allocations per evaluation, counted by a replaced
// global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "bench/bench_ratio.h"
#include "expr/dbf_prscore.h"
#include "expr/dbf_prsfunc.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace {

std::atomic<int64_t> g_allocations{0};

}  // namespace

// Not inlined: the compiler would otherwise pair malloc with a sized delete
// it sees through and warn about a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// A parser over two variables: the date D and the text TIPO.
class TBenchParser : public expr::TCustomExpressionParser {
 public:
  TBenchParser() { BuildWordList(); }

  double date = 0;
  const char* tipo = "E";

 protected:
  void BuildWordList() override {
    WordList().Clear();
    expr::AddStandardWords(WordList(), true, false);
  }
  void ResolveUnknownName(std::string_view name) override {
    if (expr::CompareWordNames(name, "D") == 0) {
      AddDateTimeVariable(std::string(name), &date);
    } else if (expr::CompareWordNames(name, "TIPO") == 0) {
      AddStringVariable(std::string(name), &tipo);
    }
  }
  std::string CurrentExpression() const override { return std::string(); }
};

// The same eight bytes as DTOS, written by hand.
void HandDtos(double date, char* out) {
  int year, month, day;
  platform::DecodeDate(date, year, month, day);
  auto put = [](char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) {
      at[i] = static_cast<char>('0' + value % 10);
    }
  };
  put(out, year, 4);
  put(out + 4, month, 2);
  put(out + 6, day, 2);
  out[8] = '\0';
}

// Allocations per iteration of the loop that just ran.
void CountAllocations(benchmark::State& state, int64_t before) {
  state.counters["allocs/eval"] =
      static_cast<double>(g_allocations.load() - before) /
      static_cast<double>(state.iterations());
}

const double kFirstDate = 45356;  // 5 March 2024

void BM_DtosCompiled(benchmark::State& state) {
  TBenchParser parser;
  parser.Compile("DTOS(D)");
  parser.Evaluate();  // buffers grow once
  int64_t before = g_allocations.load();
  int step = 0;
  for (auto _ : state) {
    parser.date = kFirstDate + (step++ & 1023);
    parser.Evaluate();
    benchmark::DoNotOptimize(parser.ExpressionResult());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_DtosCompiled);

void BM_DtosHandWritten(benchmark::State& state) {
  char key[9];
  int64_t before = g_allocations.load();
  int step = 0;
  for (auto _ : state) {
    HandDtos(kFirstDate + (step++ & 1023), key);
    benchmark::DoNotOptimize(key);
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_DtosHandWritten);

const char* const kTipos[] = {"E", "S"};

void BM_FilterCompiled(benchmark::State& state) {
  TBenchParser parser;
  parser.Compile("TIPO = \"E\"");
  parser.Evaluate();
  int64_t before = g_allocations.load();
  int step = 0;
  for (auto _ : state) {
    parser.tipo = kTipos[step++ & 1];
    parser.Evaluate();
    benchmark::DoNotOptimize(*parser.ExpressionResult());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_FilterCompiled);

void BM_FilterHandWritten(benchmark::State& state) {
  int64_t before = g_allocations.load();
  int step = 0;
  for (auto _ : state) {
    const char* tipo = kTipos[step++ & 1];
    bool pass = platform::AnsiCompareText(tipo, "E") == 0;
    benchmark::DoNotOptimize(pass);
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_FilterHandWritten);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("DTOS(D): compiled / hand-written = %.2f\n",
              bench::Ratio("BM_DtosCompiled", "BM_DtosHandWritten"));
  std::printf("TIPO = \"E\": compiled / hand-written = %.2f\n",
              bench::Ratio("BM_FilterCompiled", "BM_FilterHandWritten"));
  benchmark::Shutdown();
  return 0;
}
