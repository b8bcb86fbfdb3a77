// Every unit type's run kernel against its process function, frame for frame, on ordinary and awkward inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "sequencer/envelope.h"
#include "units/chain_run.h"
#include "units/noise_table.h"
#include "units/unit_process.h"
#include "unit_rig.h"

namespace pellowin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Same bits, or both NaN: which NaN an operation on two NaNs passes on is the compiler's
// choice of operand order, not the source's.
bool same(float x, float y) {
  return test::bits(x) == test::bits(y) || (std::isnan(x) && std::isnan(y));
}

// Inputs of one stretch of frames: a time-like ramp and a slowly moving modulation held
// for a few frames at a time (so that the filters meet both repeated and new modulation
// bits), with awkward values dropped in: NaN, infinities, huge and tiny values, values past
// the fast paths of the exact maths (sines beyond 2^20, exponentials beyond 89 and -104).
struct Inputs {
  std::vector<float> a;
  std::vector<float> b;
};

Inputs make_inputs(bool awkward) {
  Inputs in;
  for (int j = 0; j < 600; ++j) {
    in.a.push_back(static_cast<float>(j) * 37.25f + 0.125f);
    in.b.push_back(static_cast<float>(j / 3) * 0.0137f - 0.4f);
  }
  if (awkward) {
    const float a_odd[] = {kNaN, kInf, -kInf, 1e11f, -3.5f, 0.0f, -0.0f, 5e-30f, 3e6f, -2e7f};
    const float b_odd[] = {kNaN, 95.0f, -300.0f, kInf, -kInf, 0.0f, -0.0f, 1e-40f, 2.0f, 88.9f};
    for (int k = 0; k < 10; ++k) {
      in.a[40 + 51 * k] = a_odd[k];
      in.b[45 + 53 * k] = b_odd[k];
      in.b[46 + 53 * k] = b_odd[k];
    }
  }
  return in;
}

