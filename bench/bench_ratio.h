// The time of each benchmark run, kept so a program can print ratios of its
// own against a peer's after the usual table.
#ifndef BENCH_BENCH_RATIO_H_
#define BENCH_BENCH_RATIO_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Real time per iteration, by full benchmark name ("BM_X/20000") and by the
// name without its arguments ("BM_X": the last run of that name).
inline std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      Results()[name] = run.GetAdjustedRealTime();
      Results()[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Time of `ours` over time of `base`; 0 when either is missing.
inline double Ratio(const std::string& ours, const std::string& base) {
  auto a = Results().find(ours);
  auto b = Results().find(base);
  if (a == Results().end() || b == Results().end() || b->second <= 0) return 0;
  return a->second / b->second;
}

}  // namespace bench

#endif  // BENCH_BENCH_RATIO_H_
