// The audio device on Linux: ALSA's "default" PCM, fed and watched by a thread of the device's own.
//
// ALSA has no completion notification, so the device thread does what a wave
// driver does: it writes the queued headers' frames into the PCM without
// blocking, counts the frames written, and reads back through snd_pcm_delay how
// many of them are still waiting to be heard. A header is done once its last
// frame has been played, not merely accepted by the PCM. When the PCM runs dry
// everything written has been played: after the last block that is the end of
// the stream, and only when more audio then follows is it counted as an underrun.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "audio/audio_device.h"

namespace pellowin {

namespace {

// Asked of the PCM: room for about two blocks of 11028 frames.
constexpr unsigned kLatencyMicroseconds = 500000;
// While waiting for queued frames to be played, the thread sleeps until the oldest header
// should have been heard, but never longer than this (a device clock slower than its rate is
// caught up with then). A header queued or a stop meanwhile wakes it at once.
constexpr int kLongestNapMilliseconds = 100;
// While the PCM has no room, the thread waits for it this long at most before it looks again
// (some plugins never signal room). Every wake-up costs a few system calls, so not too often.
constexpr int kPollMilliseconds = 50;

}  // namespace

struct OutputDevice {
  snd_pcm_t* pcm = nullptr;
  DeviceCallback callback = nullptr;
  DeviceParam instance = 0;
  std::thread thread;

  std::mutex mutex;  // guards queue, queued and stopping
  std::condition_variable wake;
  DeviceHeader* queue[2] = {nullptr, nullptr};  // oldest first, not yet done
  int queued = 0;
  bool stopping = false;

  // The device thread's own counts.
  std::uint64_t frames_written = 0;
  std::uint64_t frames_played = 0;
  bool broken = false;  // the PCM failed beyond recovery: nothing more is played

  std::atomic<std::int64_t> underruns{0};
};

namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void describe_alsa(DeviceError* error, const char* what, int code) {
  if (error != nullptr) std::snprintf(error->text, sizeof error->text, "%s: %s", what, snd_strerror(code));
}

// How many of the frames written have been heard. Never goes back.
void update_played(OutputDevice& d) {
  const snd_pcm_state_t state = snd_pcm_state(d.pcm);
  if (state == SND_PCM_STATE_XRUN || d.broken) {
    // Ran dry: everything written has left the device.
    d.frames_played = d.frames_written;
    return;
  }
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(d.pcm, &delay) < 0) {
    if (snd_pcm_state(d.pcm) == SND_PCM_STATE_XRUN) d.frames_played = d.frames_written;
    return;
  }
  const std::uint64_t waiting = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)),
                                                        d.frames_written);
  d.frames_played = std::max(d.frames_played, d.frames_written - waiting);
}

// Marks the played headers done, oldest first, and tells the stream about each.
void finish_played(OutputDevice& d) {
  update_played(d);
  for (;;) {
    DeviceHeader* h = nullptr;
    {
      std::lock_guard lock(d.mutex);
      if (d.queued == 0) return;
      DeviceHeader* oldest = d.queue[0];
      if (oldest->written < oldest->length || oldest->end_frame > d.frames_played) return;
      h = oldest;
      d.queue[0] = d.queue[1];
      d.queue[1] = nullptr;
      --d.queued;
    }
    set_done_mark(*h);
    d.callback(&d, kBlockDone, d.instance, reinterpret_cast<DeviceParam>(h), 0);
  }
}

// Hands the PCM as much of the header's remaining frames as it takes now.
void write_some(OutputDevice& d, DeviceHeader& h) {
  const std::uint32_t done_frames = h.written / kBytesPerFrame;
  const std::uint32_t left = (h.length - h.written) / kBytesPerFrame;
  const snd_pcm_sframes_t n = snd_pcm_writei(d.pcm, h.data + kOutputChannels * done_frames, left);
  if (n > 0) {
    h.written += static_cast<std::uint32_t>(n) * kBytesPerFrame;
    d.frames_written += static_cast<std::uint64_t>(n);
    if (h.written >= h.length) h.end_frame = d.frames_written;
    return;
  }
  if (n == 0 || n == -EAGAIN) {
    snd_pcm_wait(d.pcm, kPollMilliseconds);
    return;
  }
  if (n == -EPIPE) {
    // The PCM ran dry while this header still had frames to give: a gap was heard.
    d.underruns.fetch_add(1, std::memory_order_relaxed);
    d.frames_played = d.frames_written;
  }
  if (snd_pcm_recover(d.pcm, static_cast<int>(n), 1) < 0) d.broken = true;
}

// Time until the oldest queued header will have been played, within 1 ms .. the longest nap.
int nap_milliseconds(OutputDevice& d) {
  std::uint64_t end = d.frames_written;
  {
    std::lock_guard lock(d.mutex);
    if (d.queued > 0) end = d.queue[0]->end_frame;
  }
  const std::uint64_t frames = end > d.frames_played ? end - d.frames_played : 0;
  const auto ms = static_cast<int>(frames * 1000 / kSampleRate);
  return std::clamp(ms, 1, kLongestNapMilliseconds);
}

