// SPDX-License-Identifier: BSD-3-Clause
// Both ciphers are reentrant: calls on many threads at once, each with its own image, key and
// round count (and some sharing a key and a cell count, which would expose any cache), give
// exactly the octets of the same calls made one after the other. One prepared cipher serves
// many threads at once.

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace chaosmix {
namespace {

using Octets = std::vector<std::uint8_t>;

// Which cipher a job runs; foldColour works on three octets per cell, and the other two on one.
enum class Kind { cube, foldGray, foldColour };

struct Job {
  Kind cipher;
  std::size_t rows, columns;
  std::int32_t rounds;
  CipherKey key;
  Octets plain;
};

struct Outcome {
  Octets cipherText;
  Octets decrypted;
};

std::size_t planes(Kind c) { return c == Kind::foldColour ? 3 : 1; }

// Encrypts the job's image, then decrypts the result with the same shape, rounds and key, keeping
// both so that serial and threaded runs can be compared at each stage.
Outcome run(const Job& job) {
  Outcome out;
  switch (job.cipher) {
    case Kind::cube:
      out.cipherText = cubeEncrypt(job.plain, job.rows, job.columns, job.rounds, job.key);
      out.decrypted = cubeDecrypt(out.cipherText, job.rows, job.columns, job.rounds, job.key);
      break;
    case Kind::foldGray:
    case Kind::foldColour: {
      const CellKind kind = job.cipher == Kind::foldGray ? CellKind::gray : CellKind::colour;
      out.cipherText = foldEncrypt(job.plain, job.rows, job.columns, kind, job.rounds, job.key);
      out.decrypted =
          foldDecrypt(out.cipherText, job.rows, job.columns, kind, job.rounds, job.key);
      break;
    }
  }
  return out;
}

// Jobs are fixed by the seed, and their kinds cycle cube, gray fold, colour fold. Jobs 0, 4, 8,
// ... are 48 x 40 and use the key drawn first; with 48 jobs that gives 12 such jobs, four of each
// kind.
std::vector<Job> makeJobs(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Job> jobs;
  CipherKey sharedKey;
  for (auto& o : sharedKey) o = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < count; ++i) {
    Job job;
    job.cipher = static_cast<Kind>(i % 3);
    // Every fourth job shares a key and a cell count with the others of its kind.
    const bool shared = i % 4 == 0;
    // Shared jobs skip the size and key draws, so any change to the order of rng calls changes
    // every later job. Other sizes range from 8 to 97.
    job.rows = shared ? 48 : 8 + rng() % 90;
    job.columns = shared ? 40 : 8 + rng() % 90;
    job.rounds = static_cast<std::int32_t>(1 + rng() % 3);
    if (shared) {
      job.key = sharedKey;
    } else {
      for (auto& o : job.key) o = static_cast<std::uint8_t>(rng());
    }
    // The image holds rows * columns * planes random octets, for example 48 * 40 * 3 = 5760 for a
    // shared colour job.
    job.plain.resize(job.rows * job.columns * planes(job.cipher));
    for (auto& o : job.plain) o = static_cast<std::uint8_t>(rng());
    jobs.push_back(std::move(job));
  }
  return jobs;
}

TEST(ParallelCalls, ManyThreadsGiveTheSerialResults) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kJobs = 48;
  const std::vector<Job> jobs = makeJobs(kJobs, 77);

  std::vector<Outcome> serial;
  for (const Job& job : jobs) serial.push_back(run(job));

  std::vector<Outcome> parallel(kJobs);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();  // all threads begin together, so the calls overlap
      // Thread t takes jobs t, t + 8, t + 16, and so on, six jobs each out of 48. It writes only
      // those slots of the presized vector, so no two threads touch the same Outcome.
      for (std::size_t i = t; i < kJobs; i += kThreads) parallel[i] = run(jobs[i]);
    });
  }
  for (auto& th : threads) th.join();

  for (std::size_t i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(testing::Message() << "job " << i << ": cipher "
                                    << static_cast<int>(jobs[i].cipher) << ", " << jobs[i].rows
                                    << " x " << jobs[i].columns);
    EXPECT_EQ(parallel[i].cipherText, serial[i].cipherText);
    EXPECT_EQ(parallel[i].decrypted, serial[i].decrypted);
    EXPECT_NE(parallel[i].cipherText, jobs[i].plain);
  }
}

