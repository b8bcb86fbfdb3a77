// Effect records, bus chains, the skip rule and the return mix of a send chain.
#pragma once

#include <cstdint>

#include "common/numeric.h"
#include "common/stereo_frame.h"
#include "dsp/biquad.h"
#include "effects/effect_types.h"

namespace pellowin {

constexpr std::int32_t kEffectCapacity = 176400;  // frames: the longest ring a param can ask for (4 seconds)
// The longest ring of the filtered echo: one second.
constexpr std::int32_t kEchoMaxLength = kSampleRate;

// State a type keeps in the record: 240 words, or the Biquads some types keep there.
union EffectTypeState {
  std::uint32_t word[240];
  Biquad biquad[240 * 4 / sizeof(Biquad)];
};

struct Effect {
  EffectType type;
  float level;  // skip the effect unless above 0; return gain of a send chain's last effect
  float pan;    // read only by the return mix
  float params[16];
  std::int32_t capacity;    // frames a ring may span; the first and output buffer hold kBlockFrames
  std::int32_t work_frames;  // frames of the work buffer: capacity, or what the type's params reach
  std::int32_t cursor;   // ring index or frame counter kept between blocks
  // Three allocations, not one: a block's buffer (86 KB) stays within the sizes an
  // allocator pools, so loading and freeing songs reuses memory instead of mapping pages.
  StereoFrame* buffers;  // the effect's own first buffer, kBlockFrames frames
  StereoFrame* input;    // `buffers` for a chain head, the previous effect's output otherwise
  StereoFrame* output;   // kBlockFrames frames
  StereoFrame* work;     // work_frames frames; nullptr when the type needs none
  EffectTypeState type_state;
  Effect* next;
  EffectProcess process;
};

// A new effect with zeroed buffers and the creation defaults, or nullptr when memory
// runs out. The work buffer holds `work_frames` frames (at most kEffectCapacity): the
// loader gives what the type's params can reach (reachable_work_frames).
Effect* create_effect(EffectType type, std::int32_t work_frames = kEffectCapacity);

// Appends to a bus: a later effect reads the output of the one before it.
void append_effect(Effect*& bus, Effect* effect);

// Clears the input and output of a bus's first effect in full (kBlockFrames frames).
void clear_chain_head(Effect& first);

// What a block of `frames` frames needs of that: the same buffers over frames 0 to frames - 1
// as after clearing them whole, and nothing reads either buffer beyond the block's frames. The
// input is cleared over those frames, since the channels add into it. The output is cleared
// there too unless the effect runs in this block (`runs`: its bus is run) and overwrites those
// frames before anything reads them, which every type does but the Compressor (it adds into
// its output) and a skipped effect (level not above 0, whose output must show silence).
void clear_chain_head(Effect& first, std::int32_t frames, bool runs);

// Runs every effect of the chain whose level is above 0; returns the last effect.
Effect* run_chain(Effect& first, std::int32_t frames);

// Adds a send chain's last output into the master input with equal-power gains.
void return_mix(const Effect& last, StereoFrame* master_input, std::int32_t frames);

// Zeroes the three buffers and the cursor; params and type_state stay.
void reset_effect(Effect& effect);

void free_effect(Effect* effect);

}  // namespace pellowin
