// SPDX-License-Identifier: BSD-3-Clause
// The batch's prepared ciphers: one preparation per shape however many workers ask at once,
// the least recently used shape dropped beyond the capacity, failures not kept.

#include "cli/cipher_cache.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chaosmix::cli {
namespace {

const CipherKey kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

TEST(CipherCache, WorkersAskingAtOnceShareOnePreparationPerShape) {
  // The arguments after the key are the round count (2, matching the foldEncrypt check below), the
  // lossy policy and the capacity in shapes.
  CipherCache fold(Cipher::fold, kKey, 2, LossyPolicy::refuse, 4);
  CipherCache cube(Cipher::cube, kKey, 2, LossyPolicy::refuse, 4);
  constexpr std::size_t kThreads = 8;
  std::vector<std::shared_ptr<const BuiltinCipher>> gray(kThreads), colour(kThreads),
      cubes(kThreads);
  // The latch holds every worker until all eight have arrived, so their first get calls for each
  // shape overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      gray[t] = fold.get({40, 30, 1});
      colour[t] = fold.get({40, 30, 3});
      cubes[t] = cube.get({40, 30, 1});
    });
  }
  for (auto& th : threads) th.join();
  // Fold sees two shapes, one plane and three planes, so it prepares twice, while cube sees only
  // one shape. Every thread must then hold the same shared object for each shape.
  EXPECT_EQ(fold.preparations(), 2u);
  EXPECT_EQ(cube.preparations(), 1u);
  for (std::size_t t = 1; t < kThreads; ++t) {
    EXPECT_EQ(gray[t], gray[0]);
    EXPECT_EQ(colour[t], colour[0]);
    EXPECT_EQ(cubes[t], cubes[0]);
  }
  EXPECT_EQ(gray[0]->shape().planes, 1u);
  EXPECT_EQ(colour[0]->shape().planes, 3u);
  const std::vector<std::uint8_t> image(40 * 30, 200);
  EXPECT_EQ(gray[0]->encrypt(image), foldEncrypt(image, 40, 30, CellKind::gray, 2, kKey));
  EXPECT_EQ(cubes[0]->encrypt(image), cubeEncrypt(image, 40, 30, 2, kKey));
}

TEST(CipherCache, DropsTheShapeUsedLongestAgoBeyondItsCapacity) {
  // With a capacity of 2, the calls run: 10 x 10, then 11 x 10, then a hit on 10 x 10. Asking for
  // 12 x 10 then drops 11 x 10, so asking for 11 x 10 again becomes the fourth preparation.
  CipherCache cache(Cipher::fold, kKey, 1, LossyPolicy::refuse, 2);
  const auto a = cache.get({10, 10, 1});
  cache.get({11, 10, 1});
  EXPECT_EQ(cache.get({10, 10, 1}), a);  // a is now the most recently used
  cache.get({12, 10, 1});                // drops 11 x 10
  EXPECT_EQ(cache.preparations(), 3u);
  EXPECT_EQ(cache.get({10, 10, 1}), a);
  EXPECT_EQ(cache.preparations(), 3u);
  cache.get({11, 10, 1});
  EXPECT_EQ(cache.preparations(), 4u);
}

TEST(CipherCache, KeepsNoFailedPreparation) {
  CipherCache cube(Cipher::cube, kKey, 1, LossyPolicy::refuse, 4);
  EXPECT_THROW(cube.get({100000, 100000, 1}), std::length_error);
  EXPECT_THROW(cube.get({100000, 100000, 1}), std::length_error);
  EXPECT_THROW(cube.get({10, 10, 3}), std::invalid_argument);
  CipherCache fold(Cipher::fold, kKey, 1, LossyPolicy::refuse, 4);
  EXPECT_THROW(fold.get({0, 3, 1}), std::invalid_argument);
  // Each of the four failed gets counts as a preparation, and the repeated 100000 x 100000 request
  // throws again instead of reusing anything.
  EXPECT_EQ(cube.preparations() + fold.preparations(), 4u);
}

}  // namespace
}  // namespace chaosmix::cli
