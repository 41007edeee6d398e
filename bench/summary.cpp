// SPDX-License-Identifier: BSD-3-Clause
#include "bench/summary.h"

#include "bench/bench_cases.h"
#include "bench/prepared_cases.h"
#include "bench/timing.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace chaosmix::bench {

namespace {





// Prints one number with a printf format into a 32-character buffer. snprintf cuts any longer
// text, so the result is at most 31 characters.
std::string formatNumber(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct CaseMedians {
  // A field stays 0 when the case has no reference or floor function. The table then prints "-"
  // for it instead of using the value.
  double reference = 0, library = 0, floor = 0;
};

// The three functions run in turn in every repetition, so that drifts of the machine hit all
// of them alike. A slow reference (seconds) gets no warm-up run.
CaseMedians measure(const BenchCase& c) {
  std::vector<double> ref, lib, flo;
  // With three repetitions or fewer there is no warm-up run. This is how a slow reference avoids
  // paying its cost one extra time.
  const bool warmUp = c.repetitions > 3;
  if (warmUp) {
    if (c.reference) c.reference();
    c.library();
    if (c.floor) c.floor();
  }
  for (int i = 0; i < c.repetitions; ++i) {
    if (c.reference) ref.push_back(secondsOf(c.reference));
    lib.push_back(secondsOf(c.library));
    if (c.floor) flo.push_back(secondsOf(c.floor));
  }
  CaseMedians m;
  // The library function runs in every case. The other two medians are taken only when samples
  // exist, since the median of an empty vector cannot be taken.
  m.library = median(lib);
  if (!ref.empty()) m.reference = median(ref);
  if (!flo.empty()) m.floor = median(flo);
  return m;
}

}  // namespace

void printSummary(std::ostream& out) {
  out << "Medians of CPU time; ratio = reference / chaosmix; keystream / floor = chaosmix\n"
      << "keystream / bare loop of the same number of logistic steps.\n\n"
      << "| case | reference | chaosmix | ratio | MB/s | keystream / floor |\n"
      << "|---|---:|---:|---:|---:|---:|\n";
  for (const BenchCase& c : benchCases()) {
    const CaseMedians m = measure(c);
    // Worked example: reference 2 ms and library 0.5 ms give "4.00 x". 10^6 octets in 0.01 s give
    // 10^6 / 0.01 / 10^6 = "100.0" MB/s. The floor column is library / floor, so 1.000 x means no
    // overhead beyond the bare loop.
    out << "| " << c.name << " | " << (c.reference ? formatTime(m.reference) : "-") << " | "
        << formatTime(m.library) << " | "
        << (c.reference ? formatNumber("%.2f x", m.reference / m.library) : "-") << " | "
        << (c.octets > 0 ? formatNumber("%.1f", c.octets / m.library / 1e6) : "-") << " | "
        << (c.floor ? formatNumber("%.3f x", m.library / m.floor) : "-") << " |\n";
    // Flushing shows each row as soon as its case finishes, rather than after all cases.
    out.flush();
  }
  // The prepared-cipher tables follow the main table on the same stream.
  printPreparedTables(out);
}

}  // namespace chaosmix::bench
