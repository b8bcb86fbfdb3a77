// One frame of every mixing and effect buffer; full scale is +-1.0.
#pragma once

namespace pellowin {

struct StereoFrame {
  float left;
  float right;
};

}  // namespace pellowin
