// Filter units: design per type from the modulated cutoff, the 1 Hz floor, the mix, settled gains and per-slot sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>
#include <string>

#include "common/numeric.h"
#include "dsp/biquad.h"
#include "unit_rig.h"

namespace pellowin {
namespace {

// Two sections hold the same state: every field the same bits, where a NaN matches any NaN.
// Which NaN an operation on two NaNs passes on follows the compiler's operand order, which
// differs between builds; everything else must match to the bit.
bool same_section(const Biquad& a, const Biquad& b) {
  constexpr std::size_t kFields = sizeof(Biquad) / sizeof(float);
  float fa[kFields];
  float fb[kFields];
  std::memcpy(fa, &a, sizeof fa);
  std::memcpy(fb, &b, sizeof fb);
  for (std::size_t k = 0; k < kFields; ++k) {
    if (std::isnan(fa[k]) && std::isnan(fb[k])) continue;
    if (std::memcmp(&fa[k], &fb[k], sizeof(float)) != 0) return false;
  }
  return true;
}

using test::UnitRig;

using Design = void (*)(Biquad&, float frequency, float q, float a);

struct FilterCase {
  const char* name;
  UnitType type;
  Design design;
  bool shelf;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

void expect_same_coefficients(const Biquad& got, const Biquad& want) {
  EXPECT_EQ(got.b0, want.b0);
  EXPECT_EQ(got.b1, want.b1);
  EXPECT_EQ(got.b2, want.b2);
  EXPECT_EQ(got.a0, want.a0);
  EXPECT_EQ(got.a1, want.a1);
  EXPECT_EQ(got.a2, want.a2);
}

Biquad designed(Design design, float frequency, float q, float a) {
  Biquad s{};
  design(s, frequency, q, a);
  return s;
}

// The modulated cutoff as hertz: base map plus modulation map plus 1.
float cutoff(float p0, float modulation) {
  return sp(static_cast<double>(cutoff_map(modulation)) + (static_cast<double>(cutoff_map(p0)) + 1));
}

class FilterType : public ::testing::TestWithParam<FilterCase> {};

// Every evaluation redesigns the slot's first section from p0 plus input_b, and the
// second section takes its coefficients but keeps the template's gain.
TEST_P(FilterType, DesignsBothSectionsFromModulatedCutoff) {
  const FilterCase& c = GetParam();
  UnitRig rig(c.type);
  rig.params({0.05f, 0.2f, 1.3f, 0.7f, 1});
  const float section_gain = c.shelf ? 0.7f : 1.3f;
  EXPECT_EQ(rig->sections[6].gain, section_gain);

  for (float modulation : {0.0f, 0.02f, -0.01f}) {
    rig.run(0.25f, modulation, 3);
    const Biquad want = designed(c.design, cutoff(0.05f, modulation), 0.2f, 1.3f);
    expect_same_coefficients(rig->sections[6], want);
    expect_same_coefficients(rig->sections[7], want);
    EXPECT_EQ(rig->sections[6].gain, section_gain);
    EXPECT_EQ(rig->sections[7].gain, section_gain);
  }
  // Other slots keep the template.
  expect_same_coefficients(rig->sections[0], rig->template_section);
  EXPECT_EQ(rig->sections[0].x0, 0.0f);
}

// A slot whose modulation repeats takes its coefficients from its cache instead of
// designing again. Whatever the sequence (held values, alternating values, NaN, -0,
// note ons that restore the template in between, two slots interleaved), every output
// must be bit for bit what designing at every evaluation gives.
TEST_P(FilterType, RepeatedModulationSoundsExactlyAsDesigningEverySample) {
  const FilterCase& c = GetParam();
  const float q = 0.3f, a = 1.6f, mix = 0.8f;
  UnitRig rig(c.type);
  rig.params({0.08f, q, a, 0.9f, mix});

  struct Reference {
    Biquad first, second;
  };
  Reference ref[8];
  for (Reference& r : ref) r = {rig->template_section, rig->template_section};

  struct Step {
    int slot;
    float modulation;
    bool note_on;
  };
  const float nan = std::nanf("");
  const Step steps[] = {
      {1, 0.1f, false}, {1, 0.1f, false},  {1, 0.1f, false}, {5, 0.1f, false},  {1, 0.25f, false},
      {1, 0.1f, false}, {1, 0.1f, true},   {1, 0.1f, false},  {5, 0.1f, true},   {5, nan, false},
      {5, nan, false},  {5, 0.1f, false},  {1, -0.0f, false}, {1, 0.0f, false},  {1, 0.0f, true},
      {1, 0.0f, false}, {5, -0.3f, false}, {5, -0.3f, false}, {5, 0.01f, false}, {5, 0.01f, false},
  };
  int n = 0;
  for (const Step& step : steps) {
    for (int repeat = 0; repeat < 3; ++repeat, ++n) {
      const float x = sp(std::sin(0.37 * n) * 0.8);
      if (step.note_on && repeat == 0) {
        unit_note_on(rig.unit.get(), step.slot);
        ref[step.slot] = {rig->template_section, rig->template_section};
      }
      Reference& r = ref[step.slot];
      float f = cutoff(0.08f, step.modulation);
      if (f < 1.0f) f = 1.0f;
      c.design(r.first, f, q, a);
      const Biquad coefficients = r.first;
      r.second.b0 = coefficients.b0;
      r.second.b1 = coefficients.b1;
      r.second.b2 = coefficients.b2;
      r.second.a0 = coefficients.a0;
      r.second.a1 = coefficients.a1;
      r.second.a2 = coefficients.a2;
      const double y = biquad_step(r.second, biquad_step(r.first, x));
      const float want = sp((1 - static_cast<double>(mix)) * x + mix * y);

      // Which NaN a sum or product of two NaNs gives is up to the compiler's operand order.
      const float got = rig.run(x, step.modulation, step.slot);
      if (!(std::isnan(got) && std::isnan(want))) {
        ASSERT_EQ(test::bits(got), test::bits(want)) << "evaluation " << n;
      }
      ASSERT_TRUE(same_section(rig->sections[2 * step.slot], r.first)) << "evaluation " << n;
      ASSERT_TRUE(same_section(rig->sections[2 * step.slot + 1], r.second)) << "evaluation " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterType,
    ::testing::Values(
        FilterCase{"LowPass", UnitType::LowPass, [](Biquad& s, float f, float q, float) { design_low_pass(s, f, q); },
                   false},
        FilterCase{"HighPass", UnitType::HighPass,
                   [](Biquad& s, float f, float q, float) { design_high_pass(s, f, q); }, false},
        FilterCase{"Notch", UnitType::Notch, [](Biquad& s, float f, float q, float) { design_notch(s, f, q); }, false},
        FilterCase{"AllPass", UnitType::AllPass, [](Biquad& s, float f, float q, float) { design_all_pass(s, f, q); },
                   false},
        FilterCase{"BandPass", UnitType::BandPass,
                   [](Biquad& s, float f, float q, float) { design_band_pass(s, f, q); }, false},
        FilterCase{"LowShelf", UnitType::LowShelf, design_low_shelf, true},
        FilterCase{"HighShelf", UnitType::HighShelf, design_high_shelf, true}),
    [](const auto& info) { return std::string(info.param.name); });

void design_low_pass_any(Biquad& s, float f, float q, float) { design_low_pass(s, f, q); }

TEST(FilterUnit, CutoffNeverBelowOneHertz) {
  UnitRig rig(UnitType::LowPass);
  rig.params({0, 0.15f, 1, 0, 1});
  rig.run(0.5f, 0);  // p0 0 and modulation 0: exactly 1 Hz
  expect_same_coefficients(rig->sections[0], designed(design_low_pass_any, 1.0f, 0.15f, 0));

  UnitRig low(UnitType::LowPass);
  low.params({0.5f, 0.15f, 1, 0, 1});
  low.run(0.5f, -1);  // about 118 Hz
  const float f = cutoff(0.5f, -1);
  EXPECT_NEAR(f, 118.0f, 0.5f);
  expect_same_coefficients(low->sections[0], designed(design_low_pass_any, f, 0.15f, 0));

  UnitRig floored(UnitType::LowPass);
  floored.params({0.1f, 0.15f, 1, 0, 1});
  floored.run(0.5f, -1);  // the sum is negative
  ASSERT_LT(cutoff(0.1f, -1), 0.0f);
  expect_same_coefficients(floored->sections[0], designed(design_low_pass_any, 1.0f, 0.15f, 0));
}

TEST(FilterUnit, MixZeroPassesInputWhileSectionsRun) {
  UnitRig dry(UnitType::LowPass);
  dry.params({0.1f, 0.15f, 0.5f, 0, 0});
  EXPECT_EQ(dry->mix, 0.0f);
  for (int n = 0; n < 50; ++n) {
    const float x = sp(std::sin(0.3 * n));
    ASSERT_EQ(dry.run(x), x);
    ASSERT_EQ(dry->sections[0].x0, sp(0.5 * x));  // the first section saw the input
  }
  EXPECT_NE(dry->sections[1].out, 0.0f);
}

TEST(FilterUnit, MixBlendsDryAndFiltered) {
  UnitRig wet(UnitType::BandPass);
  UnitRig half(UnitType::BandPass);
  wet.params({0.1f, 0.3f, 1, 0, 1});
  half.params({0.1f, 0.3f, 1, 0, 0.5f});
  for (int n = 0; n < 200; ++n) {
    const float x = sp(std::sin(0.05 * n));
    const float filtered = wet.run(x, 0.01f);
    ASSERT_EQ(half.run(x, 0.01f), sp(0.5 * x + 0.5 * filtered));
  }
}

// Mean square of the output over the last `tail` of `count` samples of a sine at `hz`.
double settled_power(UnitRig& rig, double hz, int count, int tail) {
  double sum = 0;
  for (int n = 0; n < count; ++n) {
    const float out = rig.run(sp(std::sin(2 * std::numbers::pi * hz * n / 44100)));
    if (n >= count - tail) sum += static_cast<double>(out) * out;
  }
  return sum / tail;
}

TEST(FilterUnit, LowPassGainPerSectionSquaresAtDc) {
  // Cutoff about 740 Hz, Q about 0.7; each section scales by 0.5.
  UnitRig rig(UnitType::LowPass);
  rig.params({0.1f, 0.1414f, 0.5f, 0, 1});
  float out = 0;
  for (int n = 0; n < 5000; ++n) out = rig.run(1.0f);
  EXPECT_NEAR(out, 0.25f, 1e-5);
}

TEST(FilterUnit, AllPassKeepsLevel) {
  UnitRig rig(UnitType::AllPass);
  rig.params({0.2f, 0.2f, 1, 0, 1});
  // 4410 samples hold 200 whole periods of 2 kHz.
  EXPECT_NEAR(settled_power(rig, 2000, 8820, 4410), 0.5, 1e-3);
}

TEST(FilterUnit, FlatShelfScalesByGainSquared) {
  UnitRig rig(UnitType::LowShelf);
  rig.params({0.2f, 0.7f, 1, 0.5f, 1});
  for (int n = 0; n < 300; ++n) {
    const float x = sp(std::sin(0.2 * n) + 0.3);
    ASSERT_NEAR(rig.run(x), 0.25 * x, 1e-5) << "sample " << n;
  }
}

TEST(FilterUnit, SlotsKeepTheirOwnSectionsAndNoteOnClearsOnlyItsPair) {
  UnitRig rig(UnitType::HighPass);
  rig.params({0.1f, 0.2f, 1, 0, 1});
  for (int n = 0; n < 100; ++n) {
    for (int slot = 0; slot < 4; ++slot) rig.run(sp(std::sin(0.1 * n + slot)), 0.01f * slot, slot);
  }
  // Each slot was designed from the modulation it saw.
  for (int slot = 0; slot < 4; ++slot) {
    expect_same_coefficients(rig->sections[2 * slot],
                             designed([](Biquad& s, float f, float q, float) { design_high_pass(s, f, q); },
                                      cutoff(0.1f, 0.01f * slot), 0.2f, 0));
  }
  Biquad before[16];
  std::memcpy(before, rig->sections, sizeof before);
  unit_note_on(rig.unit.get(), 2);
  for (int i = 0; i < 16; ++i) {
    const Biquad& expected = (i == 4 || i == 5) ? rig->template_section : before[i];
    EXPECT_EQ(std::memcmp(&rig->sections[i], &expected, sizeof(Biquad)), 0) << "section " << i;
  }
}

}  // namespace
}  // namespace pellowin
