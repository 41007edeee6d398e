// SPDX-License-Identifier: BSD-3-Clause
// A preparation on two threads (chaosmix/prepare_options.h): the keystream on the calling
// thread, the rest beside it. Every form of both ciphers gives the octets of the one-thread
// preparation, on random keys and shapes; the second thread is started only when asked for and
// is joined before the preparation returns, also when a side throws; many callers preparing on
// two threads each at once (where ThreadSanitizer, in the tsan preset, watches the two sides).

#include "common/beside.h"

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
#include <chaosmix/image_cipher.h>
#include <chaosmix/prepare_options.h>

#include "tests/random_inputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

const PrepareOptions kOne{};
const PrepareOptions kTwo{.threads = 2};

struct Case {
  Cipher cipher;
  std::size_t planes;
  std::size_t rows, columns;
  std::int32_t rounds;
  CipherKey key;
  Octets image;
};

// Both ciphers, gray and colour, single and several rounds, shapes from 1 x 1 up to a few
// thousand cells (primes and powers of two among them, which give flat and cubic boxes).
std::vector<Case> randomCases(std::uint32_t seed, std::size_t count) {
  std::mt19937 rng(seed);
  const std::size_t sides[] = {1, 2, 7, 16, 31, 64, 97};
  std::vector<Case> cases;
  for (std::size_t i = 0; i < count; ++i) {
    Case c;
    c.cipher = i % 3 == 0 ? Cipher::cube : Cipher::fold;
    c.planes = i % 3 == 2 ? 3 : 1;
    c.rows = i % 2 == 0 ? sides[rng() % 7] : 1 + rng() % 90;
    c.columns = i % 2 == 0 ? sides[rng() % 7] : 1 + rng() % 90;
    c.rounds = i % 4 == 0 ? 1 : static_cast<std::int32_t>(2 + rng() % 4);
    c.key = test::randomKey(rng);
    c.image = test::randomOctets(rng, c.rows * c.columns * c.planes);
    cases.push_back(std::move(c));
  }
  return cases;
}

CellKind kindOf(const Case& c) { return c.planes == 1 ? CellKind::gray : CellKind::colour; }

// The one-call forms in both directions (decrypting the one-thread ciphertext).
struct OneCall {
  Octets encrypted, decrypted;
};

OneCall oneCall(const Case& c, const PrepareOptions& options) {
  OneCall r;
  if (c.cipher == Cipher::cube) {
    r.encrypted = cubeEncrypt(c.image, c.rows, c.columns, c.rounds, c.key, options);
    r.decrypted = cubeDecrypt(c.image, c.rows, c.columns, c.rounds, c.key, options);
  } else {
    r.encrypted = foldEncrypt(c.image, c.rows, c.columns, kindOf(c), c.rounds, c.key, options);
    r.decrypted = foldDecrypt(c.image, c.rows, c.columns, kindOf(c), c.rounds, c.key, options);
  }
  return r;
}

TEST(TwoThreadPreparation, EveryFormGivesTheOneThreadOctets) {
  for (const Case& c : randomCases(2026, 60)) {
    SCOPED_TRACE(testing::Message() << cipherName(c.cipher) << " " << c.rows << " x "
                                    << c.columns << " x " << c.planes << ", " << c.rounds
                                    << " rounds");
    // The one-call forms: the cube cipher's single table, the fold cipher's round keys as the
    // round count needs them.
    const OneCall serial = oneCall(c, kOne);
    const OneCall overlapped = oneCall(c, kTwo);
    EXPECT_EQ(overlapped.encrypted, serial.encrypted);
    EXPECT_EQ(overlapped.decrypted, serial.decrypted);
    if (c.cipher == Cipher::cube) {
      // The default form is the one-thread form.
      EXPECT_EQ(cubeEncrypt(c.image, c.rows, c.columns, c.rounds, c.key), serial.encrypted);
      // Both tables and the reach, prepared once and run in both directions.
      const CubeCipher one(c.key, c.rows, c.columns, kOne);
      const CubeCipher two(c.key, c.rows, c.columns, kTwo);
      EXPECT_EQ(two.reach(), one.reach());
      EXPECT_EQ(two.encrypt(c.image, c.rounds), serial.encrypted);
      EXPECT_EQ(two.decrypt(c.image, c.rounds), serial.decrypted);
      EXPECT_EQ(two.encrypt(c.image, 1), one.encrypt(c.image, 1));
      EXPECT_EQ(cubePermutationReach(c.rows * c.columns, c.key), two.reach());
    } else {
      EXPECT_EQ(foldEncrypt(c.image, c.rows, c.columns, kindOf(c), c.rounds, c.key),
                serial.encrypted);
      const FoldCipher two(c.key, c.rows, c.columns, kindOf(c), kTwo);
      EXPECT_EQ(two.encrypt(c.image, c.rounds), serial.encrypted);
      EXPECT_EQ(two.decrypt(c.image, c.rounds), serial.decrypted);
      EXPECT_EQ(two.encrypt(c.image, 1), FoldCipher(c.key, c.rows, c.columns, kindOf(c))
                                             .encrypt(c.image, 1));
    }
    // The one cipher type, for one call and prepared in full, and a key change prepared again
    // from it with the same options.
    const ImageShape shape{c.rows, c.columns, c.planes};
    const BuiltinCipher forOne = BuiltinCipher::forOneCall(
        c.cipher, c.key, shape, c.rounds, Direction::encrypt, LossyPolicy::allow, kTwo);
    EXPECT_EQ(forOne.prepareOptions().threads, 2);
    EXPECT_EQ(forOne.encrypt(c.image), serial.encrypted);
    const BuiltinCipher full(c.cipher, c.key, shape, c.rounds, LossyPolicy::allow, kTwo);
    EXPECT_EQ(full.decrypt(c.image), serial.decrypted);
    const BuiltinCipher plain(c.cipher, c.key, shape, c.rounds, LossyPolicy::allow);
    EXPECT_EQ(full.withKeyChange(77)->encrypt(c.image), plain.withKeyChange(77)->encrypt(c.image));
  }
}