// How a type is set up: oscillator and LFO fields, or processor params (then prepared as
// the loader does).
struct KernelCase {
  const char* name;
  UnitType type;
  std::vector<float> params;  // processors
  float frequency;            // oscillators and LFOs
  float phase;
  std::int32_t unipolar;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

void set_up(test::UnitRig& rig, const KernelCase& c) {
  Unit& u = *rig;
  if (is_oscillator(c.type) || is_lfo(c.type)) {
    u.frequency = c.frequency;
    u.phase = c.phase;
    u.amplitude = 0.75f;
    u.unipolar = c.unipolar;
  } else if (!c.params.empty()) {
    rig.params({c.params[0], c.params[1], c.params[2], c.params[3], c.params[4]});
  }
}

// Slot state as a note on would leave it, where a type starts from more than zeros: the
// envelope in attack with its steps; the sample-and-hold and the ring modulator with
// state carried over from an earlier note.
void start_slot(test::UnitRig& rig, std::int32_t slot) {
  Unit& u = *rig;
  const float* p = u.params;
  if (u.type == UnitType::EnvelopeGain) u.slot_state[slot].envelope = Envelope{0, 0.0f, p[13], p[14], p[15], p[3], p[4]};
  if (u.type == UnitType::SampleHold || u.type == UnitType::RingMod) {
    u.slot_state[slot].word[0] = 0.25f;
    u.slot_state[slot].word[1] = 2.5f;
  }
}

class RunKernel : public ::testing::TestWithParam<KernelCase> {};

// The run lengths follow one another on the same slot, so every kernel must also carry its
// slot's state from one run into the next exactly as frame after frame would.
TEST_P(RunKernel, GivesTheProcessFunctionsOutputsAndState) {
  const KernelCase& c = GetParam();
  fill_noise_table();
  for (bool awkward : {false, true}) {
    SCOPED_TRACE(awkward ? "awkward inputs" : "ordinary inputs");
    const Inputs in = make_inputs(awkward);
    test::UnitRig frames(c.type);
    test::UnitRig runs(c.type);
    set_up(frames, c);
    set_up(runs, c);
    constexpr std::int32_t kSlot = 3;
    start_slot(frames, kSlot);
    start_slot(runs, kSlot);
    std::size_t start = 0;
    for (std::int32_t n : {1, 3, 128, 2, 127, 5, 64, 1, 128, 100, 41}) {
      std::vector<float> out(static_cast<std::size_t>(n));
      runs->slot = kSlot;
      run_kernel(c.type)(*runs, in.a.data() + start, in.b.data() + start, out.data(), n);
      for (std::int32_t j = 0; j < n; ++j) {
        const std::size_t f = start + static_cast<std::size_t>(j);
        const float expected = frames.run(in.a[f], in.b[f], kSlot);
        ASSERT_TRUE(same(out[static_cast<std::size_t>(j)], expected))
            << "frame " << f << ": run " << out[static_cast<std::size_t>(j)] << ", frames " << expected;
      }
      start += static_cast<std::size_t>(n);
    }
    const SlotState& s_runs = runs->slot_state[kSlot];
    const SlotState& s_frames = frames->slot_state[kSlot];
    for (int w = 0; w < 16; ++w) EXPECT_TRUE(same(s_runs.word[w], s_frames.word[w])) << "slot word " << w;
    for (int k = 2 * kSlot; k <= 2 * kSlot + 1; ++k) {
      float r[14];
      float f[14];
      std::memcpy(r, &runs->sections[k], sizeof r);
      std::memcpy(f, &frames->sections[k], sizeof f);
      for (int w = 0; w < 14; ++w) EXPECT_TRUE(same(r[w], f[w])) << "section " << k << " word " << w;
    }
  }
}

const KernelCase kCases[] = {
    {"WhiteNoise", UnitType::Noise, {}, 440, 0.25f, 0},
    {"PinkNoise", UnitType::Noise, {}, 3520, 0.75f, 0},
    {"Saw", UnitType::Saw, {}, 440, 0.5f, 0},
    {"Triangle", UnitType::Triangle, {}, 1760, -0.25f, 0},
    {"Square", UnitType::Square, {}, 880, 0.0f, 0},
    {"Sine", UnitType::Sine, {}, 3520, 0.3f, 0},
    {"RectSine", UnitType::RectSine, {}, 220, 1.0f, 0},
    {"FallingPartials", UnitType::FallingPartials, {}, 440, 0, 0},
    {"SqrtSine", UnitType::SqrtSine, {}, 1, 2.5f, 0},
    {"OctavePartials", UnitType::OctavePartials, {}, 200, 140, 0},
    {"LfoSaw", UnitType::LfoSaw, {}, 10, 0.2f, 1},
    {"LfoTriangle", UnitType::LfoTriangle, {}, 7, 0, 0},
    {"LfoSquare", UnitType::LfoSquare, {}, 30, 0.5f, 1},
    {"LfoSine", UnitType::LfoSine, {}, 12, 0.25f, 0},
    {"LfoSineUnipolar", UnitType::LfoSine, {}, 3, 0, 1},
    {"LfoSinc", UnitType::LfoSinc, {}, 5, 0.1f, 1},
    {"LfoLogSquare", UnitType::LfoLogSquare, {}, 40, 0, 0},
    {"LfoExpSquare", UnitType::LfoExpSquare, {}, 2, 0, 1},
    {"Add", UnitType::Add, {}, 0, 0, 0},
    {"Subtract", UnitType::Subtract, {}, 0, 0, 0},
    {"Multiply", UnitType::Multiply, {}, 0, 0, 0},
    {"Min", UnitType::Min, {}, 0, 0, 0},
    {"Max", UnitType::Max, {}, 0, 0, 0},
    {"Drive", UnitType::Drive, {0.578125f, 0, 0, 0, 0}, 0, 0, 0},
    {"ParabolicShaper", UnitType::ParabolicShaper, {0.3f, 0, 0, 0, 0}, 0, 0, 0},
    {"Quantize", UnitType::Quantize, {4, 0, 0, 0, 0}, 0, 0, 0},
    {"RampGate", UnitType::RampGate, {100, 0.25f, 0.2f, 0.75f, 1}, 0, 0, 0},
    {"LowPass", UnitType::LowPass, {0.3f, 0.2f, 0.8f, 0, 0.9f}, 0, 0, 0},
    {"HighPass", UnitType::HighPass, {0.1f, 0.15f, 1, 0, 1}, 0, 0, 0},
    {"Notch", UnitType::Notch, {0.2f, 0.3f, 0.9f, 0, 0.5f}, 0, 0, 0},
    {"AllPass", UnitType::AllPass, {0.25f, 0.2f, 1, 0, 1}, 0, 0, 0},
    {"BandPass", UnitType::BandPass, {0.4f, 0.1f, 1.2f, 0, 0.7f}, 0, 0, 0},
    {"LowShelf", UnitType::LowShelf, {0.2f, 0.7f, 1.4f, 0.9f, 1}, 0, 0, 0},
    {"HighShelf", UnitType::HighShelf, {0.3f, 0.5f, 0.6f, 1.1f, 0.8f}, 0, 0, 0},
    {"Waveshaper", UnitType::Waveshaper, {3, 0, 0, 0, 0}, 0, 0, 0},
    {"CubicClip", UnitType::CubicClip, {0.5f, 0.1f, 0, 0, 0}, 0, 0, 0},
    {"RingMod", UnitType::RingMod, {1, 20, 0.5f, 0, 0.8f}, 0, 0, 0},
    {"EnvelopeGain", UnitType::EnvelopeGain, {40, 60, 80, 1, 0.5f}, 0, 0, 0},
    {"SampleHold", UnitType::SampleHold, {0.6f, 7, 0, 0, 0}, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(EveryType, RunKernel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

// The filter's denormal flush at its edge. With the design taken from the slot's cache (the
// modulation's bits match) as b0 = 1 - 2^-24 and nothing else, and unit gains, a section's sum
// is b0 * x exactly, so inputs next to 2^-126 put the sum on either side of the smallest
// normal float, and 2^-126 itself puts it exactly halfway below it, where the tie rounds up to
// the normal value and must be kept. Run and frames must agree, and the edge must be where
// the expectations say.
TEST(FilterRunKernel, FlushesDenormalSumsExactlyWhereFrameByFrameDoes) {
  const float smallest_normal = std::numeric_limits<float>::min();  // 2^-126
  const float below = std::nextafter(smallest_normal, 0.0f);
  const float above = std::nextafter(smallest_normal, 1.0f);
  struct Frame {
    float x;
    bool kept;  // the output is not flushed to zero
  };
  const Frame frames_in[] = {{smallest_normal, true}, {below, false}, {above, true}, {-smallest_normal, true},
                             {-below, false},         {0.0f, false},  {2 * smallest_normal, true},
                             {std::ldexp(1.0f, -140), false}};
  constexpr float kModulation = 0.5f;
  constexpr std::int32_t kSlot = 2;
  auto prepare = [&](test::UnitRig& rig) {
    rig.params({0.3f, 0.2f, 1, 0, 1});  // mix 1: the output is the second section's
    Unit& u = *rig;
    u.sections[2 * kSlot].gain = 1.0f;
    u.sections[2 * kSlot + 1].gain = 1.0f;
    u.slot_state[kSlot].filter_design =
        FilterDesignCache{1, test::bits(kModulation), 1.0f - std::ldexp(1.0f, -24), 0, 0, 1, 0, 0};
  };
  test::UnitRig frames(UnitType::LowPass);
  test::UnitRig runs(UnitType::LowPass);
  prepare(frames);
  prepare(runs);
  constexpr std::int32_t n = sizeof frames_in / sizeof frames_in[0];
  float a[n];
  float b[n];
  for (std::int32_t j = 0; j < n; ++j) {
    a[j] = frames_in[j].x;
    b[j] = kModulation;
  }
  float out[n];
  runs->slot = kSlot;
  run_filter(*runs, a, b, out, n);
  for (std::int32_t j = 0; j < n; ++j) {
    const float expected = frames.run(a[j], kModulation, kSlot);
    EXPECT_EQ(test::bits(out[j]), test::bits(expected)) << "frame " << j << ": run " << out[j] << ", frames " << expected;
    EXPECT_EQ(expected != 0.0f, frames_in[j].kept) << "frame " << j << " gave " << expected;
  }
}

}  // namespace
}  // namespace pellowin
