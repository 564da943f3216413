#pragma once
// A console reporter for the benchmarks that keeps every repetition's times
// for medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kbench {

// Console output as usual, keeping every repetition's time for the medians
// (or, with --benchmark_report_aggregates_only=true, the median itself).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> real, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
        const std::string key = run.run_name.function_name + "/" + run.run_name.args;
        real[key].push_back(run.GetAdjustedRealTime());
        cpu[key].push_back(run.GetAdjustedCPUTime());
      }
    ConsoleReporter::ReportRuns(runs);
  }
  static double median(const std::map<std::string, std::vector<double>>& times, const std::string& name) {
    auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return 0.0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
  }
};

}  // namespace kbench
