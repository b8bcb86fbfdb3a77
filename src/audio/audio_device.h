// The platform's audio output, as little of it as the stream needs: open, prepare, queue, done marks, close.
//
// Windows: winmm's waveOut functions and its WAVEHDR (winmm_device.cpp).
// Elsewhere: ALSA's "default" PCM, fed by a thread of its own (alsa_device.cpp).
// Either way the device plays the stream format below, takes prepared buffer
// headers in order, sets a header's done mark once its frames have been played
// and then calls the callback with kBlockDone from its own thread.
#pragma once

#include <cstdint>

#include "common/numeric.h"

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#else
#include <atomic>
#endif

namespace pellowin {

// The stream format: linear PCM at kSampleRate, 16-bit signed little-endian, left then right.
constexpr std::uint32_t kOutputChannels = 2;
constexpr std::uint32_t kBytesPerFrame = 4;
constexpr std::uint32_t kBytesPerSecond = kSampleRate * kBytesPerFrame;

// Messages passed to the callback: the device opened, closed, or finished playing a block.
constexpr unsigned kDeviceOpened = 955;
constexpr unsigned kDeviceClosed = 956;
constexpr unsigned kBlockDone = 957;

// A header's prepared marker, kept in a field that the device never uses.
constexpr std::uintptr_t kNotPrepared = 0xffff;

// The device's own words for why something failed.
struct DeviceError {
  char text[192];
};

#if defined(_WIN32)

static_assert(kDeviceOpened == WOM_OPEN && kDeviceClosed == WOM_CLOSE && kBlockDone == WOM_DONE);

using DeviceHandle = HWAVEOUT;
using DeviceHeader = WAVEHDR;
using DeviceParam = DWORD_PTR;
#define PELLOWIN_DEVICE_CALLBACK CALLBACK

inline void set_header_buffer(DeviceHeader& h, std::int16_t* data, std::uint32_t bytes) {
  h.lpData = reinterpret_cast<LPSTR>(data);
  h.dwBufferLength = bytes;
}
inline std::int16_t* header_samples(const DeviceHeader& h) { return reinterpret_cast<std::int16_t*>(h.lpData); }
inline std::uint32_t header_length(const DeviceHeader& h) { return h.dwBufferLength; }
inline void set_header_length(DeviceHeader& h, std::uint32_t bytes) { h.dwBufferLength = bytes; }
inline std::uintptr_t prepared_marker(const DeviceHeader& h) { return h.dwUser; }
inline void set_prepared_marker(DeviceHeader& h, std::uintptr_t marker) { h.dwUser = marker; }
// Only while the header is not queued.
inline void set_done_mark(DeviceHeader& h) { h.dwFlags |= WHDR_DONE; }
// The device's thread sets the mark; this is read on the main thread.
inline bool has_done_mark(const DeviceHeader& h) {
  return (__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE) != 0;
}

#else

// Defined by the backend that is linked in.
struct OutputDevice;
using DeviceHandle = OutputDevice*;
using DeviceParam = std::uintptr_t;
#define PELLOWIN_DEVICE_CALLBACK

constexpr std::uint32_t kHeaderDone = 1;
constexpr std::uint32_t kHeaderPrepared = 2;

// One buffer as the device sees it. The stream owns data, length and user;
// flags carry the done mark; the rest belongs to the device while queued.
struct DeviceHeader {
  std::int16_t* data;
  std::uint32_t length;  // bytes to play
  std::uintptr_t user;   // never touched by the device
  std::atomic<std::uint32_t> flags;
  std::uint32_t written;   // bytes handed to the PCM so far
  std::uint64_t end_frame;  // frames written to the PCM once this header's last frame was
};

inline void set_header_buffer(DeviceHeader& h, std::int16_t* data, std::uint32_t bytes) {
  h.data = data;
  h.length = bytes;
}
inline std::int16_t* header_samples(const DeviceHeader& h) { return h.data; }
inline std::uint32_t header_length(const DeviceHeader& h) { return h.length; }
inline void set_header_length(DeviceHeader& h, std::uint32_t bytes) { h.length = bytes; }
inline std::uintptr_t prepared_marker(const DeviceHeader& h) { return h.user; }
inline void set_prepared_marker(DeviceHeader& h, std::uintptr_t marker) { h.user = marker; }
inline void set_done_mark(DeviceHeader& h) { h.flags.fetch_or(kHeaderDone, std::memory_order_release); }
inline bool has_done_mark(const DeviceHeader& h) {
  return (h.flags.load(std::memory_order_acquire) & kHeaderDone) != 0;
}

#endif

// Every field zero.
inline void clear_header(DeviceHeader& h) {
#if defined(_WIN32)
  h = DeviceHeader{};
#else
  set_header_buffer(h, nullptr, 0);
  set_prepared_marker(h, 0);
  h.flags.store(0, std::memory_order_relaxed);
  h.written = 0;
  h.end_frame = 0;
#endif
}

// Called with the `instance` given at opening: kBlockDone on the device's own
// thread, kDeviceOpened and kDeviceClosed possibly on the thread opening or closing.
using DeviceCallback = void(PELLOWIN_DEVICE_CALLBACK*)(DeviceHandle device, unsigned message, DeviceParam instance,
                                                       DeviceParam param1, DeviceParam param2);

// Opens the default output device in the stream format. 0 when open; otherwise
// 1 with the reason in `error`, and `device` stays none.
int open_device(DeviceHandle* device, DeviceCallback callback, DeviceParam instance, DeviceError* error);

// 0 when the header can be queued; otherwise 1 with the reason in `error`.
int prepare_header(DeviceHandle device, DeviceHeader* header, DeviceError* error);

// Queues the header behind those already queued and clears its done mark.
// At most two headers are queued at a time.
void queue_header(DeviceHandle device, DeviceHeader* header);

void unprepare_header(DeviceHandle device, DeviceHeader* header);

// Stops playing at once and gives every queued header its done mark. Only
// closing may follow: for a device that stopped finishing blocks, or a stream
// abandoned half-way.
void reset_device(DeviceHandle device);

// Waits for the frames of finished blocks to leave the device, then closes it.
void close_device(DeviceHandle device);

// How often the device ran dry while more audio was queued; -1 when the platform does not tell.
std::int64_t device_underruns(DeviceHandle device);

}  // namespace pellowin
