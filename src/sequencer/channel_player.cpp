// One tracker channel over one block: row events, voices, slides and the mix into master and send inputs.
#include "sequencer/channel_player.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "common/vector_lanes.h"
#include "dsp/envelope.h"
#include "units/chain_run.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

Unit* chain_head(Song& song, std::int32_t instrument) { return song.instruments[instrument].sources[0]; }

bool is_playing(const Voice& voice) { return voice.state == 1; }

// Slide length in frames: rows * samples_per_row on integers.
std::int32_t slide_frames(const Song& song, std::int32_t parameter) {
  return slide_rows(parameter) * song.samples_per_row;
}

// The amount k as a fraction of the full range, k/15.
double slide_fraction(std::int32_t parameter) { return static_cast<double>(slide_amount(parameter)) / 15.0; }

void start_note(Song& song, Channel& channel, const PatternEvent& event) {
  // The voice the channel played so far goes into release, free or not.
  Voice& old = channel.voices[channel.current_voice];
  old.amp_env.state = kEnvelopeRelease;
  old.filter_env.state = kEnvelopeRelease;
  // Also for a voice that has already ended: its slot's envelope units are released
  // even if another voice holds that slot by now.
  if (old.instrument >= 0) unit_note_off(chain_head(song, old.instrument), old.slot);
  // A free voice is reused in place; otherwise the ring moves on and the next
  // voice is taken over whatever it is doing.
  if (old.state != 0) channel.current_voice = (channel.current_voice + 1) % kVoicesPerChannel;

  Voice& voice = channel.voices[channel.current_voice];
  voice.state = 1;
  voice.note = event.note;
  voice.instrument = event.instrument;

  Instrument& instrument = song.instruments[event.instrument];
  voice.slot = 0;  // all eight busy: share slot 0 without marking it
  for (std::int32_t k = 0; k < kVoiceSlots; ++k) {
    if (instrument.slot_busy[k] == 0) {
      instrument.slot_busy[k] = 1;
      voice.slot = k;
      break;
    }
  }
  start_envelope(voice.filter_env, instrument.filt);
  voice.sample_count = 0;
  voice.glide_env.state = kEnvelopeIdle;
  start_envelope(voice.amp_env, instrument.amp);
  unit_note_on(instrument.sources[0], voice.slot);
}

void apply_event(Song& song, Channel& channel, const PatternEvent& event) {
  if (event.command == kCommandNote && event.note >= 0) {
    start_note(song, channel, event);
    return;
  }
  Voice& voice = channel.voices[channel.current_voice];
  if (!is_playing(voice)) return;
  switch (event.command) {
    case kCommandNote:  // note -1: restart the envelopes, keep the phase
      voice.amp_env.state = kEnvelopeAttack;
      voice.amp_env.value = 0.0f;
      voice.filter_env.state = kEnvelopeAttack;
      voice.filter_env.value = 0.0f;
      unit_note_on(chain_head(song, voice.instrument), voice.slot);
      break;
    case kCommandNoteOff:
      unit_note_off(chain_head(song, voice.instrument), voice.slot);
      voice.amp_env.state = kEnvelopeRelease;
      voice.filter_env.state = kEnvelopeRelease;
      break;
    case kCommandPitchUp:
    case kCommandPitchDown: {
      const std::int32_t k = slide_amount(event.parameter);
      voice.glide_semitones = event.command == kCommandPitchUp ? k : -k;
      start_ramp(voice.glide_env, slide_frames(song, event.parameter));
      break;
    }
    case kCommandVolumeUp:
      channel.volume_from = channel.volume;
      channel.volume_to = sp(static_cast<double>(channel.volume) + slide_fraction(event.parameter));
      if (channel.volume_to > 1.0f) channel.volume_to = 1.0f;
      start_ramp(channel.volume_slide, slide_frames(song, event.parameter));
      break;
    case kCommandVolumeDown:
      channel.volume_from = channel.volume;
      channel.volume_to = sp(static_cast<double>(channel.volume) - slide_fraction(event.parameter));
      if (channel.volume_to < 0.0f) channel.volume_to = 0.0f;
      start_ramp(channel.volume_slide, slide_frames(song, event.parameter));
      break;
    case kCommandVolumeTo:
      channel.volume_from = channel.volume;
      channel.volume_to = sp(slide_fraction(event.parameter));
      start_ramp(channel.volume_slide, slide_frames(song, event.parameter));
      break;
    case kCommandPanTo:
      channel.pan_from = channel.pan;
      channel.pan_to = sp(slide_fraction(event.parameter));
      start_ramp(channel.pan_slide, slide_frames(song, event.parameter));
      break;
    default:
      break;
  }
}

