// The song that the player carries, as SYNP bytes.
#pragma once

#include <cstdint>
#include <span>

namespace pellowin {

std::span<const std::uint8_t> embedded_song();

}  // namespace pellowin
