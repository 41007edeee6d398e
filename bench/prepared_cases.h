// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// What a prepared cipher saves: an image through a cipher prepared for its key and shape (the
// second and every later image of a set) against the one-call form, which prepares again.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace chaosmix::bench {

struct PreparedCase {
  std::string name;
  double octets = 0;
  std::function<void()> oneCall;   // the free function: prepare, then run once
  std::function<void()> prepared;  // the same image through an already prepared cipher
};

std::vector<PreparedCase> preparedCases();

// Medians of CPU time of both forms side by side, then the memory a prepared cipher holds and
// the peak heap of a call through it.
void printPreparedTables(std::ostream& out);

}  // namespace chaosmix::bench