// The frequency of each voice's note, kept for the length of one call: the note changes
// only when a note starts or a pitch slide completes, and the power is the costliest
// step of a frame. Recomputing on any change of note gives exactly note_frequency(note).
struct FrequencyCache {
  bool valid = false;
  std::int32_t note = 0;
  float frequency = 0.0f;

  float of(std::int32_t n) {
    if (!valid || n != note) {
      valid = true;
      note = n;
      frequency = note_frequency(n);
    }
    return frequency;
  }
};

// Adds one frame of a playing voice into the master frame and, if present, the send frame.
void render_voice(Song& song, Voice& voice, FrequencyCache& frequency, const ChannelGains& gains,
                  StereoFrame& master, StereoFrame* send) {
  Instrument& instrument = song.instruments[voice.instrument];
  if (voice.amp_env.state == kEnvelopeIdle) {
    // Ended: the slot is free again, and this last frame is still rendered at amplitude 0.
    voice.state = 0;
    instrument.slot_busy[voice.slot] = 0;
  }

  // Seconds since note on, by true division, and the note's frequency.
  const float t = sp(static_cast<double>(voice.sample_count) / 44100.0);
  const float f = frequency.of(voice.note);
  Unit* head = instrument.sources[0];
  Unit* sample_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  head->value = sp(static_cast<double>(f) * t);
  sample_source->value = static_cast<float>(voice.sample_count);
  filter_source->value = voice.filter_env.value;
  sample_source->slot = voice.slot;
  head->slot = voice.slot;

  if (voice.glide_env.state != kEnvelopeIdle) {
    // The pitch follows the square of the linear ramp: slow at first, fastest at the end.
    const double r = voice.glide_env.value;
    const float p = sp(voice.note + static_cast<double>(sp(r * r)) * voice.glide_semitones);
    const float glide_f = sp(440.0 * static_cast<double>(pow_to_float(2.0, static_cast<double>(p) / 12.0)));
    head->value = sp(static_cast<double>(glide_f) * t);
    step_envelope(voice.glide_env);
    if (voice.glide_env.state == kEnvelopeSustain) {
      voice.note += voice.glide_semitones;
      voice.glide_env.state = kEnvelopeIdle;
    }
  }

  const float out = evaluate_chain(head);
  const float y = sp(static_cast<double>(voice.amp_env.value) * out);
  master.left = sp(master.left + static_cast<double>(y) * gains.left);
  master.right = sp(master.right + static_cast<double>(y) * gains.right);
  if (send != nullptr) {
    send->left = sp(send->left + static_cast<double>(y) * gains.send_left);
    send->right = sp(send->right + static_cast<double>(y) * gains.send_right);
  }

  // Wraps instead of overflowing for a voice held for more than 2^31 frames.
  voice.sample_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(voice.sample_count) + 1u);
  step_envelope(voice.amp_env);
  step_envelope(voice.filter_env);
}

}  // namespace

