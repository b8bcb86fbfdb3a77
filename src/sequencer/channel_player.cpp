// One tracker channel over one block: row events, voices, slides and the mix into master and send inputs.
#include "sequencer/channel_player.h"

#include <algorithm>
#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "dsp/envelope.h"
#include "sequencer/song_meters.h"
#include "sequencer/voice_frame.h"
#include "sequencer/voice_mix.h"
#include "sequencer/voice_run.h"
#include "units/chain_run.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

Unit* chain_head(Song& song, std::int32_t instrument) { return song.instruments[instrument].sources[0]; }

// Slide length in frames: rows * frames_per_row on integers.
std::int32_t slide_frames(const Song& song, std::int32_t parameter) {
  return slide_rows(parameter) * song.frames_per_row;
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
  if (old.state != VoiceState::Free) channel.current_voice = (channel.current_voice + 1) % kVoicesPerChannel;

  Voice& voice = channel.voices[channel.current_voice];
  voice.state = VoiceState::Playing;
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
  voice.frame_count = 0;
  voice.glide_env.state = kEnvelopeIdle;
  start_envelope(voice.amp_env, instrument.amp);
  unit_note_on(instrument.sources[0], voice.slot);
}

// What a key-off event does to the voice it finds playing.
void release_voice(Song& song, Voice& voice) {
  unit_note_off(chain_head(song, voice.instrument), voice.slot);
  voice.amp_env.state = kEnvelopeRelease;
  voice.filter_env.state = kEnvelopeRelease;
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
      release_voice(song, voice);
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

// Adds one frame of a playing voice into the master frame and, if present, the send frame.
void render_voice(Song& song, Voice& voice, FrequencyCache& frequency, const ChannelGains& gains,
                  StereoFrame& master, StereoFrame* send) {
  if (voice.amp_env.state == kEnvelopeIdle) end_voice(song, voice);
  Instrument& instrument = song.instruments[voice.instrument];
  Unit* head = instrument.sources[0];
  Unit* frame_count_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  head->value = voice_frame_phase(voice, frequency);
  frame_count_source->value = static_cast<float>(voice.frame_count);
  filter_source->value = voice.filter_env.value;
  frame_count_source->slot = voice.slot;
  head->slot = voice.slot;

  const float out = evaluate_chain(head);
  const float y = sp(static_cast<double>(voice.amp_env.value) * out);
  master.left = sp(master.left + static_cast<double>(y) * gains.left);
  master.right = sp(master.right + static_cast<double>(y) * gains.right);
  if (send != nullptr) {
    send->left = sp(send->left + static_cast<double>(y) * gains.send_left);
    send->right = sp(send->right + static_cast<double>(y) * gains.send_right);
  }
  step_voice_frame(voice);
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
  if (++pos.frame_in_row == song.frames_per_row) {
    pos.frame_in_row = 0;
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

// The frame-by-frame player: the whole channel frame by frame, every voice's chain once per
// frame. The runs below must give exactly its bytes; the tests and the benchmark compare the two.
void render_channel_frames(Song& song, Channel& channel, std::int32_t channel_index, std::int32_t frames,
                           StereoFrame* master_input, StereoFrame* send_input, ChannelGains gains, bool muted,
                           SliceMarks* playing) {
  // A muted channel renders exactly as it would otherwise, into a frame that is thrown away.
  StereoFrame dropped{};
  FrequencyCache frequencies[kVoicesPerChannel];
  SongPosition pos = song.position;
  for (std::int32_t i = 0; i < frames; ++i) {
    if (pos.frame_in_row == 0) apply_row_event(song, channel, channel_index, pos);
    StereoFrame& master = muted ? dropped : master_input[i];
    StereoFrame* send = send_input != nullptr && !muted ? &send_input[i] : nullptr;
    for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
      Voice& voice = channel.voices[v];
      if (!is_playing(voice)) continue;
      if (playing != nullptr) mark_slices(*playing, i, 1);
      render_voice(song, voice, frequencies[v], gains, master, send);
    }
    dropped = StereoFrame{};
    if (step_slides(channel)) gains = channel_gains(channel);
    step_position(pos, song);
  }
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
  return {&song.instruments[voice.instrument], ChainRunSources{run.phase, run.frame_counts, run.filter, voice.slot},
          run.y, run.frames};
}

void set_gains(const ChannelGains& gains, float* master, float* send) {
  master[0] = gains.left;
  master[1] = gains.right;
  send[0] = gains.send_left;
  send[1] = gains.send_right;
}

// The position after n frames of a run, which ends at the latest where its row ends.
void advance_run(SongPosition& pos, const Song& song, std::int32_t n) {
  if (song.frames_per_row > pos.frame_in_row) {
    pos.frame_in_row += n - 1;
    step_position(pos, song);
  } else {
    for (std::int32_t j = 0; j < n; ++j) step_position(pos, song);
  }
}

// The frames of the next run: at most `left` and kRunFrames, and the run ends before the next
// row start, where the next event arrives.
std::int32_t run_length(const Song& song, const SongPosition& pos, std::int32_t left) {
  std::int32_t n = std::min(left, kRunFrames);
  if (song.frames_per_row > pos.frame_in_row) n = std::min(n, song.frames_per_row - pos.frame_in_row);
  return n;
}

// Each playing voice's sources and amplitude over the run; a voice that does not play renders
// no frames.
void prepare_voice_runs(Song& song, Channel& channel, FrequencyCache* frequencies, std::int32_t n, VoiceRun* runs) {
  for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
    Voice& voice = channel.voices[v];
    runs[v].frames = 0;
    if (is_playing(voice)) prepare_voice_run(song, voice, frequencies[v], n, runs[v]);
  }
}

// Marks the slices the voices' runs, starting at frame `at` of the block, play in.
void mark_playing_runs(const VoiceRun* runs, std::int32_t at, SliceMarks& playing) {
  std::int32_t longest = 0;
  for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) longest = std::max(longest, runs[v].frames);
  if (longest > 0) mark_slices(playing, at, longest);
}

