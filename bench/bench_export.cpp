// The punch exports against a plain buffered write loop writing the same
// bytes: 1,000,000 punches of 10,000 people, to the fixed-width text file and
// to the semicolon file. Also the walk over the punch table alone (reading
// the four fields, writing nothing), which is where the export's time goes,
// and the text export with a progress callback. Prints the ratios after the
// runs (goal: an export at most 3 times the plain loop; the goal's ratios
// come from turns taken in a row, see InterleavedRatio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/punch_export.h"
#include "app/core/tables.h"
#include "bench/bench_ratio.h"
#include "db/fields.h"
#include "platform/files.h"
#include "storage/dbf.h"

namespace {

constexpr int kPunches = 1000000;
constexpr int kPeople = 10000;

// PONTO_BENCH_EXPORT_DIR keeps the tables between runs (for profiling);
// otherwise they are made in a temporary folder and removed at the end.
const char* KeptFolder() { return std::getenv("PONTO_BENCH_EXPORT_DIR"); }

const std::string& Folder() {
  static const std::string folder = [] {
    if (KeptFolder() != nullptr) {
      std::filesystem::create_directories(KeptFolder());
      return std::string(KeptFolder());
    }
    std::string f =
        (std::filesystem::temp_directory_path() /
         ("ponto-bench-export-" + std::to_string(platform::ProcessId())))
            .string();
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// Table `id` as the program declares it (app/core/tables.h), in Folder().
void Declare(app::TTableId id, storage::TDbf& t) {
  app::DeclareTable(id, t);
  t.SetFilePath(Folder() + "/");
}

// The two tables, filled once: people "000001" … "010000", and punches of
// consecutive people, four a day, over 100 days.
struct Tables {
  storage::TDbf pessoas;
  storage::TDbf mov;
  Tables() {
    Declare(app::tiPessoas, pessoas);
    Declare(app::tiMov, mov);
    const bool fill = !platform::FileExists(mov.PhysicalFileName());
    pessoas.Open();
    mov.Open();
    if (fill) Fill();
  }
  static std::string Number(int person) {
    return platform::PadLeft(std::to_string(person + 1), '0', 6);
  }
  void Fill() {
    for (int p = 0; p < kPeople; ++p) {
      pessoas.Append();
      pessoas.FieldByName("NUMERO").SetAsString(Number(p));
      pessoas.FieldByName("NOME").SetAsString("FUNCIONARIO " + Number(p));
      pessoas.Post();
    }
    const char* times[4] = {"08:00:00", "12:00:00", "13:00:00", "18:00:00"};
    const platform::TDateTime first_day = platform::EncodeDate(2024, 1, 1);
    for (int i = 0; i < kPunches; ++i) {
      const int slot = i / kPeople;  // 4 slots a day
      mov.Append();
      mov.FieldByName("NUMERO").SetAsString(Number(i % kPeople));
      mov.FieldByName("DATA").SetAsDateTime(first_day + slot / 4);
      mov.FieldByName("HORA").SetAsString(times[slot % 4]);
      mov.FieldByName("TIPO").SetAsString(slot % 2 == 0 ? "E" : "S");
      mov.Post();
    }
  }
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

app::TExportOptions AllDays() {
  app::TExportOptions options;
  options.start = platform::EncodeDate(2024, 1, 1);
  options.end = platform::EncodeDate(2024, 12, 31);
  return options;
}

std::string OutFile(const char* name) { return Folder() + "/" + name; }

void ExportBench(benchmark::State& state, app::TExportFormat format,
                 const char* name, bool progress) {
  Tables& t = TheTables();
  app::TPunchExporter exporter(t.mov, t.pessoas);
  long reports = 0;
  if (progress) {
    exporter.on_progress = [&reports](int position, int maximum) {
      reports += position <= maximum;
    };
  }
  for (auto _ : state) {
    const int count = exporter.Export(format, OutFile(name), AllDays());
    if (count != kPunches) state.SkipWithError("wrong count");
  }
  state.counters["reports"] = static_cast<double>(reports);
}

void BM_ExportText(benchmark::State& state) {
  ExportBench(state, app::efText, "Moviment.txt", false);
}
void BM_ExportTextWithProgress(benchmark::State& state) {
  ExportBench(state, app::efText, "Moviment.txt", true);
}
void BM_ExportCsv(benchmark::State& state) {
  ExportBench(state, app::efCsv, "Moviment.csv", false);
}

// The lines of an exported file.
std::vector<std::string> LinesOf(const char* exported) {
  const std::string bytes = platform::ReadWholeFile(OutFile(exported));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at) + 1;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Writes the lines again, line by line, through a buffered stream: the cost
// of the bytes alone.
void WriteLines(const std::vector<std::string>& lines) {
  std::FILE* f = std::fopen(OutFile("plain.out").c_str(), "wb");
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

void PlainLoop(benchmark::State& state, const char* exported) {
  if (!platform::FileExists(OutFile(exported))) {
    state.SkipWithError("run the export benchmark first");
    return;
  }
  const std::vector<std::string> lines = LinesOf(exported);
  for (auto _ : state) WriteLines(lines);
}

// The ratio the goal is about. Both sides write 30-45 MB, so the system's
// flushing of written pages weighs on whichever runs when it starts: the
// export and the plain loop take turns, several times, and the middle
// times of each side are compared.
double InterleavedRatio(app::TExportFormat format, const char* name) {
  constexpr int kTurns = 7;
  Tables& t = TheTables();
  app::TPunchExporter exporter(t.mov, t.pessoas);
  exporter.Export(format, OutFile(name), AllDays());
  const std::vector<std::string> lines = LinesOf(name);
  std::vector<double> exports, plains;
  auto seconds = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
  };
  for (int turn = 0; turn < kTurns; ++turn) {
    exports.push_back(
        seconds([&] { exporter.Export(format, OutFile(name), AllDays()); }));
    plains.push_back(seconds([&] { WriteLines(lines); }));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return median(exports) / median(plains);
}

void BM_PlainLoopText(benchmark::State& state) {
  PlainLoop(state, "Moviment.txt");
}
void BM_PlainLoopCsv(benchmark::State& state) {
  PlainLoop(state, "Moviment.csv");
}

// The walk alone: the punch table in stored order, its four fields read.
void BM_WalkOnly(benchmark::State& state) {
  Tables& t = TheTables();
  t.mov.SetIndexName("");
  db::TField& numero = t.mov.FieldByName("NUMERO");
  db::TField& data = t.mov.FieldByName("DATA");
  db::TField& hora = t.mov.FieldByName("HORA");
  db::TField& tipo = t.mov.FieldByName("TIPO");
  for (auto _ : state) {
    t.mov.DisableControls();
    std::size_t bytes = 0;
    for (t.mov.First(); !t.mov.Eof(); t.mov.Next()) {
      bytes += numero.AsString().size() + hora.AsString().size() +
               tipo.AsString().size();
      benchmark::DoNotOptimize(data.AsDateTime());
    }
    t.mov.EnableControls();
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportTextWithProgress)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PlainLoopText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLoopCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool all = benchmark::GetBenchmarkFilter() == "all" ||
                   benchmark::GetBenchmarkFilter().empty();
  std::printf(
      "\ntext export / plain loop           : %.2f (goal <= 3; middle of 7 "
      "turns each)\n"
      "semicolon export / plain loop      : %.2f (goal <= 3; middle of 7 "
      "turns each)\n"
      "text export with progress / without: %.2f (goal ~ 1)\n"
      "walk alone / plain loop (text)     : %.2f\n",
      all ? InterleavedRatio(app::efText, "Moviment.txt") : 0.0,
      all ? InterleavedRatio(app::efCsv, "Moviment.csv") : 0.0,
      bench::Ratio("BM_ExportTextWithProgress/iterations:3",
                   "BM_ExportText/iterations:3"),
      bench::Ratio("BM_WalkOnly/iterations:3",
                   "BM_PlainLoopText/iterations:3"));
  if (KeptFolder() == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
  benchmark::Shutdown();
  return 0;
}
