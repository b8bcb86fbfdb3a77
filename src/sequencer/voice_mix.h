// The run engine's mix: each voice's samples times its amplitude, added into the master and send frames in the frame-by-frame player's order.
#pragma once

#include <cstdint>

#include "common/stereo_frame.h"
#include "sequencer/voice_run.h"

namespace pellowin {

// The gains of a run's frames as (left, right) pairs: one pair per frame (per_frame), or the
// run's own in the first two pairs.
struct RunGains {
  float master[2 * kRunFrames];
  float send[2 * kRunFrames];
  bool per_frame;
};

// The run's samples times the amplitude, y = single(amp * out), each written twice into y2.
void scale_voice_samples(VoiceRun& run);

// Adds the samples (y2) of `count` voices' runs into master[0 ..) and, unless send is nullptr,
// send[0 ..): per frame and side the sums of the frame-by-frame player, single(sum + y * gain)
// voice after voice, voice 0 first. A run of no frames adds nothing.
void mix_voice_runs(const VoiceRun* runs, std::int32_t count, const RunGains& gains, StereoFrame* master,
                    StereoFrame* send);

}  // namespace pellowin