ChannelGains channel_gains(const Channel& channel) {
  const double pan = channel.pan;
  const double volume = channel.volume;
  const double send_level = channel.send_level;
  return ChannelGains{
      sp(static_cast<double>(sp(std::sqrt(1.0 - pan))) * volume),
      sp(static_cast<double>(sp(std::sqrt(pan))) * volume),
      sp(send_level * (1.0 - pan)),
      sp(send_level * pan),
  };
}

float note_frequency(std::int32_t note) {
  return sp(440.0 * static_cast<double>(pow_to_float(2.0, static_cast<double>(note) / 12.0)));
}

namespace {

// Volume and pan slides of one frame, after the voices of that frame; true if either ran.
bool step_slides(Channel& channel) {
  bool slid = false;
  if (channel.volume_slide.state != kEnvelopeIdle) {
    // The volume follows the ramp's value from before its step.
    const double from = channel.volume_from;
    channel.volume = sp(from + (static_cast<double>(channel.volume_to) - from) * channel.volume_slide.value);
    step_envelope(channel.volume_slide);
    if (channel.volume_slide.state == kEnvelopeSustain) {
      channel.volume = channel.volume_to;
      channel.volume_slide.state = kEnvelopeIdle;
    }
    slid = true;
  }
  if (channel.pan_slide.state != kEnvelopeIdle) {
    // The pan follows the ramp's value from after its step.
    step_envelope(channel.pan_slide);
    const double from = channel.pan_from;
    channel.pan = sp(from + (static_cast<double>(channel.pan_to) - from) * channel.pan_slide.value);
    if (channel.pan_slide.state == kEnvelopeSustain) {
      channel.pan = channel.pan_to;
      channel.pan_slide.state = kEnvelopeIdle;
    }
    slid = true;
  }
  return slid;
}

void step_position(SongPosition& pos, const Song& song) {
  if (++pos.sample_in_row == song.samples_per_row) {
    pos.sample_in_row = 0;
    if (++pos.row == kRowsPerPattern) {
      pos.row = 0;
      if (++pos.order_index >= song.order_length) pos.order_index = 0;
    }
  }
}

void apply_row_event(Song& song, Channel& channel, std::int32_t channel_index, const SongPosition& pos) {
  const Pattern& pattern = pattern_at(song, song.order[pos.order_index]);
  apply_event(song, channel, pattern.events[channel_index][pos.row]);
}

// Today's evaluator: the whole channel frame by frame, every voice's chain once per frame.
// The runs below must give exactly its bytes; the tests and the benchmark compare the two.
void render_channel_frames(Song& song, Channel& channel, std::int32_t channel_index, std::int32_t frames,
                           StereoFrame* master_input, StereoFrame* send_input, ChannelGains gains, bool muted) {
  // A muted channel renders exactly as it would otherwise, into a frame that is thrown away.
  StereoFrame dropped{};
  FrequencyCache frequencies[kVoicesPerChannel];
  SongPosition pos = song.position;
  for (std::int32_t i = 0; i < frames; ++i) {
    if (pos.sample_in_row == 0) apply_row_event(song, channel, channel_index, pos);
    StereoFrame& master = muted ? dropped : master_input[i];
    StereoFrame* send = send_input != nullptr && !muted ? &send_input[i] : nullptr;
    for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
      Voice& voice = channel.voices[v];
      if (is_playing(voice)) render_voice(song, voice, frequencies[v], gains, master, send);
    }
    dropped = StereoFrame{};
    if (step_slides(channel)) gains = channel_gains(channel);
    step_position(pos, song);
  }
}

// One voice over a run: the values that the channel player writes into the sources and the
// amplitude, frame by frame, then the voice's samples. `frames` is how many frames of the run
// the voice renders: all of them, or up to and including the frame at which it ends.
struct VoiceRun {
  std::int32_t frames;
  float phase[kRunFrames];
  float samples[kRunFrames];
  float filter[kRunFrames];
  float amp[kRunFrames];
  float y[kRunFrames];       // the chain's output
  float y2[2 * kRunFrames];  // times the amplitude, each sample twice
};

