// The punch as the people at the business see it, on tables of 100,000
// people and 1,000,000 punches in the window's own layout:
//
//   BM_WindowPunch       a card typed into the punch field key by key, as a
//                        reader types it; timed from the last digit until
//                        the last-punch panel is painted, the post's push
//                        of the record to the disk included (goal: 50 ms,
//                        for the slowest too)
//   BM_FirstPunch        the same for the first punch of a window just
//                        started (its tables just opened)
//   BM_BareLocateAppend  the engine alone: one Locate by card number on the
//                        people table and one Append/Post on the punch
//                        table, with and without FlushToDisk
//   BM_StartupWindow     creating and showing the window and running its
//                        start-up steps
//   BM_StartupSteps      the start-up steps alone (FormActivate: the tables
//                        opened, the settings record, the last punch shown),
//                        the part that depends on the tables; as in the
//                        program, they run once the window is shown
//   BM_StartupOpenTables opening the three tables alone, in the same place
//                        (goal: the start-up steps within twice this; the
//                        whole window's start-up also builds its widgets,
//                        which do not depend on the tables)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// PONTO_BENCH_PUNCH_DIR keeps the tables between runs (they take a while to
// fill); otherwise they are made in a temporary folder removed at the end.
// Every run adds its punches to the punch table, as a time clock does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/conf_rules.h"
#include "app/core/tables.h"
#include "app/window/Principal.h"
#include "app/window/dialogs.h"
#include "bench/bench_ratio.h"
#include "db/fields.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace {

constexpr int kPeople = 100000;
constexpr int kPunches = 1000000;
constexpr int kPunchesPerDay = 4000;  // 250 working days
constexpr int kCardLength = 6;        // the settings' default

using TSteady = std::chrono::steady_clock;

double SecondsSince(TSteady::time_point start) {
  return std::chrono::duration<double>(TSteady::now() - start).count();
}

// ---- Folder and tables ----

const char* KeptFolder() { return std::getenv("PONTO_BENCH_PUNCH_DIR"); }

