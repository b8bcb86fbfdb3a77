// A playing voice over a run of frames: the values of its chain's sources and its amplitude, frame by frame.
#include "sequencer/voice_run.h"

#include <climits>

#include "common/vector_lanes.h"

namespace pellowin {

namespace {

// A voice in a pitch slide, whose note may change inside the run, frame after frame as the
// frame-by-frame player steps it.
void prepare_voice_frames(Song& song, Voice& voice, FrequencyCache& frequency, std::int32_t n, VoiceRun& run) {
  std::int32_t j = 0;
  for (; j < n && is_playing(voice); ++j) {
    if (voice.amp_env.state == kEnvelopeIdle) end_voice(song, voice);
    run.phase[j] = voice_frame_phase(voice, frequency);
    run.samples[j] = static_cast<float>(voice.frame_count);
    run.filter[j] = voice.filter_env.value;
    run.amp[j] = voice.amp_env.value;
    step_voice_frame(voice);
  }
  run.frames = j;
}

// The counter as a float from frame j on (the count first + j), t = single(count / 44100) and
// the phase single(f * t), L::kLanes frames at a time while a whole group fits below `end`;
// gives the frame where it stopped. Counts below 2^31 are exact in double, so counting there is
// counting the integers.
template <typename L>
__attribute__((always_inline)) inline std::int32_t counts_and_phases_lanes(std::int32_t first, double f,
                                                                           float* samples, float* phase,
                                                                           std::int32_t j, std::int32_t end) {
  using Doubles = typename L::Doubles;
  const Doubles fl = Doubles{} + f;
  Doubles count;
  for (int k = 0; k < L::kLanes; ++k) count[k] = static_cast<double>(first + j) + k;
  for (; j + L::kLanes <= end; j += L::kLanes) {
    Doubles t;
    to_single_lanes(count / 44100.0, t);
    store_to_single(samples + j, count);
    store_to_single(phase + j, fl * t);
    count += static_cast<double>(L::kLanes);
  }
  return j;
}

// m frames, four at a time: m rounded up to a multiple of four.
std::int32_t four_frame_groups(std::int32_t m) { return (m + 3) / 4 * 4; }

using CountsAndPhases = void (*)(std::int32_t, double, float*, float*, std::int32_t);

void counts_and_phases(std::int32_t first, double f, float* samples, float* phase, std::int32_t m) {
  counts_and_phases_lanes<FourLanes>(first, f, samples, phase, 0, four_frame_groups(m));
}

// With AVX2 the four frames' division is one instruction.
#ifdef PELLOWIN_WIDE_KERNELS
PELLOWIN_FOUR_LANE_KERNEL void counts_and_phases_avx2(std::int32_t first, double f, float* samples, float* phase,
                                                      std::int32_t m) {
  counts_and_phases_lanes<FourLanes>(first, f, samples, phase, 0, four_frame_groups(m));
}

// With AVX-512 eight frames a division, which some processors divide at the cost of four; the
// rest four at a time.
PELLOWIN_EIGHT_LANE_KERNEL void counts_and_phases_avx512(std::int32_t first, double f, float* samples, float* phase,
                                                         std::int32_t m) {
  const std::int32_t j = counts_and_phases_lanes<EightLanes>(first, f, samples, phase, 0, m);
  counts_and_phases_lanes<FourLanes>(first, f, samples, phase, j, four_frame_groups(m));
}
#endif

const CountsAndPhases kCountsAndPhases =
    pick_by_isa<CountsAndPhases>({.two = counts_and_phases,
                                  .four = PELLOWIN_WIDE(counts_and_phases_avx2),
                                  .eight = PELLOWIN_WIDE(counts_and_phases_avx512)});

}  // namespace

// Without a pitch slide, one quantity at a time over the run: the voice's note and so its
// frequency stay, the amplitude envelope says how many frames the voice still renders (up to
// and including the one at which it is found idle), the filter envelope steps as often.
void prepare_voice_run(Song& song, Voice& voice, FrequencyCache& frequency, std::int32_t n, VoiceRun& run) {
  const std::int32_t first = voice.frame_count;
  if (voice.glide_env.state != kEnvelopeIdle || first > INT32_MAX - kRunFrames) {
    // A pitch slide, or a counter about to wrap: frame by frame.
    prepare_voice_frames(song, voice, frequency, n, run);
    return;
  }
  bool ended = false;
  const std::int32_t m = step_envelope_run<true>(voice.amp_env, run.amp, n, &ended);
  step_envelope_run<false>(voice.filter_env, run.filter, m);
  if (ended) end_voice(song, voice);
  // The counter as a float, t = single(count / 44100) and the phase single(f * t), several
  // frames at a time; up to three frames more are written, which the buffers have room for and
  // nobody reads.
  static_assert(kRunFrames % 4 == 0);
  kCountsAndPhases(first, frequency.of(voice.note), run.samples, run.phase, m);
  voice.frame_count = first + m;
  run.frames = m;
}
}  // namespace pellowin