TEST(TwoThreadPreparation, NoRoundPreparesNothingAndGivesTheOneThreadResult) {
  const CipherKey key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Octets image(6 * 5, 9);
  for (const std::int32_t rounds : {0, -3}) {
    EXPECT_EQ(cubeEncrypt(image, 6, 5, rounds, key, kTwo), cubeEncrypt(image, 6, 5, rounds, key));
    EXPECT_EQ(foldDecrypt(image, 6, 5, CellKind::gray, rounds, key, kTwo), image);
  }
}

TEST(TwoThreadPreparation, AThreadCountBelowOneIsRefusedBeforePreparing) {
  const CipherKey key{};
  const Octets image(4 * 4, 1);
  for (const int threads : {0, -1}) {
    const PrepareOptions bad{.threads = threads};
    EXPECT_THROW(CubeCipher(key, 4, 4, bad), std::invalid_argument);
    EXPECT_THROW(FoldCipher(key, 4, 4, CellKind::colour, bad), std::invalid_argument);
    EXPECT_THROW(cubeDecrypt(image, 4, 4, 0, key, bad), std::invalid_argument);
    EXPECT_THROW(foldEncrypt(image, 4, 4, CellKind::gray, 2, key, bad), std::invalid_argument);
    EXPECT_THROW(BuiltinCipher::forOneCall(Cipher::fold, key, {4, 4, 1}, 1, Direction::encrypt,
                                           LossyPolicy::refuse, bad),
                 std::invalid_argument);
  }
  // More than two is allowed and uses two.
  EXPECT_EQ(cubeEncrypt(image, 4, 4, 2, key, PrepareOptions{.threads = 8}),
            cubeEncrypt(image, 4, 4, 2, key));
}

// The helper both preparations run their sides with.
TEST(TwoThreadPreparation, TheSideRunsOnASecondThreadOnlyWhenAsked) {
  for (const int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    std::thread::id mainThread, sideThread;
    runBeside(PrepareOptions{.threads = threads},
              [&] { mainThread = std::this_thread::get_id(); },
              [&] { sideThread = std::this_thread::get_id(); });
    EXPECT_EQ(mainThread, std::this_thread::get_id());
    if (threads == 1) {
      EXPECT_EQ(sideThread, std::this_thread::get_id());
    } else {
      EXPECT_NE(sideThread, std::this_thread::get_id());
    }
  }
}

TEST(TwoThreadPreparation, AThrowingSideIsJoinedAndItsExceptionRethrown) {
  struct Throws {
    bool main, side;
  };
  for (const Throws t : {Throws{false, true}, Throws{true, false}, Throws{true, true}}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "main throws " << t.main << ", side throws " << t.side
                                      << ", " << threads << " threads");
      // The side outlasts the main side (or the other way round) by a little, so that a
      // preparation returning before joining would be seen with the side still unfinished.
      std::atomic<bool> mainDone{false}, sideDone{false};
      const auto main = [&] {
        if (!t.main) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mainDone = true;
        if (t.main) throw std::runtime_error("main");
      };
      const auto side = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sideDone = true;
        if (t.side) throw std::logic_error("side");
      };
      try {
        runBeside(PrepareOptions{.threads = threads}, main, side);
        ADD_FAILURE() << "nothing was thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(t.main) << e.what();
      } catch (const std::logic_error& e) {
        EXPECT_FALSE(t.main) << e.what();
      }
      EXPECT_TRUE(mainDone);
      // On one thread a throwing main side ends the preparation before the side starts; on two
      // the side has been joined, so it has finished.
      EXPECT_EQ(sideDone.load(), threads == 2 || !t.main);
    }
  }
}

TEST(TwoThreadPreparation, CallsFromItStillStopWhenTheirCheckSaysSo) {
  const CipherKey key{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const Octets image(40 * 30 * 3, 5);
  const BuiltinCipher cipher(Cipher::fold, key, {40, 30, 3}, 4, LossyPolicy::refuse, kTwo);
  int asked = 0;
  const BuiltinCipher stopping = cipher.withInterruption(Interruption([&] { return ++asked == 2; }));
  EXPECT_THROW(stopping.encrypt(image), Interrupted);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(cipher.encrypt(image), foldEncrypt(image, 40, 30, CellKind::colour, 4, key));
}

// Many callers at once, each preparing on two threads: every result is the one-thread result.
// In the tsan preset this is where a data race between the two sides of a preparation, or
// between preparations, would be reported.
TEST(TwoThreadPreparation, ManyCallersEachOnTwoThreadsGiveTheSerialResults) {
  constexpr std::size_t kCallers = 4;
  const std::vector<Case> cases = randomCases(77, 24);
  std::vector<OneCall> serial;
  for (const Case& c : cases) serial.push_back(oneCall(c, kOne));
  std::vector<OneCall> overlapped(cases.size());
  std::latch start(kCallers);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t i = t; i < cases.size(); i += kCallers) overlapped[i] = oneCall(cases[i], kTwo);
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(overlapped[i].encrypted, serial[i].encrypted);
    EXPECT_EQ(overlapped[i].decrypted, serial[i].decrypted);
  }
}

}  // namespace
}  // namespace chaosmix