// The oldest queued header that still has frames to give the PCM, or null. Called with the
// mutex held.
DeviceHeader* first_unwritten(const OutputDevice& d) {
  for (int i = 0; i < d.queued; ++i) {
    if (d.queue[i]->written < d.queue[i]->length) return d.queue[i];
  }
  return nullptr;
}

void run_device(OutputDevice& d) {
  for (;;) {
    DeviceHeader* unwritten = nullptr;
    {
      std::unique_lock lock(d.mutex);
      d.wake.wait(lock, [&] { return d.stopping || d.queued > 0; });
      if (d.stopping) return;
      unwritten = first_unwritten(d);
    }
    if (unwritten != nullptr && !d.broken) {
      write_some(d, *unwritten);
    } else {
      const auto nap = std::chrono::milliseconds(nap_milliseconds(d));
      std::unique_lock lock(d.mutex);
      d.wake.wait_for(lock, nap, [&] { return d.stopping || (!d.broken && first_unwritten(d) != nullptr); });
    }
    finish_played(d);
  }
}

void stop_thread(OutputDevice& d) {
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.wake.notify_all();
  if (d.thread.joinable()) d.thread.join();
}

}  // namespace

int open_device(DeviceHandle* device, DeviceCallback callback, DeviceParam instance, DeviceError* error) {
  *device = nullptr;
  // ALSA would otherwise print its own diagnostics; failures are reported through `error`.
  snd_lib_error_set_handler(ignore_alsa_message);

  auto* d = new (std::nothrow) OutputDevice;
  if (d == nullptr) {
    describe_alsa(error, "out of memory", -ENOMEM);
    return 1;
  }
  d->callback = callback;
  d->instance = instance;
  int rc = snd_pcm_open(&d->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) {
    describe_alsa(error, "ALSA \"default\" device", rc);
    delete d;
    return 1;
  }
  rc = snd_pcm_set_params(d->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kOutputChannels, kSampleRate,
                          1, kLatencyMicroseconds);
  if (rc >= 0) {
    // Start as soon as the first frames arrive: a song shorter than the PCM's
    // buffer must still be heard.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    rc = snd_pcm_sw_params_current(d->pcm, sw);
    if (rc >= 0) rc = snd_pcm_sw_params_set_start_threshold(d->pcm, sw, 1);
    if (rc >= 0) rc = snd_pcm_sw_params(d->pcm, sw);
  }
  if (rc < 0) {
    describe_alsa(error, "ALSA \"default\" device refuses 16-bit stereo at 44100 Hz", rc);
    snd_pcm_close(d->pcm);
    delete d;
    return 1;
  }
  try {
    d->thread = std::thread(run_device, std::ref(*d));
  } catch (const std::system_error&) {
    describe_alsa(error, "cannot start the audio thread", -EAGAIN);
    snd_pcm_close(d->pcm);
    delete d;
    return 1;
  }
  *device = d;
  callback(d, kDeviceOpened, instance, 0, 0);
  return 0;
}

int prepare_header(DeviceHandle, DeviceHeader* header, DeviceError*) {
  header->flags.fetch_or(kHeaderPrepared, std::memory_order_relaxed);
  return 0;
}

void queue_header(DeviceHandle device, DeviceHeader* header) {
  header->written = 0;
  header->end_frame = 0;
  header->flags.fetch_and(~kHeaderDone, std::memory_order_relaxed);
  {
    std::lock_guard lock(device->mutex);
    if (device->queued == 2 || device->stopping) return;
    device->queue[device->queued++] = header;
  }
  device->wake.notify_one();
}

void unprepare_header(DeviceHandle, DeviceHeader* header) {
  header->flags.fetch_and(~kHeaderPrepared, std::memory_order_relaxed);
}

void reset_device(DeviceHandle device) {
  stop_thread(*device);
  snd_pcm_drop(device->pcm);
  for (int i = 0; i < device->queued; ++i) set_done_mark(*device->queue[i]);
  device->queued = 0;
}

void close_device(DeviceHandle device) {
  stop_thread(*device);
  if (device->queued == 0 && !device->broken) {
    // Everything queued has been reported played; let the last frames leave.
    snd_pcm_nonblock(device->pcm, 0);
    snd_pcm_drain(device->pcm);
  } else {
    snd_pcm_drop(device->pcm);
  }
  snd_pcm_close(device->pcm);
  device->callback(device, kDeviceClosed, device->instance, 0, 0);
  delete device;
}

std::int64_t device_underruns(DeviceHandle device) { return device->underruns.load(std::memory_order_relaxed); }

}  // namespace pellowin