// With a trailing separator, as the window wants its data folder.
const std::string& Folder() {
  static const std::string folder = [] {
    std::filesystem::path path =
        KeptFolder() != nullptr ? std::filesystem::path(KeptFolder())
                                : std::filesystem::temp_directory_path() /
                                      ("ponto-bench-punch-" +
                                       std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// Written once the tables are complete, so that an interrupted fill is
// started again rather than measured.
std::string ReadyMark() { return Folder() + "punch-bench.ready"; }

std::string CardOf(int person) {
  return platform::PadLeft(std::to_string(person + 1), '0', kCardLength);
}

void FillPeople(storage::TDbf& pessoas) {
  db::TField& numero = pessoas.FieldByName("NUMERO");
  db::TField& nome = pessoas.FieldByName("NOME");
  db::TField& cargo = pessoas.FieldByName("CARGO");
  for (int p = 0; p < kPeople; ++p) {
    pessoas.Append();  // the insert hook writes the default schedule
    numero.SetAsString(CardOf(p));
    nome.SetAsString("FUNCIONARIO " + CardOf(p));
    cargo.SetAsString("OPERADOR");
    pessoas.Post();
  }
}

void FillPunches(storage::TDbf& mov) {
  static const char* kTimes[4] = {"08:00:00", "12:00:00", "13:00:00",
                                  "18:00:00"};
  db::TField& numero = mov.FieldByName("NUMERO");
  db::TField& data = mov.FieldByName("DATA");
  db::TField& hora = mov.FieldByName("HORA");
  db::TField& tipo = mov.FieldByName("TIPO");
  const platform::TDateTime first_day = platform::EncodeDate(2023, 1, 2);
  for (int i = 0; i < kPunches; ++i) {
    const int slot = (i / (kPunchesPerDay / 4)) % 4;
    mov.Append();
    numero.SetAsString(CardOf(i % kPeople));
    data.SetAsDateTime(first_day + i / kPunchesPerDay);
    hora.SetAsString(kTimes[slot]);
    tipo.SetAsString(slot % 2 == 0 ? "E" : "S");
    mov.Post();
    if ((i + 1) % 100000 == 0) {
      std::fprintf(stderr, "\r  punches: %d of %d", i + 1, kPunches);
    }
  }
  std::fprintf(stderr, "\n");
}

// Makes the three tables through the window's declarations, held
// exclusively while they are filled; kept when a previous run finished them.
void EnsureTables() {
  if (platform::FileExists(ReadyMark())) return;
  std::fprintf(stderr, "Filling %d people and %d punches in %s ...\n", kPeople,
               kPunches, Folder().c_str());
  for (const char* name : {"pessoas", "mov", "conf"}) {
    for (const char* ext : {".dbf", ".mdx"}) {
      std::error_code ignored;
      std::filesystem::remove(Folder() + name + ext, ignored);
    }
  }
  const TSteady::time_point start = TSteady::now();
  {
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    for (app::TTableId id : {app::tiPessoas, app::tiMov, app::tiConf}) {
      tables.Table(id).SetExclusive(true);
    }
    tables.Open();
    FillPeople(tables.pessoas);
    FillPunches(tables.mov);
    app::EnsureConfRecord(tables.conf);
  }
  std::FILE* mark = std::fopen(ReadyMark().c_str(), "wb");
  if (mark == nullptr) throw std::runtime_error("cannot write " + ReadyMark());
  std::fclose(mark);
  std::fprintf(stderr, "Filled in %.1f s\n", SecondsSince(start));
}

// ---- The window's outside world ----

// Answers every box at once and counts them: a punch of the benchmark must
// never raise one.
class TSilentDialogs : public app::TDialogs {
 public:
  void Message(QWidget*, const QString& text) override { Note(text); }
  void Information(QWidget*, const QString& text) override { Note(text); }
  bool Confirm(QWidget*, const QString& text) override {
    Note(text);
    return false;
  }
  app::TSaveAnswer AskSave(QWidget*, const QString& text) override {
    Note(text);
    return app::saDiscard;
  }
  bool PasswordQuery(QWidget*, const QString& caption, const QString&,
                     QString&) override {
    Note(caption);
    return false;
  }
  std::optional<QString> SaveFileName(QWidget*, const QString& suggested,
                                      const QString&) override {
    Note(suggested);
    return std::nullopt;
  }
  void ShowException(QWidget*, const QString& message) override {
    Note(message);
  }
  bool ShellOpen(QWidget*, const QString&, const QString& target) override {
    Note(target);
    return false;
  }

  int shown = 0;
  QString last;

 private:
  void Note(const QString& text) {
    ++shown;
    last = text;
  }
};

// 15/03/2024 08:01:02: inside the first window of the default schedule, so
// every punch is stored as an entry.
class TFixedClock : public platform::TClock {
 public:
  platform::TDateTime Now() const override {
    return platform::EncodeDate(2024, 3, 15) + (8 * 3600.0 + 60 + 2) / 86400.0;
  }
};

TSilentDialogs& Dialogs() {
  static TSilentDialogs dialogs;
  return dialogs;
}
const TFixedClock& Clock() {
  static const TFixedClock clock;
  return clock;
}

std::unique_ptr<app::TfPrincipal> NewWindow() {
  return std::make_unique<app::TfPrincipal>(
      Dialogs(), Clock(), app::TfPrincipal::TFolders{Folder(), Folder()});
}

// A key of a card reader: press and release with the digit's text.
void TypeKey(QWidget* target, char digit) {
  const int key = Qt::Key_0 + (digit - '0');
  const QString text(QChar::fromLatin1(digit));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Cards spread over the whole people table, the same in every run.
class TCards {
 public:
  std::string Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return CardOf(static_cast<int>((state_ >> 33) % kPeople));
  }

 private:
  std::uint64_t state_ = 12345;
};

// ---- Benchmarks ----

// The spread of a benchmark's punches, in milliseconds: the goal holds for
// every punch, not only on average.
struct TSpread {
  double median = 0, p99 = 0, slowest = 0;
};
TSpread window_punches, first_punches;

TSpread SpreadOf(std::vector<double> seconds) {
  TSpread spread;
  if (seconds.empty()) return spread;
  std::sort(seconds.begin(), seconds.end());
  auto at = [&seconds](double fraction) {
    const std::size_t i = static_cast<std::size_t>(
        std::ceil(fraction * static_cast<double>(seconds.size())));
    return seconds[std::min(seconds.size() - 1, i == 0 ? 0 : i - 1)] * 1000;
  };
  spread.median = at(0.5);
  spread.p99 = at(0.99);
  spread.slowest = seconds.back() * 1000;
  return spread;
}

void PutSpread(benchmark::State& state, const TSpread& spread) {
  state.counters["median_ms"] = spread.median;
  state.counters["p99_ms"] = spread.p99;
  state.counters["slowest_ms"] = spread.slowest;
}

// A window started as the program starts it, ready for cards.
std::unique_ptr<app::TfPrincipal> StartedWindow() {
  std::unique_ptr<app::TfPrincipal> window = NewWindow();
  window->FormActivate();
  window->show();
  QApplication::processEvents();
  return window;
}

// Types one card into the window; the time from the last digit until the
// panel is painted, or a negative time when the punch was not shown.
double Punch(app::TfPrincipal& window, const std::string& card) {
  for (std::size_t i = 0; i + 1 < card.size(); ++i) {
    TypeKey(window.edCartao, card[i]);
  }
  const TSteady::time_point start = TSteady::now();
  TypeKey(window.edCartao, card.back());
  window.grpUltimo->repaint();
  const double took = SecondsSince(start);
  if (window.lblNumero->text().toStdString() != card ||
      !window.edCartao->text().isEmpty()) {
    return -1;
  }
  return took;
}

void BM_WindowPunch(benchmark::State& state) {
  EnsureTables();
  std::unique_ptr<app::TfPrincipal> window = StartedWindow();
  if (window->CardLength() != kCardLength) {
    state.SkipWithError("unexpected card length");
    return;
  }
  const int shown_before = Dialogs().shown;
  TCards cards;
  std::vector<double> times;
  for (auto _ : state) {
    const std::string card = cards.Next();
    const double took = Punch(*window, card);
    if (took < 0) {
      state.SkipWithError(("punch not shown for card " + card).c_str());
      break;
    }
    state.SetIterationTime(took);
    times.push_back(took);
  }
  if (Dialogs().shown != shown_before) {
    state.SkipWithError(
        ("the window answered: " + Dialogs().last.toStdString()).c_str());
  }
  window_punches = SpreadOf(times);
  PutSpread(state, window_punches);
}

void BM_FirstPunch(benchmark::State& state) {
  EnsureTables();
  const int shown_before = Dialogs().shown;
  TCards cards;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<app::TfPrincipal> window = StartedWindow();
    state.ResumeTiming();
    const std::string card = cards.Next();
    const double took = Punch(*window, card);
    if (took < 0) {
      state.SkipWithError(("punch not shown for card " + card).c_str());
      break;
    }
    state.SetIterationTime(took);
    times.push_back(took);
  }
  if (Dialogs().shown != shown_before) {
    state.SkipWithError(
        ("the window answered: " + Dialogs().last.toStdString()).c_str());
  }
  first_punches = SpreadOf(times);
  PutSpread(state, first_punches);
}

// One Locate by card number and one appended punch, through tables opened
// as the window opens them.
void BareLocateAppend(benchmark::State& state, bool flush) {
  EnsureTables();
  app::TTableSet tables;
  tables.SetFilePath(Folder());
  tables.Open();
  db::TField& numero = tables.mov.FieldByName("NUMERO");
  db::TField& data = tables.mov.FieldByName("DATA");
  db::TField& hora = tables.mov.FieldByName("HORA");
  db::TField& tipo = tables.mov.FieldByName("TIPO");
  const platform::TDateTime now = Clock().Now();
  TCards cards;
  for (auto _ : state) {
    const std::string card = cards.Next();
    const TSteady::time_point start = TSteady::now();
    if (!tables.pessoas.Locate("Numero", db::TVariant(card), {})) {
      state.SkipWithError(("card not found: " + card).c_str());
      break;
    }
    tables.mov.Append();
    numero.SetAsString(card);
    data.SetAsDateTime(std::floor(now));
    hora.SetAsString("08:01:02");
    tipo.SetAsString("E");
    tables.mov.Post();
    if (flush) tables.mov.FlushToDisk();
    state.SetIterationTime(SecondsSince(start));
  }
}

void BM_BareLocateAppend(benchmark::State& state) {
  BareLocateAppend(state, false);
}
void BM_BareLocateAppendFlush(benchmark::State& state) {
  BareLocateAppend(state, true);
}

void BM_StartupWindow(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state) {
    const TSteady::time_point start = TSteady::now();
    std::unique_ptr<app::TfPrincipal> window = NewWindow();
    window->show();
    window->FormActivate();
    state.SetIterationTime(SecondsSince(start));
    if (window->lblNumero->text().isEmpty()) {
      state.SkipWithError("no last punch shown");
      break;
    }
  }
}

void BM_StartupSteps(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state) {
    std::unique_ptr<app::TfPrincipal> window = NewWindow();
    window->show();
    const TSteady::time_point start = TSteady::now();
    window->FormActivate();
    state.SetIterationTime(SecondsSince(start));
    if (window->lblNumero->text().isEmpty()) {
      state.SkipWithError("no last punch shown");
      break;
    }
  }
}

