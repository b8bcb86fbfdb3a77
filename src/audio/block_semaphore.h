// The counting semaphore that finished blocks release: a kernel semaphore on Windows, std::counting_semaphore elsewhere.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <new>
#include <semaphore>
#endif

namespace pellowin {

// Initial count 1 lets the first block be rendered without waiting; at most two
// blocks are ever queued, so the count never needs to go above 2.
constexpr long kSemaphoreInitial = 1;
constexpr long kSemaphoreMaximum = 2;

#if defined(_WIN32)

using SemaphoreHandle = HANDLE;

// The semaphore, or nullptr when the system has none to give.
inline SemaphoreHandle create_semaphore() {
  return CreateSemaphoreA(nullptr, kSemaphoreInitial, kSemaphoreMaximum, nullptr);
}

// Called from the device's thread.
inline void release_semaphore(SemaphoreHandle semaphore) { ReleaseSemaphore(semaphore, 1, nullptr); }

// True when one count was taken within `milliseconds`.
inline bool wait_semaphore(SemaphoreHandle semaphore, std::uint32_t milliseconds) {
  return WaitForSingleObject(semaphore, milliseconds) == WAIT_OBJECT_0;
}

inline void close_semaphore(SemaphoreHandle semaphore) { CloseHandle(semaphore); }

#else

using SemaphoreHandle = std::counting_semaphore<kSemaphoreMaximum>*;

inline SemaphoreHandle create_semaphore() {
  return new (std::nothrow) std::counting_semaphore<kSemaphoreMaximum>(kSemaphoreInitial);
}

inline void release_semaphore(SemaphoreHandle semaphore) { semaphore->release(); }

inline bool wait_semaphore(SemaphoreHandle semaphore, std::uint32_t milliseconds) {
  return semaphore->try_acquire_for(std::chrono::milliseconds(milliseconds));
}

inline void close_semaphore(SemaphoreHandle semaphore) { delete semaphore; }

#endif

}  // namespace pellowin
