// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The preparation on two threads (chaosmix/prepare_options.h): each one-call case on one thread
// and on two, beside its floors: the keystream alone (the serial chain, at its floor already:
// nothing prepares in less), the side that runs beside it (the permutation tables, or the box,
// round keys and fold orders), and the rounds through a prepared cipher (with the packing and
// the output: what follows the preparation). The keystream plus the rounds is what cannot
// overlap, the floor of the two-thread one-call form. Times are wall-clock, since two threads
// work at once.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace chaosmix::bench {

struct OverlapCase {
  std::string name;
  double octets = 0;
  std::function<void()> oneThread;   // the one-call form, prepared on the calling thread
  std::function<void()> twoThreads;  // the same, PrepareOptions{.threads = 2}
  std::function<void()> keystream;   // the keystream chain(s) alone, into held buffers
  std::function<void()> side;        // what runs beside the keystream, allocating as it does
  std::function<void()> rounds;      // the same image through an already prepared cipher
};

std::vector<OverlapCase> overlapCases();

// Google Benchmark cases "overlap <case>/<variant>", in real time.
void registerOverlapBenchmarks();

// Medians and ranges of wall time over `repetitions` alternating runs of every variant, the
// floor (keystream + rounds), and the heap peak of the one-call form on one thread and on two.
void printOverlapTable(std::ostream& out, int repetitions);

}  // namespace chaosmix::bench
