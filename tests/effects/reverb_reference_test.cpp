// The comb-and-all-pass Reverb against its plain frame-by-frame form, which it must equal bit for bit.
//
// The reference below is the reverb as first written: one frame at a time, comb after comb and
// stage after stage, every sum rounded where it is. The effect's own processing runs the lines
// side by side; it must leave the same output, the same lines and the same indexes, whatever
// the settings, the call lengths (lines wrap inside calls and at their edges) and the signal
// (tails that decay into denormal values, NaN, infinities).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/numeric.h"
#include "effect_harness.h"
#include "effects/effect_process.h"
#include "effects/effect_work.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

// The work buffer seen as an array of 32-bit words (floats and signed indexes).
class WorkWords {
 public:
  explicit WorkWords(StereoFrame* work) : bytes_(reinterpret_cast<unsigned char*>(work)) {}

  float real(std::int32_t word) const {
    float v;
    std::memcpy(&v, bytes_ + 4 * static_cast<std::size_t>(word), 4);
    return v;
  }
  void set_real(std::int32_t word, float v) { std::memcpy(bytes_ + 4 * static_cast<std::size_t>(word), &v, 4); }
  std::int32_t integer(std::int32_t word) const {
    std::int32_t v;
    std::memcpy(&v, bytes_ + 4 * static_cast<std::size_t>(word), 4);
    return v;
  }
  void set_integer(std::int32_t word, std::int32_t v) {
    std::memcpy(bytes_ + 4 * static_cast<std::size_t>(word), &v, 4);
  }

 private:
  unsigned char* bytes_;
};

// Reverb lines: 16 combs (even ones feed the left tank, odd ones the right, each right
// line 23 frames longer), then 8 all-pass stages stored left 1, right 1, left 2, ...
constexpr int kCombs = 16;
constexpr int kAllpasses = 8;
constexpr std::array<std::int32_t, kCombs + kAllpasses> kLineLengths = {
    1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379, 1422, 1445, 1491, 1514,
    1557, 1580, 1617, 1640, 556,  579,  441,  464,  341,  364,  225,  248};

// Word layout: comb filter memories, comb indexes, all-pass indexes (8 used of 16),
// then the lines one after the other.
constexpr std::int32_t kCombMemoryWord = 0;
constexpr std::int32_t kCombIndexWord = 16;
constexpr std::int32_t kAllpassIndexWord = 32;
constexpr std::int32_t kFirstLineWord = 48;

constexpr std::array<std::int32_t, kCombs + kAllpasses> line_starts() {
  std::array<std::int32_t, kCombs + kAllpasses> starts{};
  std::int32_t word = kFirstLineWord;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    starts[k] = word;
    word += kLineLengths[k];
  }
  return starts;
}
constexpr std::array<std::int32_t, kCombs + kAllpasses> kLineStarts = line_starts();

// A line's current index, cached for the length of a call.
struct Line {
  std::int32_t start;
  std::int32_t length;
  std::int32_t index;

  std::int32_t word() const { return start + index; }
  void advance() {
    if (++index >= length) index = 0;
  }
};

// The reverb frame by frame: the reference.
void reference_reverb(Effect& e, std::int32_t frames) {
  const float* p = e.params;
  const double width = p[4];
  const double wet1 = sp(p[2] * (width * 0.5 + 0.5));
  const double wet2 = sp((1 - width) * 0.5 * p[2]);
  const double dry = p[3];
  const bool freeze = p[5] >= 0.5f;  // a NaN does not freeze
  const double feedback = freeze ? 1.0 : sp(static_cast<double>(p[0]) * 0.28f + 0.7f);
  const double damp = freeze ? 0.0 : sp(static_cast<double>(p[1]) * 0.4f);
  const double input_gain = freeze ? 0.0 : static_cast<double>(0.015f);

  WorkWords words(e.work);
  float memory[kCombs];
  Line lines[kCombs + kAllpasses];
  for (int k = 0; k < kCombs; ++k) {
    memory[k] = words.real(kCombMemoryWord + k);
    lines[k] = {kLineStarts[k], kLineLengths[k], words.integer(kCombIndexWord + k)};
  }
  for (int k = 0; k < kAllpasses; ++k) {
    const int line = kCombs + k;
    lines[line] = {kLineStarts[line], kLineLengths[line], words.integer(kAllpassIndexWord + k)};
  }
  Line* const allpass = lines + kCombs;

  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const double in = sp((static_cast<double>(x.right) + x.left) * input_gain);
    float sums[2] = {0.0f, 0.0f};  // left tank, right tank
    for (int k = 0; k < kCombs; ++k) {
      Line& line = lines[k];
      const float o = words.real(line.word());
      memory[k] = sp(static_cast<double>(memory[k]) * damp + static_cast<double>(o) * (1 - damp));
      words.set_real(line.word(), sp(in + static_cast<double>(memory[k]) * feedback));
      line.advance();
      sums[k & 1] = sp(static_cast<double>(sums[k & 1]) + o);
    }
    float tanks[2] = {sums[0], sums[1]};
    for (int k = 0; k < kAllpasses; ++k) {
      Line& line = allpass[k];
      float& y = tanks[k & 1];
      const float b = words.real(line.word());
      words.set_real(line.word(), sp(y + 0.5 * b));
      y = sp(static_cast<double>(b) - y);
      line.advance();
    }
    const double mix = tanks[0] * wet1 + tanks[1] * wet2;
    e.output[i] = {sp(mix + dry * x.left), sp(mix + dry * x.right)};
  }

  for (int k = 0; k < kCombs; ++k) {
    words.set_real(kCombMemoryWord + k, memory[k]);
    words.set_integer(kCombIndexWord + k, lines[k].index);
  }
  for (int k = 0; k < kAllpasses; ++k) words.set_integer(kAllpassIndexWord + k, allpass[k].index);
}

