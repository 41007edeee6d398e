// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// Spreading the analysis's independent cipher calls over the threads the caller allows.
//
// Every job writes only its own slot of the caller's results; the caller draws everything from
// the seed before and reduces the slots in their order after, so the results do not depend on
// the thread count or on scheduling.

#include <chaosmix/attack.h>
#include <chaosmix/image_cipher.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace chaosmix::analysis {

// The threads the analysis may use for calls of `cipher`: `threads` (at least 1) when the
// cipher can be called concurrently, else 1.
std::size_t callThreads(const ImageCipher& cipher, std::size_t threads);

// Calls job(i) for every i in 0..count-1, each exactly once, on up to `threads` threads (the
// calling thread and threads - 1 more; none more for threads <= 1, where the jobs run in order on
// the calling thread). Once a job throws, the jobs not yet begun are skipped; after all threads
// have ended, the exception of the lowest index that threw is rethrown.
void forEachIndex(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t)>& job);

// The cipher images of `images` under `cipher`, in their order, on up to `threads` threads.
std::vector<std::vector<std::uint8_t>> encryptAll(const ImageCipher& cipher,
                                                  std::span<const std::vector<std::uint8_t>> images,
                                                  std::size_t threads);

// The batch form of an encryption oracle over `cipher` (see attack::EncryptionBatch): the
// images encrypted by encryptAll; `each`, when given, is told once per image (the probes count
// their calls with it) on the calling thread.
attack::EncryptionBatch batchOracle(const ImageCipher& cipher, std::size_t threads,
                                    std::function<void()> each = {});

}  // namespace chaosmix::analysis