// Four lanes of doubles: four frames of one quantity, or two frames' left and right side by
// side (two SSE2 registers on x86; GCC keeps the conversions between four floats and four
// doubles in vector form, where it splits those of two into scalar ones).
using V4d = FourLanes::Doubles;
using V4f = FourLanes::Floats;

// Everything render_voice does around the chain, for up to n frames, frame after frame: the
// way of a voice in a pitch slide, whose note may change inside the run.
void prepare_voice_frames(Song& song, Voice& voice, FrequencyCache& frequency, std::int32_t n, VoiceRun& run) {
  Instrument& instrument = song.instruments[voice.instrument];
  std::int32_t j = 0;
  for (; j < n && is_playing(voice); ++j) {
    if (voice.amp_env.state == kEnvelopeIdle) {
      // Ended: the slot is free again, and this last frame is still rendered at amplitude 0.
      voice.state = 0;
      instrument.slot_busy[voice.slot] = 0;
    }
    const float t = sp(static_cast<double>(voice.sample_count) / 44100.0);
    const float f = frequency.of(voice.note);
    float phase = sp(static_cast<double>(f) * t);
    if (voice.glide_env.state != kEnvelopeIdle) {
      const double r = voice.glide_env.value;
      const float p = sp(voice.note + static_cast<double>(sp(r * r)) * voice.glide_semitones);
      const float glide_f = sp(440.0 * static_cast<double>(pow_to_float(2.0, static_cast<double>(p) / 12.0)));
      phase = sp(static_cast<double>(glide_f) * t);
      step_envelope(voice.glide_env);
      if (voice.glide_env.state == kEnvelopeSustain) {
        voice.note += voice.glide_semitones;
        voice.glide_env.state = kEnvelopeIdle;
      }
    }
    run.phase[j] = phase;
    run.samples[j] = static_cast<float>(voice.sample_count);
    run.filter[j] = voice.filter_env.value;
    run.amp[j] = voice.amp_env.value;
    voice.sample_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(voice.sample_count) + 1u);
    step_envelope(voice.amp_env);
    step_envelope(voice.filter_env);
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

// The same for a voice without a pitch slide, one quantity at a time over the run: its note and
// so its frequency stay, the amplitude envelope says how many frames the voice still renders
// (up to and including the one at which it is found idle), the filter envelope steps as often.
void prepare_voice_run(Song& song, Voice& voice, FrequencyCache& frequency, std::int32_t n, VoiceRun& run) {
  const std::int32_t first = voice.sample_count;
  if (voice.glide_env.state != kEnvelopeIdle || first > INT32_MAX - kRunFrames) {
    // A pitch slide, or a counter about to wrap: frame by frame.
    prepare_voice_frames(song, voice, frequency, n, run);
    return;
  }
  bool ended = false;
  const std::int32_t m = step_envelope_run<true>(voice.amp_env, run.amp, n, &ended);
  step_envelope_run<false>(voice.filter_env, run.filter, m);
  if (ended) {
    // Ended at its last frame: the slot is free again, and that frame rendered at amplitude 0.
    voice.state = 0;
    song.instruments[voice.instrument].slot_busy[voice.slot] = 0;
  }
  // The counter as a float, t = single(count / 44100) and the phase single(f * t), several
  // frames at a time; up to three frames more are written, which the buffers have room for and
  // nobody reads.
  static_assert(kRunFrames % 4 == 0);
  kCountsAndPhases(first, frequency.of(voice.note), run.samples, run.phase, m);
  voice.sample_count = first + m;
  run.frames = m;
}

// Whether two voices that play into this run share one slot of one instrument (all eight
// slots were busy, or a voice that took slot 0 that way freed it when it ended): their
// evaluations then share the slot's state and must stay interleaved frame by frame.
bool voices_share_a_slot(const Channel& channel) {
  for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
    const Voice& a = channel.voices[v];
    if (!is_playing(a)) continue;
    for (std::int32_t w = v + 1; w < kVoicesPerChannel; ++w) {
      const Voice& b = channel.voices[w];
      if (is_playing(b) && b.instrument == a.instrument && b.slot == a.slot) return true;
    }
  }
  return false;
}