// The bits of n floats, each NaN as the one quiet NaN: which operand's payload an operation on
// two NaNs passes on is the compiler's choice of operand order, not the reverb's.
std::vector<std::uint32_t> float_bits(const void* data, std::size_t n) {
  std::vector<std::uint32_t> bits(n);
  std::memcpy(bits.data(), data, 4 * n);
  for (std::uint32_t& b : bits) {
    if ((b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) != 0) b = 0x7fc00000u;
  }
  return bits;
}

// The index of the first float whose bits differ (NaNs as above), or -1.
std::int64_t first_difference(const void* a, const void* b, std::size_t n) {
  const std::vector<std::uint32_t> x = float_bits(a, n);
  const std::vector<std::uint32_t> y = float_bits(b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return static_cast<std::int64_t>(i);
  }
  return -1;
}

struct ReverbCase {
  std::string name;
  test::Params params;
  float scale;  // of the test signal
};

const ReverbCase kReverbCases[] = {
    {"AsInTheSongBus0", {{0, 0.84375f}, {1, 0.5f}, {2, 0.4f}, {3, 1.0f}, {4, 1.0f}}, 1.0f},
    {"AsInTheSongBus1", {{0, 1.0f}, {1, 0.25f}, {2, 0.6f}, {3, 0.8f}, {4, 0.0f}}, 1.0f},
    {"BothTanksNoDamping", {{0, 0.5f}, {1, 0.0f}, {2, 0.7f}, {3, 0.3f}, {4, 0.3f}}, 1.0f},
    {"FullDamping", {{0, 0.9f}, {1, 2.5f}, {2, 1.0f}, {3, 0.0f}, {4, 0.6f}}, 1.0f},
    {"DenormalTail", {{0, 0.2f}, {1, 0.9f}, {2, 1.0f}, {3, 0.5f}, {4, 0.5f}}, 1e-36f},
    {"Growing", {{0, 1.5f}, {1, 0.1f}, {2, 1.0f}, {3, 1.0f}, {4, 0.2f}}, 1.0f},
    {"Frozen", {{0, 0.7f}, {1, 0.4f}, {2, 1.0f}, {3, 0.5f}, {4, 0.4f}, {5, 0.75f}}, 1.0f},
};

void PrintTo(const ReverbCase& c, std::ostream* os) { *os << c.name; }

// The effect's own processing (four combs to a vector where the processor has AVX2) and the
// two-comb form that other processors run.
struct ReverbForm {
  const char* name;
  void (*process)(Effect&, std::int32_t);
};
const ReverbForm kReverbForms[] = {{"AsChosen", nullptr}, {"TwoLanes", process_reverb_two_lanes}};

void PrintTo(const ReverbForm& f, std::ostream* os) { *os << f.name; }

class ReverbAgainstReference : public ::testing::TestWithParam<std::tuple<ReverbCase, ReverbForm>> {};

TEST_P(ReverbAgainstReference, SameOutputLinesAndIndexes) {
  const ReverbCase& c = std::get<0>(GetParam());
  const ReverbForm& form = std::get<1>(GetParam());
  EffectPtr fast = test::make_effect(EffectType::Reverb, c.params);
  EffectPtr reference = test::make_effect(EffectType::Reverb, c.params);
  ASSERT_TRUE(fast && reference);
  reference->process = reference_reverb;
  if (form.process != nullptr) fast->process = form.process;

  Signal in = test::music_like(30000, 3);
  for (StereoFrame& f : in) f = {f.left * c.scale, f.right * c.scale};
  // Silence after the signal lets the tail decay; a stretch later on unfreezes a frozen reverb
  // and brings in infinities and a NaN.
  for (std::size_t i = 12000; i < 16000; ++i) in[i] = {0.0f, 0.0f};
  const float inf = std::numeric_limits<float>::infinity();
  const std::int32_t lengths[] = {1, 1116, 7, 225, 3000, 2, 11028, 555, 4097};
  std::size_t at = 0;
  for (std::size_t call = 0; at < in.size(); ++call) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(lengths[call % std::size(lengths)]),
                                                in.size() - at);
    if (at >= 20000 && at < 21000) {
      fast->params[5] = reference->params[5] = 0.0f;
    }
    if (at >= 28000) in[at] = {inf, -std::numeric_limits<float>::quiet_NaN()};
    const std::span<const StereoFrame> part(in.data() + at, n);
    const Signal a = test::run(*fast, part);
    const Signal b = test::run(*reference, part);
    ASSERT_EQ(first_difference(a.data(), b.data(), 2 * n), -1) << "output float index, call at " << at;
    at += n;
  }
  // The lines, memories and indexes: the whole of the state.
  const std::size_t words = 2 * static_cast<std::size_t>(kReverbWorkFrames);
  ASSERT_EQ(first_difference(fast->work, reference->work, words), -1) << "work word";
}

INSTANTIATE_TEST_SUITE_P(Settings, ReverbAgainstReference,
                         ::testing::Combine(::testing::ValuesIn(kReverbCases), ::testing::ValuesIn(kReverbForms)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace pellowin
