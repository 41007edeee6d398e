// SPDX-License-Identifier: BSD-3-Clause
#include "bench/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace chaosmix::bench {

namespace {

// The measuring instrument itself: the replaced allocation functions can reach no other state.
std::atomic<std::size_t> inUse{0};
// The highest inUse seen; counted only raises it, and resetHeapPeak alone lowers it to base.
std::atomic<std::size_t> peak{0};
// inUse at the last resetHeapPeak; the readings subtract it so they report only what came after.
std::atomic<std::size_t> base{0};

// Books the block by its usable size, which can exceed the request, then raises peak with a
// compare-exchange loop: a failed exchange reloads seen, so the loop ends once peak is at least
// now. A null block throws bad_alloc, as operator new must.
void* counted(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = inUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

// Subtracts the same usable size that counted added, read before the block is freed.
void release(void* p) {
  if (p == nullptr) return;
  inUse.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// With 10 MB in use here, a call that climbs to 14 MB and ends at 11 MB reads a peak of 4 MB and 1
// MB held.
void resetHeapPeak() {
  base = inUse.load();
  peak = base.load();
}

std::size_t heapPeakSinceReset() { return peak.load() - base.load(); }

std::size_t heapHeldSinceReset() { return inUse.load() - base.load(); }

}  // namespace chaosmix::bench

void* operator new(std::size_t size) {
  // A zero-byte request still gets a distinct non-null block.
  return chaosmix::bench::counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size) {
  return chaosmix::bench::counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants the size as a multiple of the alignment: 100 bytes at alignment 64 round
  // up to 128.
  return chaosmix::bench::counted(std::aligned_alloc(a, (size + a - 1) / a * a));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
// Every delete form ignores any size or alignment it is given, since release reads the usable size
// from the block itself.
void operator delete(void* p) noexcept { chaosmix::bench::release(p); }
void operator delete[](void* p) noexcept { chaosmix::bench::release(p); }
void operator delete(void* p, std::size_t) noexcept { chaosmix::bench::release(p); }
void operator delete[](void* p, std::size_t) noexcept { chaosmix::bench::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { chaosmix::bench::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { chaosmix::bench::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  chaosmix::bench::release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  chaosmix::bench::release(p);
}