// A voice's chain over its run.
ChainRunJob chain_run_job(Song& song, const Voice& voice, VoiceRun& run) {
  return {&song.instruments[voice.instrument], ChainRunSources{run.phase, run.samples, run.filter, voice.slot},
          run.y, run.frames};
}

// Adds kVoices voices' samples (one, or two one after the other) into master frames and, if
// present, send frames: per frame and side the sums of render_voice, single(sum + y * gain) voice
// after voice, two frames at a time in four lanes; two voices read and write the sums once.
// Every operand comes as four floats in lane order: y2[v] holds each sample twice (y0, y0, y1,
// y1, ...), the gains are (left, right) pairs, the run's own twice (kPerFrame false) or one pair
// per frame. The run engine reaches the buses only here.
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

void set_gains(const ChannelGains& gains, float* master, float* send) {
  master[0] = gains.left;
  master[1] = gains.right;
  send[0] = gains.send_left;
  send[1] = gains.send_right;
}

// The position after n frames of a run, which ends at the latest where its row ends.
void advance_run(SongPosition& pos, const Song& song, std::int32_t n) {
  if (song.samples_per_row > pos.sample_in_row) {
    pos.sample_in_row += n - 1;
    step_position(pos, song);
  } else {
    for (std::int32_t j = 0; j < n; ++j) step_position(pos, song);
  }
}

