// SPDX-License-Identifier: BSD-3-Clause
#include "bench/prepared_cases.h"

#include "bench/heap_meter.h"
#include "bench/timing.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace chaosmix::bench {

namespace {

using Octets = std::vector<std::uint8_t>;

// Every prepared case is a 512x512 image, 262144 cells.
constexpr std::size_t kSide = 512, kCells = kSide * kSide;
const CipherKey kKey = {0x3a, 0x91, 0x0c, 0x5e, 0xd2, 0x47, 0x88, 0x1f,
                        0xb3, 0x6d, 0x20, 0xe9, 0x74, 0x15, 0x9c, 0x42};

std::shared_ptr<const Octets> randomImage(std::size_t octets) {
  // Offset by 7 from the size, so these images differ from those of the other tables at the same
  // size.
  std::mt19937 rng(static_cast<unsigned>(octets) + 7);
  auto image = std::make_shared<Octets>(octets);
  for (auto& o : *image) o = static_cast<std::uint8_t>(rng());
  return image;
}

// Rounds 3 gives " 512x512 r3".
std::string suffix(std::int32_t rounds) { return " 512x512 r" + std::to_string(rounds); }

}  // namespace

// Three cases for each of 1 and 3 rounds, cube, fold gray and fold colour, each pairing the
// one-call function with the same image through a cipher prepared once, here, outside timing.
std::vector<PreparedCase> preparedCases() {
  std::vector<PreparedCase> cases;
  const auto gray = randomImage(kCells);
  const auto colour = randomImage(3 * kCells);
  // The ciphers and images are shared_ptrs captured by value, so they outlive this function inside
  // the closures.
  const auto cube = std::make_shared<const CubeCipher>(kKey, kSide, kSide);
  const auto foldGray = std::make_shared<const FoldCipher>(kKey, kSide, kSide, CellKind::gray);
  const auto foldColour =
      std::make_shared<const FoldCipher>(kKey, kSide, kSide, CellKind::colour);
  for (const std::int32_t rounds : {1, 3}) {
    cases.push_back(
        {"cube encrypt" + suffix(rounds), static_cast<double>(kCells),
         [=] { benchmark::DoNotOptimize(cubeEncrypt(*gray, kSide, kSide, rounds, kKey)); },
         [=] { benchmark::DoNotOptimize(cube->encrypt(*gray, rounds)); }});
    cases.push_back({"fold encrypt gray" + suffix(rounds), static_cast<double>(kCells),
                     [=] {
                       benchmark::DoNotOptimize(
                           foldEncrypt(*gray, kSide, kSide, CellKind::gray, rounds, kKey));
                     },
                     [=] { benchmark::DoNotOptimize(foldGray->encrypt(*gray, rounds)); }});
    cases.push_back({"fold encrypt colour" + suffix(rounds), static_cast<double>(3 * kCells),
                     [=] {
                       benchmark::DoNotOptimize(
                           foldEncrypt(*colour, kSide, kSide, CellKind::colour, rounds, kKey));
                     },
                     [=] { benchmark::DoNotOptimize(foldColour->encrypt(*colour, rounds)); }});
  }
  return cases;
}

void printPreparedTables(std::ostream& out) {
  out << "\nA second image through a prepared cipher against the one-call form (medians of CPU "
         "time):\n\n| case | one call | prepared | ratio |\n|---|---:|---:|---:|\n";
  for (const PreparedCase& c : preparedCases()) {
    // Eleven runs on each side; the ratio divides the one-call median by the prepared one, so 20
    // ms against 8 ms prints 2.50 x.
    const Medians m = measurePair(c.oneCall, c.prepared, 11);
    char line[200];
    std::snprintf(line, sizeof line, "| %s | %s | %s | %.2f x |\n", c.name.c_str(),
                  formatTime(m.first).c_str(), formatTime(m.second).c_str(), m.first / m.second);
    out << line;
    // Flushed after each row, so every line shows as soon as it is measured.
    out.flush();
  }

  // Erases the three cipher types: prepare returns the cipher behind a shared_ptr<const void>,
  // which still destroys it as its real type, and call casts the pointer back.
  struct Held {
    const char* name;
    std::function<std::shared_ptr<const void>()> prepare;
    std::function<void(const void*)> call;
  };
  // Both images exist before any reset, so neither reading counts them.
  const Octets gray(kCells, 77), colour(3 * kCells, 77);
  const std::vector<Held> held = {
      {"CubeCipher",
       [] { return std::make_shared<const CubeCipher>(kKey, kSide, kSide); },
       [&](const void* c) {
         benchmark::DoNotOptimize(static_cast<const CubeCipher*>(c)->encrypt(gray, 5));
       }},
      {"FoldCipher gray",
       [] { return std::make_shared<const FoldCipher>(kKey, kSide, kSide, CellKind::gray); },
       [&](const void* c) {
         benchmark::DoNotOptimize(static_cast<const FoldCipher*>(c)->encrypt(gray, 10));
       }},
      {"FoldCipher colour",
       [] { return std::make_shared<const FoldCipher>(kKey, kSide, kSide, CellKind::colour); },
       [&](const void* c) {
         benchmark::DoNotOptimize(static_cast<const FoldCipher*>(c)->encrypt(colour, 10));
       }},
  };
  out << "\n| prepared 512x512 | held | per cell | peak of a call through it (output included) "
         "| per cell |\n|---|---:|---:|---:|---:|\n";
  for (const Held& h : held) {
    // The first reading is what the cipher keeps once built, after the construction's temporaries
    // are freed.
    resetHeapPeak();
    const std::shared_ptr<const void> cipher = h.prepare();
    const std::size_t kept = heapHeldSinceReset();
    // Reset again so the call's peak leaves out the held cipher and counts only the call, its
    // output included.
    resetHeapPeak();
    h.call(cipher.get());
    const std::size_t peak = heapPeakSinceReset();
    char line[200];
    // Both figures are divided by 262144 cells, for the colour cipher as well.
    std::snprintf(line, sizeof line, "| %s | %.2f MB | %.1f bytes | %.2f MB | %.1f bytes |\n",
                  h.name, static_cast<double>(kept) / 1e6,
                  static_cast<double>(kept) / static_cast<double>(kCells),
                  static_cast<double>(peak) / 1e6,
                  static_cast<double>(peak) / static_cast<double>(kCells));
    out << line;
  }
}

}  // namespace chaosmix::bench
