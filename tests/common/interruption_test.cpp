// SPDX-License-Identifier: BSD-3-Clause
// Stopping a call between rounds: every form that takes an Interruption asks it between every two
// rounds, stops with Interrupted after exactly the rounds its check allowed, and computes the
// same octets as without a check when the check never says stop.

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/interruption.h>

#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

constexpr std::size_t kRows = 13, kColumns = 11;

const CipherKey& testKey() {
  static const CipherKey key = [] {
    std::mt19937 rng(2024);
    return test::randomKey(rng);
  }();
  return key;
}

Octets testImage(std::size_t planes) {
  std::mt19937 rng(static_cast<unsigned>(7 + planes));
  return test::randomOctets(rng, kRows * kColumns * planes);
}

// One way of running rounds with a check: the result of `rounds` rounds over the test image.
struct Call {
  const char* name;
  Octets (*run)(const Interruption& interruption, std::int32_t rounds);
};

Octets cubeEncryptSpan(const Interruption& interruption, std::int32_t rounds) {
  const Octets image = testImage(1);
  Octets out(image.size());
  CubeCipher(testKey(), kRows, kColumns).encrypt(image, out, rounds, interruption);
  return out;
}

Octets cubeDecryptInLayouts(const Interruption& interruption, std::int32_t rounds) {
  const Octets image = testImage(1);
  Octets out(image.size());
  const ImageLayout host = ImageLayout::host(kRows, kColumns);
  const ImageLayout file = ImageLayout::interleaved(kColumns, 1);
  CubeCipher(testKey(), kRows, kColumns).decrypt(image, host, out, file, rounds, interruption);
  return out;
}

Octets foldGrayEncryptVector(const Interruption& interruption, std::int32_t rounds) {
  return FoldCipher(testKey(), kRows, kColumns, CellKind::gray)
      .encrypt(testImage(1), rounds, interruption);
}

Octets foldColourDecryptInPlace(const Interruption& interruption, std::int32_t rounds) {
  Octets image = testImage(3);
  FoldCipher(testKey(), kRows, kColumns, CellKind::colour).decrypt(image, image, rounds,
                                                                   interruption);
  return image;
}

Octets foldColourEncryptInLayouts(const Interruption& interruption, std::int32_t rounds) {
  const Octets image = testImage(3);
  Octets out(image.size());
  const ImageLayout file = ImageLayout::interleaved(kColumns, 3);
  FoldCipher(testKey(), kRows, kColumns, CellKind::colour)
      .encrypt(image, file, out, file, rounds, interruption);
  return out;
}

// BuiltinCipher carries the check into every call, and into the ciphers made from it.
Octets builtinFoldColourEncrypt(const Interruption& interruption, std::int32_t rounds) {
  return BuiltinCipher(Cipher::fold, testKey(), {kRows, kColumns, 3}, rounds)
      .withInterruption(interruption)
      .encrypt(testImage(3));
}

Octets builtinCubeDecryptOneCall(const Interruption& interruption, std::int32_t rounds) {
  return BuiltinCipher::forOneCall(Cipher::cube, testKey(), {kRows, kColumns, 1}, rounds,
                                   Direction::decrypt)
      .withInterruption(interruption)
      .decrypt(testImage(1));
}

// A one-call preparation for a single round is prepared anew for more rounds.
Octets builtinKeyChangeWithRounds(const Interruption& interruption, std::int32_t rounds) {
  const BuiltinCipher cipher =
      BuiltinCipher::forOneCall(Cipher::fold, testKey(), {kRows, kColumns, 1}, 1,
                                Direction::encrypt)
          .withInterruption(interruption)
          .withRounds(rounds);
  return cipher.withKeyChange(5)->encrypt(testImage(1));
}

const Call kCalls[] = {
    {"cube_encrypt_span", cubeEncryptSpan},
    {"cube_decrypt_in_layouts", cubeDecryptInLayouts},
    {"fold_gray_encrypt_vector", foldGrayEncryptVector},
    {"fold_colour_decrypt_in_place", foldColourDecryptInPlace},
    {"fold_colour_encrypt_in_layouts", foldColourEncryptInLayouts},
    {"builtin_fold_colour_encrypt", builtinFoldColourEncrypt},
    {"builtin_cube_decrypt_one_call", builtinCubeDecryptOneCall},
    {"builtin_key_change_with_rounds", builtinKeyChangeWithRounds},
};

class Interruptions : public ::testing::TestWithParam<const Call*> {};

// A check that says stop on its k-th question ends the call with Interrupted there: it was asked
// exactly k times, once after each of the k rounds that ran, and never again.
TEST_P(Interruptions, StopAfterTheRoundsTheCheckAllows) {
  const Call& call = *GetParam();
  constexpr std::int32_t kRounds = 6;
  for (const int k : {1, 2, 5}) {
    SCOPED_TRACE("stop after " + std::to_string(k) + " rounds");
    int asked = 0;
    const Interruption stopAfterK([&] { return ++asked == k; });
    EXPECT_THROW(call.run(stopAfterK, kRounds), Interrupted);
    EXPECT_EQ(asked, k);
  }
}

// A check that never says stop is asked between every two rounds, and the octets are those of
// the same call without a check.
TEST_P(Interruptions, NeverStoppingGivesTheSameOctets) {
  const Call& call = *GetParam();
  for (const std::int32_t rounds : {1, 2, 5}) {
    SCOPED_TRACE(std::to_string(rounds) + " rounds");
    int asked = 0;
    const Interruption never([&] {
      ++asked;
      return false;
    });
    EXPECT_EQ(call.run(never, rounds), call.run(Interruption(), rounds));
    EXPECT_EQ(asked, rounds - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, Interruptions, ::testing::ValuesIn([] {
                           std::vector<const Call*> all;
                           for (const Call& call : kCalls) all.push_back(&call);
                           return all;
                         }()),
                         [](const ::testing::TestParamInfo<const Call*>& info) {
                           return std::string(info.param->name);
                         });

// A prepared cipher stopped in the middle of a call is unchanged: its next call gives the octets
// of a cipher that was never stopped.
TEST(Interruption, LeavesThePreparedCipherUnchanged) {
  const Octets image = testImage(3);
  const BuiltinCipher cipher(Cipher::fold, testKey(), {kRows, kColumns, 3}, 4);
  EXPECT_THROW(cipher.withInterruption(Interruption([] { return true; })).encrypt(image),
               Interrupted);
  EXPECT_EQ(cipher.encrypt(image),
            BuiltinCipher(Cipher::fold, testKey(), {kRows, kColumns, 3}, 4).encrypt(image));
}

}  // namespace
}  // namespace chaosmix
