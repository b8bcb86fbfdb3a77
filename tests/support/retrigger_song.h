// A song whose retrigger entries all carry one chosen instrument byte, for checking that the byte is inert.
#pragma once

#include <cstdint>
#include <vector>

#include "support/song_bytes.h"

namespace pellowin::test {

// 600 bpm, speed 2: 367 frames a row, one pattern of 23488 frames. Two instruments that
// sound different, so a retrigger that wrongly took the byte as instrument 1 would be heard.
// Channel 0 retriggers a playing voice (row 4), a releasing one (row 10, after the note off at
// row 8) and an ended one (row 40, long after the note off at row 16); channel 1 retriggers the
// other instrument's voice. With `with_retriggers` false those entries are left out.
inline std::vector<std::uint8_t> retrigger_song(std::uint8_t instrument_byte, bool with_retriggers = true) {
  SongBytes s;
  s.tag("SYNP").i32(600).i32(2).tag("INST").i32(2);
  s.instrument_header().oscillator(5, 0);                  // a sine
  s.instrument_header().oscillator(2, 0, 2, 0, 10, 0.5f);  // a quieter saw
  s.tag("CHAN");
  s.f32(0.6f).f32(0.3f).f32(0.0f).i32(-1);
  s.f32(0.6f).f32(0.7f).f32(0.0f).i32(-1);
  for (int c = 2; c < 32; ++c) s.f32(0.0f).f32(0.5f).f32(0.0f).i32(-1);
  s.plain_buses();
  s.tag("PAT ").i32(1).i32(2);
  const std::uint8_t b = instrument_byte;
  s.u8s({0, 1, 0, 0});
  if (with_retriggers) s.u8s({4, 1, 255, b});
  s.u8s({8, 2});
  if (with_retriggers) s.u8s({10, 1, 255, b});
  s.u8s({12, 1, 7, 0}).u8s({16, 2});
  if (with_retriggers) s.u8s({40, 1, 255, b});
  s.u8(255);
  s.u8s({2, 1, 3, 1});
  if (with_retriggers) s.u8s({20, 1, 255, b});
  s.u8(255);
  s.tag("PORD").i32(1).u32(0);
  return s.bytes();
}

}  // namespace pellowin::test
