// How much of its work buffer each effect type can index with the params it was loaded with.
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace pellowin {

// Fixed ring sizes of the types that have them, defined next to their processing.
extern const std::int32_t kReverbWorkFrames;
extern const std::int32_t kAllpassReverbWorkFrames;
extern const std::int32_t kBoxBandPassWorkFrames;
extern const std::int32_t kAutoBiasDriveWorkFrames;
extern const std::int32_t kFilteredEchoMaxRing;

// The work frames from the start of the work buffer that the effect's processing can
// ever read or write, for params that check_effect_params accepts: the size its work
// buffer needs. Rings stay where they are (a second ring still starts at capacity / 2).
std::int32_t reachable_work_frames(const Effect& effect);

}  // namespace pellowin