void BM_StartupOpenTables(benchmark::State& state) {
  EnsureTables();
  for (auto _ : state) {
    // Measured where the start-up steps run: right after a window was made
    // and shown (which leaves the processor's caches as it leaves them for
    // the steps), not in a loop that finds everything warm.
    std::unique_ptr<app::TfPrincipal> window = NewWindow();
    window->show();
    const TSteady::time_point start = TSteady::now();
    app::TTableSet tables;
    tables.SetFilePath(Folder());
    tables.Open();
    state.SetIterationTime(SecondsSince(start));
  }
}

BENCHMARK(BM_WindowPunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_FirstPunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_BareLocateAppend)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_BareLocateAppendFlush)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_StartupWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_StartupSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);
BENCHMARK(BM_StartupOpenTables)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// Real time per iteration in milliseconds (the reporter keeps nanoseconds
// scaled to the benchmark's unit).
double Millis(const std::string& name) {
  auto it = bench::Results().find(name);
  return it == bench::Results().end() ? 0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double punch = Millis("BM_WindowPunch");
    std::printf(
        "\npunch in the window, last digit to panel : %8.3f ms   (goal <= 50 "
        "ms)\n"
        "  median punch                           : %8.3f ms\n"
        "  99th percentile punch                  : %8.3f ms\n"
        "slowest punch in the window              : %8.3f ms   (goal <= 50 "
        "ms)\n"
        "first punch after start, median          : %8.3f ms\n"
        "first punch after start, 99th percentile : %8.3f ms\n"
        "first punch after start, slowest         : %8.3f ms   (goal <= 50 "
        "ms)\n"
        "bare Locate + append                     : %8.3f ms\n"
        "bare Locate + append + FlushToDisk       : %8.3f ms\n"
        "window punch / bare with flush           : %8.2f\n"
        "window start-up / opening the tables     : %8.2f     (the widgets "
        "built too)\n"
        "start-up steps alone / opening the tables: %8.2f     (goal <= 2)\n",
        punch, window_punches.median, window_punches.p99,
        window_punches.slowest, first_punches.median, first_punches.p99,
        first_punches.slowest, Millis("BM_BareLocateAppend"),
        Millis("BM_BareLocateAppendFlush"),
        bench::Ratio("BM_WindowPunch", "BM_BareLocateAppendFlush"),
        bench::Ratio("BM_StartupWindow", "BM_StartupOpenTables"),
        bench::Ratio("BM_StartupSteps", "BM_StartupOpenTables"));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_punch: %s\n", error.what());
    status = 1;
  }
  if (KeptFolder() == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
  benchmark::Shutdown();
  return status;
}
