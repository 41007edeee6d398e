// SPDX-License-Identifier: BSD-3-Clause
#include "bench/bench_cases.h"

#include "bench/aes_ctr.h"
#include "common/logistic.h"
#include "cube/key_schedule.h"
#include "cube/rounds.h"
#include "fold/box_shape.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <reference.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace chaosmix::bench {

namespace {

using Octets = std::vector<std::uint8_t>;

// The same bytes as the key of the memory, overlap and prepared tables, so every table runs one
// key schedule.
const CipherKey kKey = {0x3a, 0x91, 0x0c, 0x5e, 0xd2, 0x47, 0x88, 0x1f,
                        0xb3, 0x6d, 0x20, 0xe9, 0x74, 0x15, 0x9c, 0x42};

// The generator is seeded with the size, so a given size gives the same image on every call and
// every run; the shared_ptr lets each benchmark closure copy a pointer rather than the octets, and
// keeps the image alive as long as any closure.
std::shared_ptr<const Octets> randomImage(std::size_t octets) {
  std::mt19937 rng(static_cast<unsigned>(octets));
  std::uniform_int_distribution<int> octet(0, 255);
  auto image = std::make_shared<Octets>(octets);
  for (auto& o : *image) o = static_cast<std::uint8_t>(octet(rng));
  return image;
}

// Labels a square image: 256 gives "256x256".
std::string sizeName(std::size_t side) {
  return std::to_string(side) + "x" + std::to_string(side);
}

// Adds an encrypt and a decrypt case for each of 1 and 5 rounds, four cases per side, all on one
// random side*side gray image.
void addCubeCases(std::vector<BenchCase>& cases, std::size_t side) {
  const std::size_t n = side * side;
  const auto image = randomImage(n);
  for (const std::int32_t rounds : {1, 5}) {
    // Encrypted once here with the library, so both decrypt variants undo the same ciphertext and
    // producing it stays outside the timing.
    const auto cipher =
        std::make_shared<const Octets>(chaosmix::cubeEncrypt(*image, side, side, rounds, kKey));
    // Side 512 with 5 rounds gives " 512x512 r5".
    const std::string suffix = " " + sizeName(side) + " r" + std::to_string(rounds);
    // The empty fourth member is the floor, so main registers only the reference and chaosmix
    // variants of these cases.
    cases.push_back({"cube encrypt" + suffix, static_cast<double>(n),
                     [=] {
                       benchmark::DoNotOptimize(
                           reference::cubeEncrypt(*image, side, side, rounds, kKey));
                     },
                     [=] {
                       benchmark::DoNotOptimize(
                           chaosmix::cubeEncrypt(*image, side, side, rounds, kKey));
                     },
                     {}});
    cases.push_back({"cube decrypt" + suffix, static_cast<double>(n),
                     [=] {
                       benchmark::DoNotOptimize(
                           reference::cubeDecrypt(*cipher, side, side, rounds, kKey));
                     },
                     [=] {
                       benchmark::DoNotOptimize(
                           chaosmix::cubeDecrypt(*cipher, side, side, rounds, kKey));
                     },
                     {}});
  }
}

// The keystream alone, and the floor: the same number of steps in a bare loop.
void addKeystreamCase(std::vector<BenchCase>& cases, std::size_t side) {
  const std::size_t n = side * side;
  // Both keystream variants start from the logistic seed that the cube key schedule derives from
  // the key.
  const double seed = cube::deriveCubeMapParams(kKey).logisticSeed;
  Octets probe(n);
  // Run once, outside timing, to learn how many logistic steps the reference keystream takes for n
  // octets; the floor replays exactly that many.
  const std::uint64_t steps = reference::cubeKeystream(probe, seed);
  cases.push_back({"cube keystream " + sizeName(side), static_cast<double>(n),
                   [=] {
                     // The buffer is allocated inside each timed run, so both keystream variants
                     // pay the same allocation.
                     Octets ks(n);
                     benchmark::DoNotOptimize(reference::cubeKeystream(ks, seed));
                     // Both the reference's returned step count and the buffer are kept alive, so
                     // neither the result nor the writes can be dropped.
                     benchmark::DoNotOptimize(ks.data());
                   },
                   [=] {
                     Octets ks(n);
                     cube::cubeKeystream(ks, seed);
                     // Only the buffer is passed to DoNotOptimize here, which keeps the
                     // keystream's writes observable.
                     benchmark::DoNotOptimize(ks.data());
                   },
                   [=] { benchmark::DoNotOptimize(logisticFloor(steps, 0.3)); }});
}

void addFoldCases(std::vector<BenchCase>& cases, std::size_t side, CellKind kind) {
  const std::size_t n = side * side;
  // Colour takes three octets per cell, so 512x512 colour is 786432 octets against 262144 for
  // gray; throughput is counted in these octets.
  const std::size_t octets = kind == CellKind::gray ? n : 3 * n;
  const auto image = randomImage(octets);
  const std::string kindName = kind == CellKind::gray ? "gray" : "colour";
  for (const std::int32_t rounds : {1, 10}) {
    const auto cipher = std::make_shared<const Octets>(
        chaosmix::foldEncrypt(*image, side, side, kind, rounds, kKey));
    const std::string suffix =
        " " + sizeName(side) + " " + kindName + " r" + std::to_string(rounds);
    // The ten-round cases get fewer summary repetitions, 7 against 11.
    const int repetitions = rounds > 1 ? 7 : 11;
    cases.push_back({"fold encrypt" + suffix, static_cast<double>(octets),
                     [=] {
                       benchmark::DoNotOptimize(
                           reference::foldEncrypt(*image, side, side, kind, rounds, kKey));
                     },
                     [=] {
                       benchmark::DoNotOptimize(
                           chaosmix::foldEncrypt(*image, side, side, kind, rounds, kKey));
                     },
                     {},
                     repetitions});
    cases.push_back({"fold decrypt" + suffix, static_cast<double>(octets),
                     [=] {
                       benchmark::DoNotOptimize(
                           reference::foldDecrypt(*cipher, side, side, kind, rounds, kKey));
                     },
                     [=] {
                       benchmark::DoNotOptimize(
                           chaosmix::foldDecrypt(*cipher, side, side, kind, rounds, kKey));
                     },
                     {},
                     repetitions});
  }
}

void addBoxShapeCase(std::vector<BenchCase>& cases) {
  constexpr std::int32_t kPrime = 999'999'937;  // the largest prime below 10^9
  // Octets 0 makes main set no bytes processed for this case; it also asks for only three summary
  // repetitions.
  cases.push_back({"makeBoxShape 999999937 cells", 0,
                   [] { benchmark::DoNotOptimize(reference::makeBoxShape(kPrime, 1, 258, 3)); },
                   [] { benchmark::DoNotOptimize(fold::makeBoxShape({kPrime, 1, 258, 3})); },
                   {},
                   3});
}

void addAesCase(std::vector<BenchCase>& cases, std::size_t octets, const std::string& name) {
  const auto image = randomImage(octets);
  // The reference is empty, so main registers only the library variant of this context case.
  cases.push_back({"AES-128-CTR " + name + " (context)", static_cast<double>(octets),
                   {},
                   [=] { benchmark::DoNotOptimize(aes128Ctr(*image)); },
                   {}});
}

}  // namespace

// Each step needs the previous result, so the loop measures the chain's latency; returning x keeps
// the loop from being removed.
double logisticFloor(std::uint64_t steps, double x) {
  for (std::uint64_t i = 0; i < steps; ++i) x = logisticStep(x);
  return x;
}

// Cases come out in this order: cube at sides 256 and 512, the two keystreams, gray and colour
// fold at 512, the box shape, then AES.
std::vector<BenchCase> benchCases() {
  std::vector<BenchCase> cases;
  addCubeCases(cases, 256);
  addCubeCases(cases, 512);
  addKeystreamCase(cases, 256);
  addKeystreamCase(cases, 512);
  addFoldCases(cases, 512, CellKind::gray);
  addFoldCases(cases, 512, CellKind::colour);
  addBoxShapeCase(cases);
  // The AES sizes match the gray and colour fold octet counts, so their throughputs compare
  // directly.
  addAesCase(cases, 512 * 512, "512x512 gray");
  addAesCase(cases, 3 * 512 * 512, "512x512 colour");
  return cases;
}

}  // namespace chaosmix::bench
