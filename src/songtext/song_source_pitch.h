// Concert pitch: oscillator settings that make a note sound at its own pitch (A-4 at 440 Hz), transposed at will.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "songtext/song_source_document.h"

namespace pellowin {

// The furthest a concert-pitch oscillator is transposed either way, in semitones.
constexpr double kMaxTranspose = 96;

// The oscillator types whose pitch follows the note through octave, semitone and fine: all but SqrtSine.
bool has_concert_pitch(std::uint8_t type);

// The frequency factor at which an oscillator of the type sounds at the note's own pitch: 44100; 88200 for
// Saw and Triangle, whose period spans two units of their phase; 22050 for RectSine, which repeats twice per
// cycle of its sine.
double concert_frequency(std::uint8_t type);

// Sets octave, semitone and fine (whole octave, semitone 0..11, fine 0..100) so that the oscillator sounds
// `transpose` semitones from the note's pitch, its computed frequency the float nearest to that pitch's
// factor; the stored frequency is set to the computed one.
void set_concert_pitch(std::uint8_t type, double transpose, std::span<FloatBits> params);

// How a dump writes a node's pitch: "concert", or the transposition in semitones ("-12", "0.07"), when octave,
// semitone and fine are exactly what set_concert_pitch writes for it; none otherwise.
std::optional<std::string> concert_pitch_text(std::uint8_t type, std::span<const FloatBits> params);

}  // namespace pellowin
