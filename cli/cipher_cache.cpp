// SPDX-License-Identifier: BSD-3-Clause
#include "cli/cipher_cache.h"

#include <algorithm>

namespace chaosmix::cli {

std::size_t CipherCache::preparations() const {
  const std::lock_guard lock(mutex_);
  return preparations_;
}

std::shared_ptr<const BuiltinCipher> CipherCache::get(const ImageShape& shape) {
  std::promise<std::shared_ptr<const BuiltinCipher>> promise;
  std::shared_future<std::shared_ptr<const BuiltinCipher>> cipher;
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.shape == shape; });
    if (found != entries_.end()) {
      entries_.splice(entries_.begin(), entries_, found);  // now the most recently used
      cipher = found->cipher;
    } else {
      entries_.push_front({shape, promise.get_future().share()});
      if (entries_.size() > capacity_) entries_.pop_back();  // callers keep theirs alive
      ++preparations_;
    }
  }
  if (cipher.valid()) return cipher.get();  // rethrows a failed preparation

  // Prepared outside the lock, so that other shapes are served meanwhile.
  try {
    auto prepared = std::make_shared<const BuiltinCipher>(kind_, key_, shape, rounds_, policy_);
    promise.set_value(prepared);
    return prepared;
  } catch (...) {
    promise.set_exception(std::current_exception());
    const std::lock_guard lock(mutex_);
    entries_.remove_if([&](const Entry& e) { return e.shape == shape; });
    throw;
  }
}

}  // namespace chaosmix::cli