// The channel in runs of frames between row starts: each voice's chain runs unit by unit over
// the run, then the voices' samples are mixed in the original order (frame by frame, voice by
// voice, each sum rounded as before), with the slides stepping between frames as before.
void render_channel_runs(Song& song, Channel& channel, std::int32_t channel_index, std::int32_t frames,
                         StereoFrame* master_input, StereoFrame* send_input, ChannelGains gains, bool muted) {
  FrequencyCache frequencies[kVoicesPerChannel];
  VoiceRun runs[kVoicesPerChannel];
  float master_gains[2 * kRunFrames];  // (left, right) of each frame, or of the run twice
  float send_gains[2 * kRunFrames];
  SongPosition pos = song.position;
  for (std::int32_t i = 0; i < frames;) {
    if (pos.sample_in_row == 0) apply_row_event(song, channel, channel_index, pos);
    // The run ends before the next row start, where the next event arrives.
    std::int32_t n = std::min(frames - i, kRunFrames);
    if (song.samples_per_row > pos.sample_in_row) n = std::min(n, song.samples_per_row - pos.sample_in_row);

    const bool shared = voices_share_a_slot(channel);
    for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
      Voice& voice = channel.voices[v];
      runs[v].frames = 0;
      if (is_playing(voice)) prepare_voice_run(song, voice, frequencies[v], n, runs[v]);
    }
    // The voices two at a time, so that their filters' recursions overlap; in the original order.
    std::int32_t waiting = -1;
    for (std::int32_t v = 0; v < kVoicesPerChannel && !shared; ++v) {
      if (runs[v].frames == 0) continue;
      if (waiting < 0) {
        waiting = v;
      } else {
        evaluate_chain_run_pair(chain_run_job(song, channel.voices[waiting], runs[waiting]),
                                chain_run_job(song, channel.voices[v], runs[v]));
        waiting = -1;
      }
    }
    if (waiting >= 0) {
      const ChainRunJob job = chain_run_job(song, channel.voices[waiting], runs[waiting]);
      evaluate_chain_run(*job.instrument, job.sources, job.out, job.n);
    }
    for (std::int32_t j = 0; j < n && shared; ++j) {
      for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
        VoiceRun& run = runs[v];
        if (j >= run.frames) continue;
        const Voice& voice = channel.voices[v];
        evaluate_chain_frames(song.instruments[voice.instrument],
                              ChainRunSources{run.phase, run.samples, run.filter, voice.slot}, run.y, j, 1);
      }
    }
    // y = single(amp * out), each written twice for the mix.
    for (VoiceRun& run : runs) {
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

    // The gains of each frame: the same for the whole run unless a slide moves them, which it
    // does after the frame's voices, as the frame-by-frame player does.
    const bool sliding = channel.volume_slide.state != kEnvelopeIdle || channel.pan_slide.state != kEnvelopeIdle;
    if (sliding) {
      for (std::int32_t j = 0; j < n; ++j) {
        set_gains(gains, master_gains + 2 * j, send_gains + 2 * j);
        if (step_slides(channel)) gains = channel_gains(channel);
      }
    } else {
      set_gains(gains, master_gains, send_gains);
      set_gains(gains, master_gains + 2, send_gains + 2);
    }
    // The mix; a muted channel's voices have played all the same, only their sum is dropped.
    // Voice after voice over the run gives every frame its sums in the original order (voice 0
    // first), each rounded as before, since one frame's sums never touch another's.
    // Two voices go together while both play; the one that plays on is added alone after that,
    // which keeps each frame's order, the frames being independent.
    if (!muted) {
      StereoFrame* const master = master_input + i;
      StereoFrame* const send = send_input != nullptr ? send_input + i : nullptr;
      // A channel that sends to the master bus adds each voice's send into the same frames right
      // after its own share: two voices at a time would add both shares before both sends.
      const bool send_is_master = send == master;
      const VoiceRun* waiting = nullptr;
      for (const VoiceRun& run : runs) {
        if (run.frames == 0) continue;
        if (send_is_master) {
          const float* const alone[1] = {run.y2};
          mix_voices_from<1>(0, alone, sliding, master_gains, send_gains, master, send, run.frames);
          continue;
        }
        if (waiting == nullptr) {
          waiting = &run;
          continue;
        }
        const float* const pair[2] = {waiting->y2, run.y2};
        const std::int32_t both = std::min(waiting->frames, run.frames);
        mix_voices_from<2>(0, pair, sliding, master_gains, send_gains, master, send, both);
        const VoiceRun& longer = waiting->frames > both ? *waiting : run;
        if (longer.frames > both) {
          const float* const rest[1] = {longer.y2};
          mix_voices_from<1>(both, rest, sliding, master_gains, send_gains, master, send, longer.frames);
        }
        waiting = nullptr;
      }
      if (waiting != nullptr) {
        const float* const alone[1] = {waiting->y2};
        mix_voices_from<1>(0, alone, sliding, master_gains, send_gains, master, send, waiting->frames);
      }
    }
    advance_run(pos, song, n);
    i += n;
  }
}

}  // namespace

void render_channel(Song& song, std::int32_t channel_index, std::int32_t frames, StereoFrame* master_input,
                    ChannelEngine engine) {
  Channel& channel = song.channels[channel_index];
  // A channel that reaches neither the master nor a send is frozen for the block:
  // its voices do not advance and the events of the block are lost.
  if (!(channel.volume > 0.0f) && !(channel.send_level > 0.0f)) return;

  const ChannelGains gains = channel_gains(channel);
  StereoFrame* send_input = nullptr;
  if (channel.send_bus != -1 && song.buses[channel.send_bus] != nullptr) {
    send_input = song.buses[channel.send_bus]->input;
  }
  const bool muted = ((song.muted_channels >> channel_index) & 1u) != 0;
  if (engine == ChannelEngine::Frames) {
    render_channel_frames(song, channel, channel_index, frames, master_input, send_input, gains, muted);
  } else {
    render_channel_runs(song, channel, channel_index, frames, master_input, send_input, gains, muted);
  }
}

}  // namespace pellowin
