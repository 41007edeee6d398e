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
  CipherCache cache(kKey, 4);
  constexpr std::size_t kThreads = 8;
  std::vector<std::shared_ptr<const FoldCipher>> gray(kThreads), colour(kThreads);
  std::vector<std::shared_ptr<const CubeCipher>> cube(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      gray[t] = cache.fold(40, 30, CellKind::gray);
      colour[t] = cache.fold(40, 30, CellKind::colour);
      cube[t] = cache.cube(40, 30);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(cache.preparations(), 3u);
  for (std::size_t t = 1; t < kThreads; ++t) {
    EXPECT_EQ(gray[t], gray[0]);
    EXPECT_EQ(colour[t], colour[0]);
    EXPECT_EQ(cube[t], cube[0]);
  }
  EXPECT_EQ(gray[0]->kind(), CellKind::gray);
  EXPECT_EQ(colour[0]->kind(), CellKind::colour);
  const std::vector<std::uint8_t> image(40 * 30, 200);
  EXPECT_EQ(gray[0]->encrypt(image, 2), foldEncrypt(image, 40, 30, CellKind::gray, 2, kKey));
  EXPECT_EQ(cube[0]->encrypt(image, 2), cubeEncrypt(image, 40, 30, 2, kKey));
}

TEST(CipherCache, DropsTheShapeUsedLongestAgoBeyondItsCapacity) {
  CipherCache cache(kKey, 2);
  const auto a = cache.fold(10, 10, CellKind::gray);
  cache.fold(11, 10, CellKind::gray);
  EXPECT_EQ(cache.fold(10, 10, CellKind::gray), a);  // a is now the most recently used
  cache.fold(12, 10, CellKind::gray);                 // drops 11 x 10
  EXPECT_EQ(cache.preparations(), 3u);
  EXPECT_EQ(cache.fold(10, 10, CellKind::gray), a);
  EXPECT_EQ(cache.preparations(), 3u);
  cache.fold(11, 10, CellKind::gray);
  EXPECT_EQ(cache.preparations(), 4u);
}

TEST(CipherCache, KeepsNoFailedPreparation) {
  CipherCache cache(kKey, 4);
  EXPECT_THROW(cache.cube(100000, 100000), std::length_error);
  EXPECT_THROW(cache.cube(100000, 100000), std::length_error);
  EXPECT_THROW(cache.fold(0, 3, CellKind::gray), std::invalid_argument);
  EXPECT_EQ(cache.preparations(), 3u);
}

}  // namespace
}  // namespace chaosmix::cli
