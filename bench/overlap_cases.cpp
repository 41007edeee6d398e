// SPDX-License-Identifier: BSD-3-Clause
#include "bench/overlap_cases.h"

#include "bench/heap_meter.h"
#include "bench/timing.h"
#include "cube/key_schedule.h"
#include "cube/permutation.h"
#include "cube/rounds.h"
#include "fold/driver.h"
#include "fold/fused_rounds.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/prepare_options.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace chaosmix::bench {

namespace {

using Octets = std::vector<std::uint8_t>;

// Every overlap case is a 512x512 image, 262144 cells.
constexpr std::size_t kSide = 512, kCells = kSide * kSide;
const CipherKey kKey = {0x3a, 0x91, 0x0c, 0x5e, 0xd2, 0x47, 0x88, 0x1f,
                        0xb3, 0x6d, 0x20, 0xe9, 0x74, 0x15, 0x9c, 0x42};
// The option that the two-thread variants pass to the one-call functions.
const PrepareOptions kTwo{.threads = 2};

std::shared_ptr<const Octets> randomImage(std::size_t octets) {
  // Offset by 11 from the size, so these images differ from those of the other tables at the same
  // size; each rng() draw is cut to its low octet.
  std::mt19937 rng(static_cast<unsigned>(octets) + 11);
  auto image = std::make_shared<Octets>(octets);
  for (auto& o : *image) o = static_cast<std::uint8_t>(rng());
  return image;
}

// One round of cube encryption on a gray image; the five variants share one image, one keystream
// buffer and one prepared cipher, all built here, outside any timing.
OverlapCase cubeCase() {
  const auto image = randomImage(kCells);
  const cube::CubeMapParams params = cube::deriveCubeMapParams(kKey);
  // Allocated once and overwritten by every run, so the keystream floor times the chain alone,
  // with no allocation.
  auto keystream = std::make_shared<Octets>(kCells);
  const auto prepared = std::make_shared<const CubeCipher>(kKey, kSide, kSide);
  const auto fillKeystream = [=] {
    // Seeded from the logistic seed of the key's cube map parameters.
    cube::cubeKeystream(*keystream, params.logisticSeed);
    benchmark::DoNotOptimize(keystream->data());
  };
  return {"cube encrypt 512x512 gray r1", static_cast<double>(kCells),
          [=] { benchmark::DoNotOptimize(cubeEncrypt(*image, kSide, kSide, 1, kKey)); },
          [=] { benchmark::DoNotOptimize(cubeEncrypt(*image, kSide, kSide, 1, kKey, kTwo)); },
          fillKeystream,
          [=] {
            // The one-call encryption's side: the permutation's reals and its gather table, in
            // memory of its own as the preparation allocates it.
            const cube::KeyReals reals = cube::keyReals(cube::scrambleKeyBits(kKey));
            // Allocated inside the run, so the side floor includes the table's allocation.
            std::vector<std::uint32_t> source(kCells);
            cube::buildCubeGather(source, cube::deriveCubeMapReals(reals));
            // Counting the unreached entries reads the whole table, so building it cannot be
            // dropped.
            benchmark::DoNotOptimize(
                std::count(source.begin(), source.end(), cube::kCubeUnreached));
          },
          [=] { benchmark::DoNotOptimize(prepared->encrypt(*image, 1)); }};
}

// Builds one image, both pairs of keystream buffers and a prepared cipher up front, then hands out
// closures that share them.
OverlapCase foldCase(CellKind kind, std::int32_t rounds) {
  const std::size_t octets = kind == CellKind::gray ? kCells : 3 * kCells;
  const auto image = randomImage(octets);
  // One round needs only the key's keystream and more rounds need a second one from the reversed
  // key: rounds 1 gives 1, rounds 10 gives 2.
  const int keys = std::min(rounds, 2);
  const double seedA = fold::roundKeystreamSeed(kKey);
  const double seedB = fold::roundKeystreamSeed(fold::reversedKey(kKey));
  // Both the gray and the colour pair exist whatever the kind; the kind picks which pair the
  // keystream floor fills, with octets or with int32 values.
  auto gray = std::make_shared<std::vector<Octets>>(2, Octets(kCells));
  auto colour = std::make_shared<std::vector<std::vector<std::int32_t>>>(
      2, std::vector<std::int32_t>(kCells));
  const auto prepared = std::make_shared<const FoldCipher>(kKey, kSide, kSide, kind);
  const auto fillKeystreams = [=] {
    // As the preparation draws them: both chains in one loop when two round keys are needed.
    if (kind == CellKind::gray) {
      // With two keys both chains run in one call, from seedA into buffer 0 and from seedB into
      // buffer 1.
      if (keys == 2)
        fold::fillPassKeystreams(seedA, seedB, (*gray)[0], (*gray)[1]);
      else
        fold::fillPassKeystream(seedA, std::span<std::uint8_t>((*gray)[0]));
      benchmark::DoNotOptimize((*gray)[0].data());
    } else {
      if (keys == 2)
        fold::fillPassKeystreams(seedA, seedB, (*colour)[0], (*colour)[1]);
      else
        fold::fillPassKeystream(seedA, std::span<std::int32_t>((*colour)[0]));
      benchmark::DoNotOptimize((*colour)[0].data());
    }
  };
  const std::string name = std::string("fold encrypt 512x512 ") +
                           (kind == CellKind::gray ? "gray" : "colour") + " r" +
                           std::to_string(rounds);
  return {name, static_cast<double>(octets),
          [=] {
            benchmark::DoNotOptimize(foldEncrypt(*image, kSide, kSide, kind, rounds, kKey));
          },
          [=] {
            benchmark::DoNotOptimize(foldEncrypt(*image, kSide, kSide, kind, rounds, kKey, kTwo));
          },
          fillKeystreams,
          [=] {
            // The box, the round keys and their fold orders, in memory of their own as the
            // preparation allocates them.
            std::vector<std::uint32_t> orders[2];
            // The box comes from the key and the 512x512 size; each needed round key is expanded
            // against it and then gives a fold order over all cells.
            const fold::BoxShape box =
                fold::foldBoxOf(kKey, {static_cast<std::int32_t>(kSide),
                                       static_cast<std::int32_t>(kSide)});
            fold::FoldRoundKey roundKeys[2];
            fold::expandRoundKey(kKey, box, kind, roundKeys[0]);
            // The second round key is made only when two are needed, from the reversed key, as
            // seedB is.
            if (keys == 2) fold::expandRoundKey(fold::reversedKey(kKey), box, kind, roundKeys[1]);
            for (int k = 0; k < keys; ++k) {
              orders[k].resize(kCells);
              fold::buildFoldOrder(box, roundKeys[k], orders[k]);
            }
            benchmark::DoNotOptimize(orders[0].data());
          },
          [=] { benchmark::DoNotOptimize(prepared->encrypt(*image, rounds)); }};
}

// Each variant names a column and points at the OverlapCase member that runs it, so one table
// drives both registration and measurement.
struct Variant {
  const char* name;
  std::function<void()> OverlapCase::*run;
};

// The order matters: printOverlapTable reads the keystream floor at index 2 and the rounds floor
// at index 4.
const Variant kVariants[] = {
    {"one_call/threads:1", &OverlapCase::oneThread},
    {"one_call/threads:2", &OverlapCase::twoThreads},
    {"floor/keystream", &OverlapCase::keystream},
    {"floor/side", &OverlapCase::side},
    {"floor/rounds", &OverlapCase::rounds},
};

// Measures one run on the steady clock, which never goes backwards, so the elapsed time is never
// negative.
double wallSeconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::vector<OverlapCase> overlapCases() {
  return {cubeCase(), foldCase(CellKind::colour, 1), foldCase(CellKind::colour, 10),
          foldCase(CellKind::gray, 1), foldCase(CellKind::gray, 10)};
}

void registerOverlapBenchmarks() {
  for (const OverlapCase& c : overlapCases()) {
    for (const Variant& v : kVariants) {
      std::string name = "overlap " + c.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      // Copied out of the case, so the registered lambda holds its own runnable after the case
      // vector is gone.
      const std::function<void()> run = c.*(v.run);
      const double octets = c.octets;
      // Timed in real time, since a run may work on two threads at once.
      benchmark::RegisterBenchmark((name + "/" + v.name).c_str(),
                                   [run, octets](benchmark::State& state) {
                                     for (auto _ : state) run();
                                     state.SetBytesProcessed(static_cast<std::int64_t>(
                                         octets * static_cast<double>(state.iterations())));
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

void printOverlapTable(std::ostream& out, int repetitions) {
  out << "\nThe preparation on one thread and on two (wall time over " << repetitions
      << " alternating runs: median [min, max]); floor = keystream + rounds (medians), what "
         "cannot overlap:\n\n| case |";
  for (const Variant& v : kVariants) out << ' ' << v.name << " |";
  out << " floor |\n|---|";
  // One alignment cell for each variant plus one for the floor column: six cells for five
  // variants.
  for (std::size_t i = 0; i <= std::size(kVariants); ++i) out << "---:|";
  out << '\n';
  for (const OverlapCase& c : overlapCases()) {
    std::vector<std::vector<double>> times(std::size(kVariants));
    // One untimed run of each variant comes first, so first-touch costs fall outside the measured
    // runs.
    for (const Variant& v : kVariants) (c.*(v.run))();  // warm-up
    // Each repetition runs every variant in turn, so slow drift in the machine spreads over all
    // columns alike.
    for (int r = 0; r < repetitions; ++r)
      for (std::size_t i = 0; i < std::size(kVariants); ++i)
        times[i].push_back(wallSeconds(c.*(kVariants[i].run)));
    out << "| " << c.name << " |";
    for (const std::vector<double>& t : times)
      out << ' ' << formatTime(median(t)) << " [" << formatTime(*std::min_element(t.begin(), t.end()))
          << ", " << formatTime(*std::max_element(t.begin(), t.end())) << "] |";
    // The floor adds the medians of the keystream and rounds columns: 3 ms and 5 ms give 8 ms.
    out << ' ' << formatTime(median(times[2]) + median(times[4])) << " |\n";
    out.flush();
  }
  out << "\n| one call, heap peak (output included) | threads:1 | threads:2 |\n|---|---:|---:|\n";
  // overlapCases() is called again, so the heap peaks come from newly built cases, one call of
  // each form.
  for (const OverlapCase& c : overlapCases()) {
    std::size_t peaks[2];
    for (int i = 0; i < 2; ++i) {
      resetHeapPeak();
      (i == 0 ? c.oneThread : c.twoThreads)();
      peaks[i] = heapPeakSinceReset();
    }
    char line[200];
    std::snprintf(line, sizeof line, "| %s | %.2f MB | %.2f MB |\n", c.name.c_str(),
                  static_cast<double>(peaks[0]) / 1e6, static_cast<double>(peaks[1]) / 1e6);
    out << line;
  }
}

}  // namespace chaosmix::bench
