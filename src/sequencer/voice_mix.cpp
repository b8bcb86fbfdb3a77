// The run engine's mix: each voice's samples times its amplitude, added into the master and send frames in the frame-by-frame player's order.
#include "sequencer/voice_mix.h"

#include <algorithm>

#include "common/numeric.h"
#include "common/vector_lanes.h"

namespace pellowin {

namespace {

// Four lanes of doubles: four frames of one quantity, or two frames' left and right side by
// side (two SSE2 registers on x86; GCC keeps the conversions between four floats and four
// doubles in vector form, where it splits those of two into scalar ones).
using V4d = FourLanes::Doubles;
using V4f = FourLanes::Floats;

// Adds kVoices voices' samples (one, or two one after the other) into master frames and, if
// present, send frames: per frame and side the sums of the frame-by-frame player,
// single(sum + y * gain) voice after voice, two frames at a time in four lanes; two voices read
// and write the sums once. Every operand comes as four floats in lane order: y2[v] holds each
// sample twice (y0, y0, y1, y1, ...), the gains are (left, right) pairs, the run's own twice
// (kPerFrame false) or one pair per frame. The run engine reaches the buses only here.
template <bool kPerFrame, int kVoices>
void mix_voice_run(const float* const* y2, const float* master_gains, const float* send_gains, StereoFrame* master,
                   StereoFrame* send, std::int32_t n) {
  V4d gm;
  V4d gs;
  load_widened(master_gains, gm);
  load_widened(send_gains, gs);
  std::int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    V4d ys[kVoices];
    for (int v = 0; v < kVoices; ++v) load_widened(y2[v] + 2 * j, ys[v]);
    if (kPerFrame) {
      load_widened(master_gains + 2 * j, gm);
      load_widened(send_gains + 2 * j, gs);
    }
    V4d sums;
    load_widened(&master[j].left, sums);
    for (int v = 0; v + 1 < kVoices; ++v) to_single_lanes(sums + ys[v] * gm, sums);
    store_to_single(&master[j].left, sums + ys[kVoices - 1] * gm);
    if (send != nullptr) {
      load_widened(&send[j].left, sums);
      for (int v = 0; v + 1 < kVoices; ++v) to_single_lanes(sums + ys[v] * gs, sums);
      store_to_single(&send[j].left, sums + ys[kVoices - 1] * gs);
    }
  }
  if (j < n) {
    const float* g = master_gains + (kPerFrame ? 2 * j : 0);
    const float* h = send_gains + (kPerFrame ? 2 * j : 0);
    for (int v = 0; v < kVoices; ++v) {
      const double y = y2[v][2 * j];
      master[j].left = sp(master[j].left + y * g[0]);
      master[j].right = sp(master[j].right + y * g[1]);
      if (send != nullptr) {
        send[j].left = sp(send[j].left + y * h[0]);
        send[j].right = sp(send[j].right + y * h[1]);
      }
    }
  }
}

// The same from frame `from` on, the gains of the frame or of the run.
template <int kVoices>
void mix_voices_from(std::int32_t from, const float* const* y2, bool per_frame, const float* master_gains,
                     const float* send_gains, StereoFrame* master, StereoFrame* send, std::int32_t n) {
  const float* ys[kVoices];
  for (int v = 0; v < kVoices; ++v) ys[v] = y2[v] + 2 * from;
  StereoFrame* const send_from = send != nullptr ? send + from : nullptr;
  if (per_frame) {
    mix_voice_run<true, kVoices>(ys, master_gains + 2 * from, send_gains + 2 * from, master + from, send_from, n - from);
  } else {
    mix_voice_run<false, kVoices>(ys, master_gains, send_gains, master + from, send_from, n - from);
  }
}

}  // namespace

void scale_voice_samples(VoiceRun& run) {
  std::int32_t j = 0;
  for (; j + 3 < run.frames; j += 4) {
    V4d amp;
    V4d out;
    load_widened(run.amp + j, amp);
    load_widened(run.y + j, out);
    V4f y;
    to_single_lanes(amp * out, y);
    store_lanes(run.y2 + 2 * j, __builtin_shufflevector(y, y, 0, 0, 1, 1));
    store_lanes(run.y2 + 2 * j + 4, __builtin_shufflevector(y, y, 2, 2, 3, 3));
  }
  for (; j < run.frames; ++j) run.y2[2 * j] = run.y2[2 * j + 1] = sp(static_cast<double>(run.amp[j]) * run.y[j]);
}

// Voice after voice over the run gives every frame its sums in the frame-by-frame player's order
// (voice 0 first), each rounded where that player rounds it, since one frame's sums never touch
// another's. Two voices go together while both play; the one that plays on is added alone after
// that, which keeps each frame's order, the frames being independent.
void mix_voice_runs(const VoiceRun* runs, std::int32_t count, const RunGains& gains, StereoFrame* master,
                    StereoFrame* send) {
  const bool per_frame = gains.per_frame;
  const float* const master_gains = gains.master;
  const float* const send_gains = gains.send;
  // A channel that sends to the master bus adds each voice's send into the same frames right
  // after its own share: two voices at a time would add both shares before both sends.
  const bool send_is_master = send == master;
  const VoiceRun* waiting = nullptr;
  for (std::int32_t v = 0; v < count; ++v) {
    const VoiceRun& run = runs[v];
    if (run.frames == 0) continue;
    if (send_is_master) {
      const float* const alone[1] = {run.y2};
      mix_voices_from<1>(0, alone, per_frame, master_gains, send_gains, master, send, run.frames);
      continue;
    }
    if (waiting == nullptr) {
      waiting = &run;
      continue;
    }
    const float* const pair[2] = {waiting->y2, run.y2};
    const std::int32_t both = std::min(waiting->frames, run.frames);
    mix_voices_from<2>(0, pair, per_frame, master_gains, send_gains, master, send, both);
    const VoiceRun& longer = waiting->frames > both ? *waiting : run;
    if (longer.frames > both) {
      const float* const rest[1] = {longer.y2};
      mix_voices_from<1>(both, rest, per_frame, master_gains, send_gains, master, send, longer.frames);
    }
    waiting = nullptr;
  }
  if (waiting != nullptr) {
    const float* const alone[1] = {waiting->y2};
    mix_voices_from<1>(0, alone, per_frame, master_gains, send_gains, master, send, waiting->frames);
  }
}

}  // namespace pellowin
