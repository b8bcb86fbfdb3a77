// Reverberators: the comb-and-all-pass reverb and the compact all-pass diffuser.
#include <array>
#include <cmath>
#include <cstring>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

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

}  // namespace

// Eight parallel combs with low-pass filtered feedback and four series all-pass stages
// per channel. p0 room size, p1 damping, p2 wet and p3 dry gain as they stand, p4
// width (1 = left tank only), p5 at 0.5 or above freezes the combs. Both channels get
// the same wet mix. All state lives in the work buffer.
void process_reverb(Effect& e, std::int32_t frames) {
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

namespace {

constexpr std::int32_t kDiffuserRing = 1024;
constexpr int kDiffuserStages = 4;
constexpr std::int32_t kDiffuserRingWords[kDiffuserStages] = {0, 2048, 4096, 6144};
constexpr std::int32_t kDiffuserBaseDelays[kDiffuserStages] = {107, 142, 277, 379};

}  // namespace

// A smoothed mono sum of the input through four stages on 1024-frame rings whose
// delays scale with p0; each stage writes s - 0.8 * (what it wrote a delay ago) and
// passes on that value plus what it read. Left is taken after the third stage, right
// after the fourth, each without the smoothed input itself. p1 smoothing, p2 balance
// and level, p15 the smoothing state, `cursor` the rings' read index.
void process_allpass_reverb(Effect& e, std::int32_t frames) {
  float* p = e.params;
  const double balance = p[2];
  const double smoothing = sp(static_cast<double>(p[1]) * 0.9f + 0.05f);
  const double level = pow_to_float(10.0, 2 * balance - 1);
  const double dry = sp(level - level * (balance * balance));
  const double wet = sp(level * balance * 0.8f);
  const double size = sp(static_cast<double>(p[0]) * 2.665f + 0.025f);
  std::int32_t read = e.cursor;
  std::int32_t write[kDiffuserStages];
  for (int k = 0; k < kDiffuserStages; ++k) {
    const std::int32_t delay = static_cast<std::int32_t>(kDiffuserBaseDelays[k] * size);
    write[k] = (read + delay) % kDiffuserRing;
  }
  WorkWords words(e.work);
  float lp = p[15];
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const float v = sp(lp + smoothing * ((static_cast<double>(x.left) + x.right) * wet - lp));
    lp = v;
    float s = v;
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < kDiffuserStages; ++k) {
      const float r = words.real(kDiffuserRingWords[k] + read);
      const float a = sp(s - static_cast<double>(0.8f) * r);
      words.set_real(kDiffuserRingWords[k] + write[k], a);
      s = sp(static_cast<double>(r) + a);
      if (k == 2) left = sp(x.left * dry + s - v);
      if (k == 3) right = sp(x.right * dry + s - v);
    }
    e.output[i] = {left, right};
    read = (read + 1) % kDiffuserRing;
    for (std::int32_t& w : write) w = (w + 1) % kDiffuserRing;
  }
  p[15] = lp;
  e.cursor = read;
}

// The work frames each reverb's words can reach: the comb reverb's last line ends the
// layout; the diffuser's fourth ring is the last one.
extern const std::int32_t kReverbWorkFrames = (kLineStarts.back() + kLineLengths.back() + 1) / 2;
extern const std::int32_t kAllpassReverbWorkFrames =
    (kDiffuserRingWords[kDiffuserStages - 1] + kDiffuserRing + 1) / 2;

}  // namespace pellowin
