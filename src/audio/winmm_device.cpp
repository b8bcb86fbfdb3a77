// The audio device on Windows: the wave mapper's output through winmm, completions by callback function.
#include <cstdio>

#include "audio/audio_device.h"

namespace pellowin {

namespace {

void describe_winmm(DeviceError* error, const char* what, MMRESULT code) {
  if (error == nullptr) return;
  char text[MAXERRORLENGTH] = "";
  if (waveOutGetErrorTextA(code, text, sizeof text) != MMSYSERR_NOERROR) {
    std::snprintf(text, sizeof text, "error %u", static_cast<unsigned>(code));
  }
  std::snprintf(error->text, sizeof error->text, "%s: %s", what, text);
}

}  // namespace

int open_device(DeviceHandle* device, DeviceCallback callback, DeviceParam instance, DeviceError* error) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kOutputChannels;
  format.nSamplesPerSec = kSampleRate;
  format.nAvgBytesPerSec = kBytesPerSecond;
  format.nBlockAlign = kBytesPerFrame;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  *device = nullptr;
  const MMRESULT rc = waveOutOpen(device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(callback), instance,
                                  CALLBACK_FUNCTION);
  if (rc != MMSYSERR_NOERROR) {
    *device = nullptr;
    describe_winmm(error, "wave mapper", rc);
    return 1;
  }
  return 0;
}

int prepare_header(DeviceHandle device, DeviceHeader* header, DeviceError* error) {
  const MMRESULT rc = waveOutPrepareHeader(device, header, sizeof(WAVEHDR));
  if (rc != MMSYSERR_NOERROR) {
    describe_winmm(error, "cannot prepare an output buffer", rc);
    return 1;
  }
  // Preparing clears the done mark on current Windows; a header that was never
  // queued must still count as done, so the mark is set again.
  header->dwFlags |= WHDR_DONE;
  return 0;
}

void queue_header(DeviceHandle device, DeviceHeader* header) { waveOutWrite(device, header, sizeof(WAVEHDR)); }

void unprepare_header(DeviceHandle device, DeviceHeader* header) {
  waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
}

void reset_device(DeviceHandle device) { waveOutReset(device); }

void close_device(DeviceHandle device) { waveOutClose(device); }

std::int64_t device_underruns(DeviceHandle) { return -1; }

}  // namespace pellowin
