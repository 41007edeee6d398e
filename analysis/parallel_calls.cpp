// SPDX-License-Identifier: BSD-3-Clause
#include "common/fp_rules.h"  // first: the floating-point rules cover all below

// A small work queue for the analysis: the threads take the next index until none is left.

#include "analysis/parallel_calls.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace chaosmix::analysis {

std::size_t callThreads(const ImageCipher& cipher, std::size_t threads) {
  return cipher.callableConcurrently() ? std::max<std::size_t>(threads, 1) : 1;
}

void forEachIndex(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job) {
  const std::size_t workers = std::min(std::max<std::size_t>(threads, 1), count);
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  // The lowest index that threw so far (count: none). The jobs below it still run, so the
  // exception rethrown is the one a run in order would have thrown first.
  std::atomic<std::size_t> lowestFailure{count};
  std::vector<std::exception_ptr> errors(count);  // slot i written by the thread running job i
  const auto work = [&] {
    for (std::size_t i = next++; i < count && i < lowestFailure; i = next++) {
      try {
        job(i);
      } catch (...) {
        errors[i] = std::current_exception();
        std::size_t lowest = lowestFailure;
        while (i < lowest && !lowestFailure.compare_exchange_weak(lowest, i)) {
        }
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
  }  // joined
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

std::vector<std::vector<std::uint8_t>> encryptAll(const ImageCipher& cipher,
                                                  std::span<const std::vector<std::uint8_t>> images,
                                                  std::size_t threads) {
  std::vector<std::vector<std::uint8_t>> out(images.size());
  forEachIndex(images.size(), callThreads(cipher, threads),
               [&](std::size_t i) { out[i] = cipher.encrypt(images[i]); });
  return out;
}

attack::EncryptionBatch batchOracle(const ImageCipher& cipher, std::size_t threads,
                                    std::function<void()> each) {
  return [&cipher, threads, each = std::move(each)](
             std::span<const std::vector<std::uint8_t>> images) {
    std::vector<std::vector<std::uint8_t>> out = encryptAll(cipher, images, threads);
    if (each)
      for (std::size_t i = 0; i < images.size(); ++i) each();
    return out;
  };
}

}  // namespace chaosmix::analysis
