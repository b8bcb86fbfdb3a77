// Placeholder process operations: each leaves its output as it is until its effect type is built.
#include "effects/effect_process.h"

namespace pellowin {

// Empty bodies that share one signature, an effect and a frame count, and return at once. None
// copies input to output, so a call is not a bypass: the output frames keep whatever they held
// before it.
void process_flanger(Effect&, std::int32_t) {}
void process_parabolic_drive(Effect&, std::int32_t) {}
void process_equalizer(Effect&, std::int32_t) {}
void process_ping_pong_delay(Effect&, std::int32_t) {}
void process_multi_tap_delay(Effect&, std::int32_t) {}
void process_soft_clip(Effect&, std::int32_t) {}
void process_hard_clip(Effect&, std::int32_t) {}
void process_reverb(Effect&, std::int32_t) {}
// The effect's parameters, cursor and work buffer also stay untouched, whatever the frame count.
void process_filtered_echo(Effect&, std::int32_t) {}
void process_allpass_reverb(Effect&, std::int32_t) {}
void process_compressor(Effect&, std::int32_t) {}
void process_stereo_chorus(Effect&, std::int32_t) {}
void process_box_band_pass(Effect&, std::int32_t) {}
void process_clipped_delay(Effect&, std::int32_t) {}
void process_vibrato(Effect&, std::int32_t) {}
void process_bias_drive(Effect&, std::int32_t) {}
// Both arguments are unnamed because an empty body uses neither.
void process_auto_bias_drive(Effect&, std::int32_t) {}

}  // namespace pellowin
