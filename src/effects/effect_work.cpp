// How much of its work buffer each effect type can index with the params it was loaded with.
#include "effects/effect_work.h"

#include <cmath>

#include "common/numeric.h"

namespace pellowin {

namespace {

// The stereo chorus's rings: the left one moves up to (1 + 0.05) * 4242 frames, the
// right one up to (1 + 0.05) * 3000, from the middle of the work buffer.
constexpr std::int32_t kChorusLeftRingMax = 4455;
constexpr std::int32_t kChorusRightRingMax = 3151;

std::int32_t clamp_frames(double frames, std::int32_t capacity) {
  if (!(frames > 1)) return 1;
  return frames >= capacity ? capacity : static_cast<std::int32_t>(frames);
}

}  // namespace

std::int32_t reachable_work_frames(const Effect& e) {
  const float* p = e.params;
  const std::int32_t half = e.capacity / 2;
  switch (e.type) {
    case EffectType::Flanger:  // a ring of 2 * depth frames
      return clamp_frames(2 * static_cast<double>(sp(std::floor(static_cast<double>(p[1]) * 1024 + 1))), e.capacity);
    case EffectType::PingPongDelay:
    case EffectType::MultiTapDelay:
    case EffectType::ClippedDelay:  // a ring of p0 frames; 0 and 1 keep one slot
      return clamp_frames(std::trunc(static_cast<double>(p[0])), e.capacity);
    case EffectType::FilteredEcho: {  // ring A from 0, ring B from the middle, round(p0) frames each
      const double length = std::fmin(std::floor(static_cast<double>(p[0]) + 0.5), kFilteredEchoMaxRing);
      return half + clamp_frames(length, half);
    }
    case EffectType::StereoChorus:
      return half + kChorusRightRingMax > kChorusLeftRingMax ? half + kChorusRightRingMax : kChorusLeftRingMax;
    case EffectType::Reverb:
      return kReverbWorkFrames;
    case EffectType::AllpassReverb:
      return kAllpassReverbWorkFrames;
    case EffectType::BoxBandPass:
      return kBoxBandPassWorkFrames;
    case EffectType::AutoBiasDrive:
      return kAutoBiasDriveWorkFrames;
    default:  // the shapers, the equaliser, the compressor, the bias drive and the vibrato keep no ring
      return 0;
  }
}

}  // namespace pellowin
