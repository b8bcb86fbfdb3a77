// A stand-in audio device for the player's tests: it plays by copying, and can refuse to open or stop finishing blocks.
#include "audio/fake_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/audio_device.h"

namespace pellowin {

// Imitates an audio output device with one thread per open device. Queued headers wait in an array
// of eight; the thread takes them from the front, appends their bytes to a global log, marks them
// done and reports each through the callback. The device's mutex guards its queue and stop flag,
// and where the log's mutex is needed too it is taken second. The script must be set before
// opening, since the thread reads it without a lock.
struct OutputDevice {
  DeviceCallback callback = nullptr;
  DeviceParam instance = 0;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  DeviceHeader* queue[8] = {};
  int queued = 0;
  bool stopping = false;
  int finished = 0;
};

namespace {

test::FakeDeviceScript g_script;
test::FakeDeviceLog g_log;
std::mutex g_log_mutex;

// Plays the queued headers in order, one every play_ms, until the script says stop.
void run_fake(OutputDevice& d) {
  std::unique_lock lock(d.mutex);
  for (;;) {
    // With finish_limit 2, the third block stays queued and only stopping ends the wait.
    d.wake.wait(lock, [&] {
      return d.stopping || (d.queued > 0 && (g_script.finish_limit < 0 || d.finished < g_script.finish_limit));
    });
    if (d.stopping) return;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(g_script.play_ms));
    lock.lock();
    // A stop during the sleep leaves the block at the front of the queue, unlogged, for
    // reset_device to mark done.
    if (d.stopping) return;
    DeviceHeader* h = d.queue[0];
    for (int i = 1; i < d.queued; ++i) d.queue[i - 1] = d.queue[i];
    --d.queued;
    ++d.finished;
    {
      std::lock_guard log_lock(g_log_mutex);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(header_samples(*h));
      g_log.played.insert(g_log.played.end(), bytes, bytes + header_length(*h));
    }
    set_done_mark(*h);
    // The callback may queue another header, which takes this same mutex. It must not reset or
    // close the device, because stop_fake would then join its own thread.
    lock.unlock();
    d.callback(&d, kBlockDone, d.instance, reinterpret_cast<DeviceParam>(h), 0);
    lock.lock();
  }
}

void stop_fake(OutputDevice& d) {
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.wake.notify_all();
  // A close after a reset finds the thread already joined and skips this.
  if (d.thread.joinable()) d.thread.join();
}

}  // namespace

namespace test {

void script_fake_device(const FakeDeviceScript& script) {
  g_script = script;
  g_log = FakeDeviceLog{};
  // Room for a few minutes of audio, so that playing allocates nothing.
  g_log.played.reserve(64u << 20);
  g_log.block_lengths.reserve(4096);
}

const FakeDeviceLog& fake_device_log() { return g_log; }

}  // namespace test

int open_device(DeviceHandle* device, DeviceCallback callback, DeviceParam instance, DeviceError* error) {
  *device = nullptr;
  if (g_script.fail_open) {
    std::snprintf(error->text, sizeof error->text, "fake: no device here");
    return 1;
  }
  auto* d = new OutputDevice;
  d->callback = callback;
  d->instance = instance;
  d->thread = std::thread(run_fake, std::ref(*d));
  ++g_log.opens;
  *device = d;
  callback(d, kDeviceOpened, instance, 0, 0);
  return 0;
}

int prepare_header(DeviceHandle, DeviceHeader* header, DeviceError*) {
  header->flags.fetch_or(kHeaderPrepared);
  ++g_log.prepared;
  return 0;
}

void queue_header(DeviceHandle device, DeviceHeader* header) {
  // Cleared before queuing, or a block finished at once could lose its new done mark.
  header->flags.fetch_and(~kHeaderDone);
  {
    std::lock_guard lock(device->mutex);
    if (device->queued == 8) return;  // most_queued already shows the fault
    device->queue[device->queued++] = header;
    std::lock_guard log_lock(g_log_mutex);
    g_log.block_lengths.push_back(header_length(*header));
    if (device->queued > g_log.most_queued) g_log.most_queued = device->queued;
  }
  device->wake.notify_all();
}

void unprepare_header(DeviceHandle, DeviceHeader* header) {
  header->flags.fetch_and(~kHeaderPrepared);
  --g_log.prepared;
}

void reset_device(DeviceHandle device) {
  stop_fake(*device);
  // The thread has ended, so no lock is needed; these blocks get no callback.
  for (int i = 0; i < device->queued; ++i) set_done_mark(*device->queue[i]);
  device->queued = 0;
  ++g_log.resets;
}

void close_device(DeviceHandle device) {
  stop_fake(*device);
  // Sent before the delete, while the handle is still valid.
  device->callback(device, kDeviceClosed, device->instance, 0, 0);
  ++g_log.closes;
  delete device;
}

std::int64_t device_underruns(DeviceHandle) { return 0; }

}  // namespace pellowin
