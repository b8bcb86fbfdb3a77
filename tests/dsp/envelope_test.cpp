#include "dsp/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

namespace pellowin {
namespace {

constexpr Envelope kDefaultAmp{kEnvelopeIdle, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f};

int steps_until_state(Envelope& e, int state, int limit = 1000000) {
  for (int n = 1; n <= limit; ++n) {
    step_envelope(e);
    if (e.state == state) return n;
  }
  return -1;
}

TEST(Envelope, DefaultAmplitudeTemplateRunsAttackDecayAndRelease) {
  Envelope e{};
  start_envelope(e, kDefaultAmp);
  EXPECT_EQ(e.state, kEnvelopeAttack);
  EXPECT_EQ(e.value, 0.0f);
  EXPECT_EQ(steps_until_state(e, kEnvelopeDecay), 512);
  EXPECT_EQ(e.value, 1.0f);
  EXPECT_EQ(steps_until_state(e, kEnvelopeSustain), 512);
  EXPECT_EQ(e.value, 0.5f);
  step_envelope(e);  // sustain holds
  EXPECT_EQ(e.state, kEnvelopeSustain);
  EXPECT_EQ(e.value, 0.5f);
  e.state = kEnvelopeRelease;
  EXPECT_EQ(steps_until_state(e, kEnvelopeIdle), 2048);
  EXPECT_EQ(e.value, 0.0f);
}

TEST(Envelope, StartCopiesRatesButNotStateOrValueOfTemplate) {
  Envelope tmpl{kEnvelopeSustain, 0.7f, 0.25f, 0.125f, 0.5f, 0.75f, 0.25f};
  Envelope e{};
  start_envelope(e, tmpl);
  EXPECT_EQ(e.state, kEnvelopeAttack);
  EXPECT_EQ(e.value, 0.0f);
  EXPECT_EQ(e.attack, 0.25f);
  EXPECT_EQ(e.decay, 0.125f);
  EXPECT_EQ(e.release, 0.5f);
  EXPECT_EQ(e.peak, 0.75f);
  EXPECT_EQ(e.sustain, 0.25f);
}

TEST(Envelope, ReleaseDuringAttackStartsFromValueReached) {
  Envelope e{};
  start_envelope(e, Envelope{0, 0, 0.25f, 0.1f, 0.125f, 1.0f, 0.5f});
  step_envelope(e);
  step_envelope(e);
  ASSERT_EQ(e.value, 0.5f);
  e.state = kEnvelopeRelease;
  step_envelope(e);
  EXPECT_EQ(e.value, 0.375f);
  EXPECT_EQ(steps_until_state(e, kEnvelopeIdle), 3);
}

TEST(Envelope, IdleReadsZeroAfterOneStep) {
  Envelope e{kEnvelopeIdle, 0.8f, 0, 0, 0, 0, 0};
  step_envelope(e);
  EXPECT_EQ(e.value, 0.0f);
  EXPECT_EQ(e.state, kEnvelopeIdle);
}

TEST(Envelope, DecayWithSustainAtPeakLastsOneStep) {
  Envelope e{};
  start_envelope(e, Envelope{0, 0, 1.0f, 0.01f, 0.01f, 1.0f, 1.0f});
  step_envelope(e);
  ASSERT_EQ(e.state, kEnvelopeDecay);
  step_envelope(e);
  EXPECT_EQ(e.state, kEnvelopeSustain);
  EXPECT_EQ(e.value, 1.0f);
}

TEST(Envelope, ZeroAttackStepNeverLeavesAttackAndNaNStaysPut) {
  Envelope e{};
  start_envelope(e, Envelope{0, 0, 0.0f, 0, 0, 1.0f, 0.5f});
  for (int i = 0; i < 1000; ++i) step_envelope(e);
  EXPECT_EQ(e.state, kEnvelopeAttack);
  EXPECT_EQ(e.value, 0.0f);

  Envelope n{kEnvelopeDecay, std::nanf(""), 0, 0.1f, 0, 1.0f, 0.5f};
  step_envelope(n);
  EXPECT_EQ(n.state, kEnvelopeDecay);
}

TEST(Envelope, UnknownStateDoesNothing) {
  Envelope e{7, 0.3f, 0.1f, 0.1f, 0.1f, 1, 0};
  step_envelope(e);
  EXPECT_EQ(e.state, 7);
  EXPECT_EQ(e.value, 0.3f);
}

// The frames of a note that show an envelope's climb and fall: attack and decay steps, and the
// frame at which it first holds; an envelope that never holds, or holds too late, gives the limit.
TEST(Envelope, FramesUntilHeldCountAttackDecayAndTheFirstHeldFrame) {
  struct Case {
    const char* name;
    Envelope shape;
    std::uint32_t limit;
    std::uint32_t frames;
  };
  const Case cases[] = {
      // 512 attack steps to 1, 512 decay steps to 0.5, then the held frame.
      {"default amplitude", kDefaultAmp, 100000, 1025},
      // 0.25 a step to 1 (4 steps), 1/128 a step down to 0.5 (64 steps).
      {"exact steps", Envelope{0, 0, 0.25f, 1.0f / 128, 0.1f, 1.0f, 0.5f}, 100000, 69},
      // Peak 0: the first step reaches it and the second finds the sustain.
      {"peak 0 (the default filter envelope)",
       Envelope{kEnvelopeIdle, 0, 0.001953125f, 0.0009765625f, 0.000244140625f, 0, 0}, 100000, 3},
      {"limited", kDefaultAmp, 1000, 1000},
      {"one frame short of the limit", kDefaultAmp, 1025, 1025},
      {"attack step 0: never holds", Envelope{0, 0, 0.0f, 0.1f, 0.1f, 1.0f, 0.5f}, 5000, 5000},
      {"NaN attack step: never holds", Envelope{0, 0, std::nanf(""), 0.1f, 0.1f, 1.0f, 0.5f}, 300, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frames_until_held(c.shape, c.limit), c.frames) << c.name;
  }
  // The count against the envelope itself: the frame before the count still shows a change of
  // its climb and fall, the frames from it on the held value.
  Envelope e{};
  const Envelope shape{0, 0, 0.3f, 0.0071f, 0.01f, 0.9f, 0.2f};
  const std::uint32_t frames = frames_until_held(shape, 100000);
  start_envelope(e, shape);
  for (std::uint32_t k = 0; k + 2 < frames; ++k) step_envelope(e);
  const float before_last = e.value;
  step_envelope(e);
  const float held = e.value;
  EXPECT_NE(before_last, held);
  EXPECT_EQ(e.state, kEnvelopeSustain);
  step_envelope(e);
  EXPECT_EQ(e.value, held);
}

// A ramp of N steps reaches 1 after about N attack steps and reports completion one step later.
TEST(Ramp, CompletesInStateTwoOneStepAfterReachingOne) {
  struct Case {
    int steps;
    int attack_steps_min;
    int attack_steps_max;
  };
  for (const Case c : {Case{512, 512, 512}, Case{1, 1, 1}, Case{1837, 1830, 1844}, Case{3 * 1837, 5490, 5530}}) {
    Envelope e{};
    start_ramp(e, c.steps);
    EXPECT_EQ(e.attack, static_cast<float>(1.0 / c.steps));
    EXPECT_EQ(e.peak, 1.0f);
    EXPECT_EQ(e.sustain, 1.0f);
    const int n = steps_until_state(e, kEnvelopeDecay);
    EXPECT_GE(n, c.attack_steps_min) << c.steps;
    EXPECT_LE(n, c.attack_steps_max) << c.steps;
    EXPECT_EQ(e.value, 1.0f);
    step_envelope(e);
    EXPECT_EQ(e.state, kEnvelopeSustain);
    EXPECT_EQ(e.value, 1.0f);
  }
}

TEST(Ramp, ZeroStepsCompletesOnSecondStep) {
  Envelope e{};
  start_ramp(e, 0);
  EXPECT_TRUE(std::isinf(e.attack));
  step_envelope(e);
  EXPECT_EQ(e.state, kEnvelopeDecay);
  EXPECT_EQ(e.value, 1.0f);
  step_envelope(e);
  EXPECT_EQ(e.state, kEnvelopeSustain);
}

// A run of steps must leave and read exactly what single steps do: every state, its
// transitions inside a run and at its edges, rates that are infinite or NaN, and the stop at
// the first step taken from idle.
TEST(EnvelopeRun, EqualsSingleStepsInRunsOfAnyLength) {
  const float nan = std::nanf("");
  const Envelope cases[] = {
      {kEnvelopeAttack, 0.0f, 0.01f, 0.003f, 0.002f, 1.0f, 0.6f},    // attack, decay, sustain
      {kEnvelopeAttack, 0.0f, 0.3f, 0.25f, 0.1f, 0.9f, 0.0f},        // decay to a sustain of 0
      {kEnvelopeRelease, 0.5f, 0.01f, 0.003f, 0.0013f, 1.0f, 0.6f},  // release to idle
      {kEnvelopeRelease, 0.001f, 0.01f, 0.003f, 0.5f, 1.0f, 0.6f},   // idle after one step
      {kEnvelopeIdle, 0.25f, 0.01f, 0.003f, 0.002f, 1.0f, 0.6f},     // idle with a value left
      {kEnvelopeAttack, 0.0f, INFINITY, 0.0f, 0.0f, 1.0f, 1.0f},     // a ramp of 0 steps
      {kEnvelopeAttack, 0.0f, nan, 0.01f, 0.01f, 1.0f, 0.5f},        // NaN never moves on
      {kEnvelopeDecay, 0.8f, 0.01f, -0.001f, 0.01f, 1.0f, 0.5f},     // a decay that climbs
      {7, 0.3f, 0.01f, 0.01f, 0.01f, 1.0f, 0.5f},                    // an unknown state holds
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    for (const std::int32_t length : {1, 3, 64, 128}) {
      for (const bool end_at_idle : {false, true}) {
        Envelope single = cases[c];
        Envelope run = cases[c];
        float values[128];
        for (int step = 0; step < 1200;) {
          bool ended = false;
          const std::int32_t n = end_at_idle ? step_envelope_run<true>(run, values, length, &ended)
                                             : step_envelope_run<false>(run, values, length);
          for (std::int32_t j = 0; j < n; ++j) {
            const bool idle = single.state == kEnvelopeIdle;
            const float before = single.value;
            step_envelope(single);
            ASSERT_EQ(std::memcmp(&values[j], &before, 4), 0) << "case " << c << " step " << step + j;
            // Only the last step of a run that ended may be taken from idle.
            if (end_at_idle) {
              ASSERT_EQ(idle, ended && j == n - 1) << "case " << c << " step " << step + j;
            }
          }
          ASSERT_EQ(std::memcmp(&run, &single, sizeof(Envelope)), 0) << "case " << c << " after " << step + n;
          ASSERT_TRUE(n == length || ended) << "case " << c;
          step += n;
          if (ended) break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pellowin
