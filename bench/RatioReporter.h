// A console reporter that keeps each run's real time per iteration, so that
// a benchmark program can print its ratios to the reference at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the first run whose name starts with `prefix`; 0 when none.
  double seconds(const std::string& prefix) const {
    for (const auto& [name, time] : seconds_)
      if (name.rfind(prefix, 0) == 0) return time;
    return 0;
  }

 private:
  std::map<std::string, double> seconds_;
};
