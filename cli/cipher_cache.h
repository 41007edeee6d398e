// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The prepared ciphers of a batch: images of one shape under one key share everything the
// key and the shape determine, so a batch prepares each cipher once per shape and its workers
// share it. At most `capacity` shapes stay prepared; the one used longest ago goes first.
// A prepared cipher holds about 9 octets per cell (cube), 2 (fold, gray) or 8 (fold, colour).

#include <chaosmix/image_cipher.h>
#include <chaosmix/key.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace chaosmix::cli {

class CipherCache {
 public:
  CipherCache(Cipher kind, const CipherKey& key, std::int32_t rounds, LossyPolicy policy,
              std::size_t capacity)
      : kind_(kind), key_(key), rounds_(rounds), policy_(policy), capacity_(capacity) {}

  // The cipher prepared for the shape, prepared by the first caller that asks for it while the
  // others wait for it. Safe to call from many threads. Throws what preparing throws (and
  // keeps no entry then).
  std::shared_ptr<const BuiltinCipher> get(const ImageShape& shape);

  // How many times a cipher was prepared (for the tests: once per shape in a batch).
  std::size_t preparations() const;

 private:
  struct Entry {
    ImageShape shape;
    std::shared_future<std::shared_ptr<const BuiltinCipher>> cipher;
  };

  Cipher kind_;
  CipherKey key_;
  std::int32_t rounds_;
  LossyPolicy policy_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t preparations_ = 0;
};

}  // namespace chaosmix::cli
