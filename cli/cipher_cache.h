// SPDX-License-Identifier: BSD-3-Clause
#pragma once
// The prepared ciphers of a batch: images of one shape under one key share everything the
// key and the shape determine, so a batch prepares each cipher once per shape and its workers
// share it. At most `capacity` shapes stay prepared; the one used longest ago goes first.
// A prepared cipher holds about 9 octets per cell (cube), 2 (fold, gray) or 8 (fold, colour).

#include <chaosmix/cube.h>
#include <chaosmix/fold.h>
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
  CipherCache(const CipherKey& key, std::size_t capacity) : key_(key), capacity_(capacity) {}

  // The prepared cipher of the shape, prepared by the first caller that asks for it while the
  // others wait for it. Safe to call from many threads. Throws what preparing throws (and
  // keeps no entry then).
  std::shared_ptr<const CubeCipher> cube(std::size_t rows, std::size_t columns);
  std::shared_ptr<const FoldCipher> fold(std::size_t rows, std::size_t columns, CellKind kind);

  // How many times a cipher was prepared (for the tests: once per shape in a batch).
  std::size_t preparations() const;

 private:
  struct Shape {
    bool cube;
    std::size_t rows, columns;
    CellKind kind;
    bool operator==(const Shape&) const = default;
  };
  struct Entry {
    Shape shape;
    std::shared_future<std::shared_ptr<const void>> cipher;
  };

  std::shared_ptr<const void> get(const Shape& shape);

  CipherKey key_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t preparations_ = 0;
};

}  // namespace chaosmix::cli
