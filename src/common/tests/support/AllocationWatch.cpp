// The allocation watch: every request goes through Note, which keeps the largest size seen and
// the sum of all; every block handed out and given back through Held, which keeps the bytes held
// and the most held at once.
#include "AllocationWatch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

std::atomic<size_t> largest{0};
std::atomic<size_t> total{0};
std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

void Note(size_t n) {
  total.fetch_add(n, std::memory_order_relaxed);
  size_t seen = largest.load(std::memory_order_relaxed);
  while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

// `bytes` more held (fewer, when negative).
void Held(int64_t bytes) {
  const int64_t now = held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define ZEPHOR_WATCH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHOR_WATCH_SANITIZER 1
#endif
#endif

#ifdef ZEPHOR_WATCH_SANITIZER
// The sanitizer owns malloc; it calls these hooks for every block it hands out.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                          void (*onFree)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
namespace {
void OnMalloc(const volatile void*, size_t n) {
  Note(n);
  Held(int64_t(n));
}
void OnFree(const volatile void* p) { Held(-int64_t(__sanitizer_get_allocated_size(p))); }
const int kInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
// The C library's allocator under its internal names; the definitions below stand in for the
// public ones in this program (and in the libraries it loads).
namespace {
// A block handed out, and what it holds.
void* Out(void* block) {
  if (block) Held(int64_t(malloc_usable_size(block)));
  return block;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t alignment, size_t n);
void __libc_free(void* p);

void* malloc(size_t n) noexcept {
  Note(n);
  return Out(__libc_malloc(n));
}
void* calloc(size_t count, size_t size) noexcept {
  size_t n = 0;
  Note(__builtin_mul_overflow(count, size, &n) ? static_cast<size_t>(-1) : n);
  return Out(__libc_calloc(count, size));
}
void* realloc(void* p, size_t n) noexcept {
  Note(n);
  const int64_t before = p ? int64_t(malloc_usable_size(p)) : 0;
  void* block = __libc_realloc(p, n);
  // A block that could not be had leaves the old one held.
  if (block || n == 0) Held(-before);
  return block ? Out(block) : nullptr;
}
void free(void* p) noexcept {
  if (p) Held(-int64_t(malloc_usable_size(p)));
  __libc_free(p);
}
// Aligned blocks (libraries such as FFmpeg's take all theirs so).
int posix_memalign(void** p, size_t alignment, size_t n) noexcept {
  Note(n);
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = Out(__libc_memalign(alignment, n));
  if (!block) return ENOMEM;
  *p = block;
  return 0;
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
  Note(n);
  return Out(__libc_memalign(alignment, n));
}
void* memalign(size_t alignment, size_t n) noexcept {
  Note(n);
  return Out(__libc_memalign(alignment, n));
}
}
#endif

namespace test_support {

size_t LargestAllocationDuring(const std::function<void()>& body) {
  largest.store(0, std::memory_order_relaxed);
  body();
  return largest.load(std::memory_order_relaxed);
}

size_t TotalAllocationDuring(const std::function<void()>& body) {
  total.store(0, std::memory_order_relaxed);
  body();
  return total.load(std::memory_order_relaxed);
}

size_t PeakAllocationDuring(const std::function<void()>& body) {
  const int64_t before = held.load(std::memory_order_relaxed);
  peak.store(before, std::memory_order_relaxed);
  body();
  return size_t(std::max<int64_t>(peak.load(std::memory_order_relaxed) - before, 0));
}

}  // namespace test_support
