// The reference bell instrument exactly as the song data stores it: 252 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/song_bytes.h"

namespace pellowin::test {

// A low-passed sine whose phase is modulated by an enveloped sine; the attack step
// is stored as DA 71 AA 3A.
inline std::vector<std::uint8_t> reference_bell_instrument() {
  SongBytes s;
  s.tag("AMP ").u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xDA, 0x71, 0xAA, 0x3A, 0x00, 0x00, 0x80, 0x3A,
                     0x00, 0x00, 0x80, 0x39, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F});
  s.tag("FILT").u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x80, 0x3A,
                     0x00, 0x00, 0x80, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  s.tag("DAG ");
  s.processor(26, 1, {0.5f, 0.5f, 0.5f, 0, 1.0f});
  s.oscillator(5, 2, 3, 0, 0, 1, 3520, 0);
  s.processor(36, 1, {16960, 12288, 4096, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 16960, 1.0f / 12288, 1.0f / 4096});
  s.oscillator(5, 0, 2, 0, 0, 1, 1760, 0);
  return s.bytes();
}

}  // namespace pellowin::test
