// Process operations of the effect types, one per type.
#pragma once

#include "effects/effect.h"

namespace pellowin {

void process_flanger(Effect& e, std::int32_t frames);
void process_parabolic_drive(Effect& e, std::int32_t frames);
void process_equalizer(Effect& e, std::int32_t frames);
void process_ping_pong_delay(Effect& e, std::int32_t frames);
void process_multi_tap_delay(Effect& e, std::int32_t frames);
void process_soft_clip(Effect& e, std::int32_t frames);
void process_hard_clip(Effect& e, std::int32_t frames);
void process_reverb(Effect& e, std::int32_t frames);
// The same with two combs to a vector whatever the processor: what a processor without AVX2
// runs (process_reverb takes four where it has AVX2). For the tests, which check both forms.
void process_reverb_two_lanes(Effect& e, std::int32_t frames);
void process_filtered_echo(Effect& e, std::int32_t frames);
void process_allpass_reverb(Effect& e, std::int32_t frames);
void process_compressor(Effect& e, std::int32_t frames);
void process_stereo_chorus(Effect& e, std::int32_t frames);
void process_box_band_pass(Effect& e, std::int32_t frames);
void process_clipped_delay(Effect& e, std::int32_t frames);
void process_vibrato(Effect& e, std::int32_t frames);
void process_bias_drive(Effect& e, std::int32_t frames);
void process_auto_bias_drive(Effect& e, std::int32_t frames);

}  // namespace pellowin