// Each voice's chain over its run (the chain's outputs into run.y): the voices two at a time, so
// that their filters' recursions overlap, in the original order; voices that share a slot
// (`shared`) frame by frame, interleaved.
void evaluate_voice_chains(Song& song, Channel& channel, VoiceRun* runs, std::int32_t n, bool shared) {
  if (shared) {
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
        VoiceRun& run = runs[v];
        if (j >= run.frames) continue;
        const Voice& voice = channel.voices[v];
        evaluate_chain_frames(song.instruments[voice.instrument],
                              ChainRunSources{run.phase, run.frame_counts, run.filter, voice.slot}, run.y, j, 1);
      }
    }
    return;
  }
  std::int32_t waiting = -1;
  for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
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
}

// The gains of each frame of the run: the same for the whole run unless a slide moves them,
// which it does after the frame's voices, as in the frame-by-frame player. Steps the slides
// over the run, leaving `gains` those of the frame after it.
void run_gains(Channel& channel, ChannelGains& gains, std::int32_t n, RunGains& out) {
  out.per_frame = channel.volume_slide.state != kEnvelopeIdle || channel.pan_slide.state != kEnvelopeIdle;
  if (out.per_frame) {
    for (std::int32_t j = 0; j < n; ++j) {
      set_gains(gains, out.master + 2 * j, out.send + 2 * j);
      if (step_slides(channel)) gains = channel_gains(channel);
    }
  } else {
    set_gains(gains, out.master, out.send);
    set_gains(gains, out.master + 2, out.send + 2);
  }
}

// The channel in runs of frames between row starts: each voice's chain runs unit by unit over
// the run, then the voices' samples are mixed in the frame-by-frame player's order (frame by
// frame, voice by voice, each sum rounded where it rounds it), the slides stepping between
// frames where they step there.
void render_channel_runs(Song& song, Channel& channel, std::int32_t channel_index, std::int32_t frames,
                         StereoFrame* master_input, StereoFrame* send_input, ChannelGains gains, bool muted,
                         SliceMarks* playing) {
  FrequencyCache frequencies[kVoicesPerChannel];
  VoiceRun runs[kVoicesPerChannel];
  RunGains gains_by_frame;
  SongPosition pos = song.position;
  for (std::int32_t i = 0; i < frames;) {
    if (pos.frame_in_row == 0) apply_row_event(song, channel, channel_index, pos);
    const std::int32_t n = run_length(song, pos, frames - i);
    // Asked before the voices move on, since a voice may end in the run and free its slot.
    const bool shared = voices_share_a_slot(channel);
    prepare_voice_runs(song, channel, frequencies, n, runs);
    if (playing != nullptr) mark_playing_runs(runs, i, *playing);
    evaluate_voice_chains(song, channel, runs, n, shared);
    for (VoiceRun& run : runs) scale_voice_samples(run);
    run_gains(channel, gains, n, gains_by_frame);
    // A muted channel's voices have played all the same, only their sum is dropped.
    if (!muted) {
      mix_voice_runs(runs, kVoicesPerChannel, gains_by_frame, master_input + i,
                     send_input != nullptr ? send_input + i : nullptr);
    }
    advance_run(pos, song, n);
    i += n;
  }
}

}  // namespace

void strike_channel_event(Song& song, std::int32_t channel_index, const PatternEvent& event) {
  apply_event(song, song.channels[channel_index], event);
}

void release_channel_voice(Song& song, std::int32_t channel_index, std::int32_t voice_index) {
  release_voice(song, song.channels[channel_index].voices[voice_index]);
}

void render_channel(Song& song, std::int32_t channel_index, std::int32_t frames, StereoFrame* master_input,
                    ChannelEngine engine, SliceMarks* playing) {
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
    render_channel_frames(song, channel, channel_index, frames, master_input, send_input, gains, muted, playing);
  } else {
    render_channel_runs(song, channel, channel_index, frames, master_input, send_input, gains, muted, playing);
  }
}

}  // namespace pellowin
