// Counts the calling thread's heap allocations between start and stop, to show that playing allocates nothing.
#include "audio/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// The replaced global new and delete run on malloc and free, and each new replaced here adds one
// to a count while its thread's flag is set. Flag and count are thread_local, so allocations made
// on other threads are left out.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* allocate(std::size_t size) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which would be thrown here as bad_alloc, so a zero size asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Doesn't go through allocate, whose throw would end the program in a noexcept function; failure
// returns null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace pellowin::test {

// Restarts from zero, so a second start drops the earlier count.
void start_counting_allocations() {
  t_allocations = 0;
  t_counting = true;
}

long stop_counting_allocations() {
  t_counting = false;
  return t_allocations;
}

}  // namespace pellowin::test
