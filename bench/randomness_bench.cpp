// SPDX-License-Identifier: BSD-3-Clause
// The NIST SP 800-22 suite on 10^6-bit sequences: the whole suite on one sequence, each test
// alone, and a set of sequences spread over the cores (filter: --benchmark_filter=randomness).

#include <chaosmix/randomness.h>

#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

namespace {

using namespace chaosmix::randomness;

// Draws 125000 octets from a 64-bit Mersenne Twister, keeping the low 8 bits of each draw, and
// packs them into 125000 × 8 = 10^6 bits. The same seed always gives the same sequence, so runs of
// the benchmark compare.
BitSequence randomMillion(std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> octets(125000);
  for (auto& o : octets) o = static_cast<std::uint8_t>(rng());
  return BitSequence::fromOctets(octets);
}

// The sequence is built once, outside the timed loop. Items processed counts bits, so the rate
// shown is bits per second.
void suiteOneSequence(benchmark::State& state) {
  const BitSequence bits = randomMillion(1);
  for (auto _ : state) benchmark::DoNotOptimize(runSuite(bits));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(suiteOneSequence)->Name("randomness suite 10^6 bits")->Unit(benchmark::kMillisecond);

// The eight sequences come from seeds 10 to 17. The benchmark argument (1 or 2) is the thread
// count handed to runSuite, and each iteration counts 8 × 10^6 bits.
void suiteManySequences(benchmark::State& state) {
  std::vector<BitSequence> sequences;
  for (std::uint32_t i = 0; i < 8; ++i) sequences.push_back(randomMillion(10 + i));
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(runSuite(sequences, Parameters{}, threads));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 8000000);
}
// UseRealTime reports wall-clock time, which is the time that spreading the sequences over threads
// can shorten.
BENCHMARK(suiteManySequences)
    ->Name("randomness suite 8 x 10^6 bits, threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each single test gets its own fixed sequence (seed 2), built before the loop, so only the test
// itself is timed.
template <typename Run>
void oneTest(benchmark::State& state, Run run) {
  const BitSequence bits = randomMillion(2);
  for (auto _ : state) benchmark::DoNotOptimize(run(bits));
}

// Registers oneTest with a lambda that evaluates expr on the sequence b. The label becomes both
// the capture name and the suffix of the shown name, e.g. "randomness test runs".
#define CHAOSMIX_RANDOMNESS_TEST(label, expr)                                              \
  BENCHMARK_CAPTURE(oneTest, label, [](const BitSequence& b) { return expr; })             \
      ->Name("randomness test " #label)                                                     \
      ->Unit(benchmark::kMillisecond)

CHAOSMIX_RANDOMNESS_TEST(frequency, frequency(b));
CHAOSMIX_RANDOMNESS_TEST(block_frequency, blockFrequency(b, 128));
CHAOSMIX_RANDOMNESS_TEST(cumulative_sums, cumulativeSums(b, false));
CHAOSMIX_RANDOMNESS_TEST(runs, runs(b));
CHAOSMIX_RANDOMNESS_TEST(longest_run, longestRunOfOnes(b));
CHAOSMIX_RANDOMNESS_TEST(rank, binaryMatrixRank(b));
CHAOSMIX_RANDOMNESS_TEST(dft, discreteFourierTransform(b));
CHAOSMIX_RANDOMNESS_TEST(non_overlapping_template,
                         nonOverlappingTemplate(b, 9, 8, Arithmetic::reference));
CHAOSMIX_RANDOMNESS_TEST(overlapping_template, overlappingTemplate(b));
CHAOSMIX_RANDOMNESS_TEST(universal, universal(b));
CHAOSMIX_RANDOMNESS_TEST(approximate_entropy, approximateEntropy(b));
CHAOSMIX_RANDOMNESS_TEST(random_excursions, randomExcursions(b));
CHAOSMIX_RANDOMNESS_TEST(random_excursions_variant, randomExcursionsVariant(b));
CHAOSMIX_RANDOMNESS_TEST(serial, serial(b));
CHAOSMIX_RANDOMNESS_TEST(linear_complexity, linearComplexity(b));

}  // namespace
