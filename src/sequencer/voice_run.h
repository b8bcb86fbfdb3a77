// A playing voice over a run of frames: the values of its chain's sources and its amplitude, frame by frame.
#pragma once

#include <cstdint>

#include "sequencer/voice_frame.h"
#include "song/song.h"
#include "units/chain_run.h"

namespace pellowin {

// One voice over a run: the values that the channel player writes into the sources and the
// amplitude, frame by frame, then the voice's samples. `frames` is how many frames of the run
// the voice renders: all of them, or up to and including the frame at which it ends.
struct VoiceRun {
  std::int32_t frames;
  float phase[kRunFrames];
  float frame_counts[kRunFrames];
  float filter[kRunFrames];
  float amp[kRunFrames];
  float y[kRunFrames];       // the chain's output
  float y2[2 * kRunFrames];  // times the amplitude, each sample twice
};

// What the frame-by-frame player does around the voice's chain, for up to n frames of the run:
// fills run's phase, frame_counts, filter and amp, and run.frames (n, or fewer where the voice ends,
// up to and including the frame at which it does; see end_voice). A voice in a pitch slide,
// whose note may change inside the run, goes frame after frame, any other one quantity at a time.
void prepare_voice_run(Song& song, Voice& voice, FrequencyCache& frequency, std::int32_t n, VoiceRun& run);

}  // namespace pellowin
