// Effect records, bus chains, the skip rule and the return mix of a send chain.
#include "effects/effect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/numeric.h"
#include "effects/effect_process.h"

namespace pellowin {

Effect* create_effect(EffectType type, std::int32_t work_frames) {
  // Value-initialisation nulls every pointer and zeroes params, cursor and type_state, so
  // free_effect can take a half-built record when an allocation below fails.
  Effect* e = new (std::nothrow) Effect{};
  if (e == nullptr) return nullptr;
  // calloc: large blocks come zeroed from the system, untouched until played.
  e->buffers = static_cast<StereoFrame*>(std::calloc(kBlockFrames, sizeof(StereoFrame)));
  e->output = static_cast<StereoFrame*>(std::calloc(kBlockFrames, sizeof(StereoFrame)));
  if (work_frames > 0) e->work = static_cast<StereoFrame*>(std::calloc(work_frames, sizeof(StereoFrame)));
  if (e->buffers == nullptr || e->output == nullptr || (work_frames > 0 && e->work == nullptr)) {
    free_effect(e);
    return nullptr;
  }
  e->type = type;
  e->level = 1.0f;
  e->pan = 0.5f;
  // Stays at the full 176400 even when work_frames is smaller. The filtered echo starts its ring B
  // at capacity / 2 = frame 88200, so its work buffer has to extend past that frame.
  e->capacity = kEffectCapacity;
  e->work_frames = work_frames;
  e->input = e->buffers;
  e->process = kEffectProcess[static_cast<int>(type)];
  return e;
}

void append_effect(Effect*& bus, Effect* effect) {
  if (bus == nullptr) {
    bus = effect;
    return;
  }
  Effect* last = bus;
  while (last->next != nullptr) last = last->next;
  // Only the reading pointer moves; the effect still owns its `buffers`, which is why freeing and
  // resetting go through `buffers` and not `input`.
  effect->input = last->output;
  last->next = effect;
}

void clear_chain_head(Effect& first) {
  const std::size_t bytes = sizeof(StereoFrame) * static_cast<std::size_t>(kBlockFrames);
  std::memset(first.input, 0, bytes);
  std::memset(first.output, 0, bytes);
}

void clear_chain_head(Effect& first, std::int32_t frames, bool runs) {
  const std::size_t bytes = sizeof(StereoFrame) * static_cast<std::size_t>(frames);
  std::memset(first.input, 0, bytes);
  // Written as a negation so that a NaN level counts as skipped, matching the test in run_chain.
  if (!runs || first.type == EffectType::Compressor || !(first.level > 0.0f)) std::memset(first.output, 0, bytes);
}

Effect* run_chain(Effect& first, std::int32_t frames) {
  Effect* e = &first;
  for (;;) {
    // A level of 0, below 0 or NaN skips the effect; its output keeps what it held.
    if (e->level > 0.0f) e->process(*e, frames);
    if (e->next == nullptr) return e;
    e = e->next;
  }
}

void return_mix(const Effect& last, StereoFrame* master_input, std::int32_t frames) {
  // A skipped last effect still holds old output, which must not reach the master.
  if (!(last.level > 0.0f)) return;
  const double level = last.level;
  // Pan 0.5 gives each side sqrt(0.5), about 0.707, times level; pan 0 gives left 1 and right 0. A
  // pan outside 0 to 1 makes one root NaN.
  const float left_gain = sp(static_cast<double>(sp(std::sqrt(1.0 - last.pan))) * level);
  const float right_gain = sp(static_cast<double>(sp(std::sqrt(static_cast<double>(last.pan)))) * level);
  for (std::int32_t i = 0; i < frames; ++i) {
    master_input[i].left = sp(master_input[i].left + static_cast<double>(left_gain) * last.output[i].left);
    master_input[i].right =
        sp(master_input[i].right + static_cast<double>(right_gain) * last.output[i].right);
  }
}

void reset_effect(Effect& effect) {
  const std::size_t block_bytes = sizeof(StereoFrame) * static_cast<std::size_t>(kBlockFrames);
  std::memset(effect.buffers, 0, block_bytes);
  std::memset(effect.output, 0, block_bytes);
  if (effect.work != nullptr) {
    std::memset(effect.work, 0, sizeof(StereoFrame) * static_cast<std::size_t>(effect.work_frames));
  }
  // A cursor of 0 also makes the filtered echo rebuild its four sections on its next call, which
  // clears their history.
  effect.cursor = 0;
}

// Frees this record alone and does not follow `next`, so whoever frees a chain must read `next`
// first.
void free_effect(Effect* effect) {
  if (effect == nullptr) return;
  std::free(effect->buffers);
  std::free(effect->output);
  std::free(effect->work);
  delete effect;
}

}  // namespace pellowin