TEST(ParallelCalls, RoundTripsHoldWhenAllThreadsShareKeyAndSize) {
  // Every thread works on the same cell count with the same key at once, each cipher on two
  // threads, with its own image.
  constexpr std::size_t kThreads = 6;
  // makeJobs supplies only the round counts here; cipher, size, key and image are overwritten. Job
  // 0's key is the shared key, since 0 % 4 == 0.
  std::vector<Job> jobs = makeJobs(kThreads, 91);
  for (std::size_t t = 0; t < kThreads; ++t) {
    jobs[t].cipher = static_cast<Kind>(t % 3);
    jobs[t].rows = 30;
    jobs[t].columns = 20;
    jobs[t].key = jobs[0].key;
    jobs[t].plain.resize(jobs[t].rows * jobs[t].columns * planes(jobs[t].cipher));
    // Octet k of thread t's image is k * (t + 3) mod 256, so the threads' images differ while
    // their shape and key agree.
    for (std::size_t k = 0; k < jobs[t].plain.size(); ++k)
      jobs[t].plain[k] = static_cast<std::uint8_t>(k * (t + 3));
  }
  std::vector<Outcome> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Three repeats lengthen the time the threads overlap; only the last result is kept.
      for (int repeat = 0; repeat < 3; ++repeat) results[t] = run(jobs[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(testing::Message() << "thread " << t);
    EXPECT_EQ(results[t].cipherText, run(jobs[t]).cipherText);
    // The cube round trip is checked only when its permutation over the 600 = 30 * 20 cells under
    // this key is one-to-one; the fold ciphers are always checked.
    if (jobs[t].cipher != Kind::cube || cubePermutationReach(600, jobs[t].key).oneToOne) {
      EXPECT_EQ(results[t].decrypted, jobs[t].plain);
    }
  }
}

TEST(ParallelCalls, OnePreparedCipherServesManyThreadsAtOnce) {
  // One object per cipher, shared by every thread; each thread runs its own images with its own
  // round counts through all three at once.
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kRows = 37, kColumns = 23, kCells = kRows * kColumns;
  std::mt19937 rng(123);
  CipherKey key;
  for (auto& o : key) o = static_cast<std::uint8_t>(rng());
  // Each prepared cipher is built once and then used through const references by all eight threads
  // at the same time.
  const CubeCipher cube(key, kRows, kColumns);
  const FoldCipher gray(key, kRows, kColumns, CellKind::gray);
  const FoldCipher colour(key, kRows, kColumns, CellKind::colour);

  struct Work {
    Octets grayImage, colourImage;
    std::int32_t rounds;
    Octets cubeOut, grayOut, colourOut, cubeBack, grayBack, colourBack;
  };
  std::vector<Work> work(kThreads);
  for (std::size_t t = 0; t < kThreads; ++t) {
    // Rounds cycle from 1 to 4 across the threads, so threads share one prepared object while
    // using different round counts.
    work[t].rounds = static_cast<std::int32_t>(1 + t % 4);
    work[t].grayImage.resize(kCells);
    work[t].colourImage.resize(3 * kCells);
    for (auto& o : work[t].grayImage) o = static_cast<std::uint8_t>(rng());
    for (auto& o : work[t].colourImage) o = static_cast<std::uint8_t>(rng());
  }
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes only its own Work, and all the images are filled before the threads
      // start.
      Work& w = work[t];
      start.arrive_and_wait();
      for (int repeat = 0; repeat < 3; ++repeat) {
        w.cubeOut = cube.encrypt(w.grayImage, w.rounds);
        w.grayOut = gray.encrypt(w.grayImage, w.rounds);
        w.colourOut = colour.encrypt(w.colourImage, w.rounds);
        w.cubeBack = cube.decrypt(w.cubeOut, w.rounds);
        w.grayBack = gray.decrypt(w.grayOut, w.rounds);
        w.colourBack = colour.decrypt(w.colourOut, w.rounds);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(testing::Message() << "thread " << t);
    const Work& w = work[t];
    // The outputs of the shared objects must equal those of the free functions called afresh with
    // the same key, shape and rounds.
    EXPECT_EQ(w.cubeOut, cubeEncrypt(w.grayImage, kRows, kColumns, w.rounds, key));
    EXPECT_EQ(w.grayOut,
              foldEncrypt(w.grayImage, kRows, kColumns, CellKind::gray, w.rounds, key));
    EXPECT_EQ(w.colourOut,
              foldEncrypt(w.colourImage, kRows, kColumns, CellKind::colour, w.rounds, key));
    if (cube.reach().oneToOne) {
      EXPECT_EQ(w.cubeBack, w.grayImage);
    }
    EXPECT_EQ(w.grayBack, w.grayImage);
    EXPECT_EQ(w.colourBack, w.colourImage);
  }
}

}  // namespace
}  // namespace chaosmix
