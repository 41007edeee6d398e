// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Timing for the summary tables: medians of this thread's CPU time, so that on a shared machine
// a run that is descheduled for a while does not count the time it waited.

#include <functional>
#include <string>
#include <vector>

namespace chaosmix::bench {

double threadSeconds();
double secondsOf(const std::function<void()>& run);
double median(std::vector<double> v);
std::string formatTime(double seconds);

struct Medians {
  double first = 0, second = 0;
};

// Runs a and b in turn `repetitions` times after one warm-up each (so that drifts of the
// machine hit both alike) and returns the medians of their CPU times.
Medians measurePair(const std::function<void()>& a, const std::function<void()>& b,
                    int repetitions);

}  // namespace chaosmix::bench
