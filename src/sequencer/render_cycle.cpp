// One block of the song: channels into the buses, send returns, master chain, 16-bit conversion, position.
#include "sequencer/render_cycle.h"

#include <cstring>

namespace pellowin {

// Placeholder until the channel player exists: silence, and the position does not move.
void render_block(Song&, std::int16_t* output, std::int32_t frames) {
  std::memset(output, 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames));
}

}  // namespace pellowin
