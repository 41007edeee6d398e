// SPDX-License-Identifier: BSD-3-Clause
#include "bench/timing.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace chaosmix::bench {

// Measures only the calling thread's CPU time, as seconds plus nanoseconds × 1e-9.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsOf(const std::function<void()>& run) {
  const double start = threadSeconds();
  run();
  return threadSeconds() - start;
}

// Takes the vector by value so that sorting does not reorder the caller's samples. Examples: {3,
// 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

// Examples: 1.5 gives "1.50 s", 0.0025 gives "2.50 ms", and 0.00004 gives "40.0 us".
std::string formatTime(double seconds) {
  char text[32];
  if (seconds >= 1.0)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else
    std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

// The warm-up calls are not timed. a and b then alternate within each repetition, and first and
// second hold the samples of a and b respectively.
Medians measurePair(const std::function<void()>& a, const std::function<void()>& b,
                    int repetitions) {
  a();
  b();
  std::vector<double> first, second;
  for (int i = 0; i < repetitions; ++i) {
    first.push_back(secondsOf(a));
    second.push_back(secondsOf(b));
  }
  return {median(first), median(second)};
}

}  // namespace chaosmix::bench
