// Many stations on one data folder at a shift change: 16 processes punch on
// the same tables for 60 seconds, each at random moments, one punch every 2
// seconds on average (waits drawn uniformly between 0 and 4 seconds). Each
// punch goes the window's way: the card looked up, the punch classified and
// posted, which pushes the record to the disk (TPunchRecorder on tables
// declared as the window declares them); a station that then pauses longer
// than the window's settle delay pushes the index (FlushToDisk) after that
// delay, untimed, as the window does. Each station has people of its own,
// so every punch it reports can be found again.
//
// Prints each station's median, 99th percentile and slowest punch, then the
// worst of them against the goals, and checks that every reported punch is
// in the table exactly once.
//
// Arguments: [stations [seconds]] (default 16 and 60).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/conf_rules.h"
#include "app/core/punch_rules.h"
#include "app/core/tables.h"
#include "db/fields.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace {

constexpr int kPeoplePerStation = 50;

std::string Card(int station, int person) {
  char card[16];
  std::snprintf(card, sizeof card, "%02d%04d", station, person);
  return card;
}

// The tables, with the people of every station.
void MakeTables(const std::string& folder, int stations) {
  app::TTableSet t;
  t.SetFilePath(folder);
  t.Open();
  app::EnsureConfRecord(t.conf);
  for (int s = 0; s < stations; ++s) {
    for (int p = 0; p < kPeoplePerStation; ++p) {
      t.pessoas.Append();
      t.pessoas.FieldByName("NUMERO").SetAsString(Card(s, p));
      t.pessoas.FieldByName("NOME").SetAsString("PESSOA " + Card(s, p));
      t.pessoas.Post();
    }
  }
  t.CloseQuietly();
}

// One station: punches until `seconds` have passed; writes one line per
// stored punch into `report`: milliseconds, NUMERO, DATA, HORA.
int RunStation(const std::string& folder, int station, double seconds,
               const std::string& report) {
  using Clock = std::chrono::steady_clock;
  app::TTableSet t;
  t.SetFilePath(folder);
  t.Open();
  platform::TSystemClock clock;
  app::TPunchRecorder recorder(t.pessoas, t.mov, t.conf, clock);
  std::mt19937 random(static_cast<unsigned>(station * 7919 + ::getpid()));
  std::uniform_real_distribution<double> wait(0.0, 4.0);
  std::uniform_int_distribution<int> person(0, kPeoplePerStation - 1);
  std::ofstream out(report);
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(seconds));
  constexpr double kSettle = app::kSettleDelayMs / 1000.0;
  bool unsettled = false;
  for (;;) {
    double pause = wait(random);
    if (unsettled && pause > kSettle) {
      std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
      t.mov.FlushToDisk();
      unsettled = false;
      pause -= kSettle;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    if (Clock::now() >= end) break;
    const Clock::time_point start = Clock::now();
    const app::TPunchResult result =
        recorder.Record(Card(station, person(random)));
    if (result.outcome != app::poStored) continue;
    unsettled = true;
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out << ms << ' ' << result.numero << ' ' << platform::DateToStr(result.date)
        << ' ' << platform::FormatDateTime("hh:nn:ss", result.now) << '\n';
    out.flush();
  }
  t.CloseQuietly();
  return 0;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto i = static_cast<std::size_t>(
      std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, i == 0 ? 0 : i - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int stations = argc > 1 ? std::atoi(argv[1]) : 16;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("ponto-bench-stations-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string folder = dir.string() + "/";
  MakeTables(folder, stations);

  std::vector<pid_t> children;
  for (int s = 0; s < stations; ++s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 1;
      try {
        code = RunStation(folder, s, seconds,
                          folder + "station-" + std::to_string(s) + ".txt");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "station %d: %s\n", s, e.what());
      }
      std::_Exit(code);
    }
    children.push_back(pid);
  }
  bool failed = false;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }

  // What the stations reported, and their times.
  std::map<std::string, int> reported;  // NUMERO DATA HORA -> times
  double worst_p99 = 0, worst = 0;
  long punches = 0;
  for (int s = 0; s < stations; ++s) {
    std::ifstream in(folder + "station-" + std::to_string(s) + ".txt");
    std::vector<double> times;
    double ms;
    std::string numero, data, hora;
    while (in >> ms >> numero >> data >> hora) {
      times.push_back(ms);
      ++reported[numero + " " + data + " " + hora];
    }
    punches += static_cast<long>(times.size());
    const double p99 = Percentile(times, 0.99);
    const double slowest = times.empty() ? 0 : Percentile(times, 1.0);
    worst_p99 = std::max(worst_p99, p99);
    worst = std::max(worst, slowest);
    std::printf(
        "station %2d: %4zu punches, median %6.2f ms, 99th percentile %6.2f "
        "ms, slowest %6.2f ms\n",
        s, times.size(), Percentile(times, 0.5), p99, slowest);
  }

  // Every reported punch is in the table, once.
  app::TTableSet t;
  t.SetFilePath(folder);
  t.Open();
  std::map<std::string, int> stored;
  for (t.mov.First(); !t.mov.Eof(); t.mov.Next()) {
    ++stored[t.mov.FieldByName("NUMERO").AsString() + " " +
             platform::DateToStr(t.mov.FieldByName("DATA").AsDateTime()) + " " +
             t.mov.FieldByName("HORA").AsString()];
  }
  t.CloseQuietly();
  long lost = 0;
  for (const auto& [key, times] : reported) {
    const auto it = stored.find(key);
    if (it == stored.end() || it->second != times) ++lost;
  }
  std::printf("%d stations, %.0f s: %ld punches reported stored\n", stations,
              seconds, punches);
  std::printf(
      "99th percentile punch, worst station : %8.2f ms (goal < 50 ms)\n",
      worst_p99);
  std::printf(
      "slowest punch, any station           : %8.2f ms (goal < 200 ms)\n",
      worst);
  std::printf("reported punches missing or doubled  : %8ld (goal 0)\n", lost);
  std::filesystem::remove_all(dir);
  return failed || lost != 0 ? 1 : 0;
}
