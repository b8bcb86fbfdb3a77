// Reverberators: the comb-and-all-pass reverb and the compact all-pass diffuser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "effects/effect_process.h"
#include "units/run_vectors.h"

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

// Where a line stands within a call: its next word and how many frames remain before its index
// wraps to the line's start.
struct LineCursor {
  unsigned char* start;
  unsigned char* at;
  std::int32_t length;
  std::int32_t left;

  float read(std::int32_t j) const {
    float v;
    std::memcpy(&v, at + 4 * static_cast<std::size_t>(j), 4);
    return v;
  }
  void write(std::int32_t j, float v) { std::memcpy(at + 4 * static_cast<std::size_t>(j), &v, 4); }
  // Moves on by n frames, n not beyond `left`.
  void advance(std::int32_t n) {
    at += 4 * static_cast<std::size_t>(n);
    left -= n;
    if (left == 0) {
      at = start;
      left = length;
    }
  }
  std::int32_t index() const { return length - left; }
};

}  // namespace

// Eight parallel combs with low-pass filtered feedback and four series all-pass stages
// per channel. p0 room size, p1 damping, p2 wet and p3 dry gain as they stand, p4
// width (1 = left tank only), p5 at 0.5 or above freezes the combs. Both channels get
// the same wet mix. All state lives in the work buffer.
//
// Per frame, comb k: o = its line at its index; memory = single(memory * damp + o * (1 - damp));
// the line there = single(in + memory * feedback); o is added into its tank's sum, left for
// even k, right for odd, rounded to single after each addition. Then each tank runs through
// its four stages: b = the stage's line; the line = single(y + 0.5 * b); y = single(b - y).
//
// The frames run in stretches in which no line wraps, so that every line is a plain array
// there. Combs 2g and 2g + 1 (the left and the right comb of a pair) share the two lanes of a
// vector: each lane does exactly one comb's arithmetic. The tank sums and the stage outputs are
// sums and differences of two floats, which rounded to single from double are exactly the
// single-precision sums and differences: they are taken in single precision, which keeps the
// chains of eight additions and four stages per frame short.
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
  const V2d damp2 = splat2(damp);
  const V2d undamp2 = splat2(1 - damp);
  const V2d feedback2 = splat2(feedback);

  WorkWords words(e.work);
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(e.work);
  V2d memory[kCombs / 2];
  LineCursor lines[kCombs + kAllpasses];
  for (int k = 0; k < kCombs + kAllpasses; ++k) {
    const std::int32_t index =
        words.integer(k < kCombs ? kCombIndexWord + k : kAllpassIndexWord + (k - kCombs));
    unsigned char* start = bytes + 4 * static_cast<std::size_t>(kLineStarts[k]);
    lines[k] = {start, start + 4 * static_cast<std::size_t>(index), kLineLengths[k], kLineLengths[k] - index};
  }
  for (int g = 0; g < kCombs / 2; ++g) {
    memory[g] = V2d{words.real(kCombMemoryWord + 2 * g), words.real(kCombMemoryWord + 2 * g + 1)};
  }
  LineCursor* const allpass = lines + kCombs;

  for (std::int32_t i = 0; i < frames;) {
    std::int32_t n = frames - i;
    for (const LineCursor& line : lines) n = std::min(n, line.left);
    const StereoFrame* in_frames = e.input + i;
    StereoFrame* out_frames = e.output + i;
    for (std::int32_t j = 0; j < n; ++j) {
      const StereoFrame x = in_frames[j];
      const V2d in = splat2(sp((static_cast<double>(x.right) + x.left) * input_gain));
      float sum_left = 0.0f;
      float sum_right = 0.0f;
#pragma GCC unroll 8
      for (int g = 0; g < kCombs / 2; ++g) {
        LineCursor& left = lines[2 * g];
        LineCursor& right = lines[2 * g + 1];
        const float o_left = left.read(j);
        const float o_right = right.read(j);
        memory[g] = round2(memory[g] * damp2 + V2d{o_left, o_right} * undamp2);
        const V2d w = in + memory[g] * feedback2;
        left.write(j, sp(w[0]));
        right.write(j, sp(w[1]));
        sum_left = sum_left + o_left;
        sum_right = sum_right + o_right;
      }
      float y_left = sum_left;
      float y_right = sum_right;
#pragma GCC unroll 4
      for (int stage = 0; stage < kAllpasses / 2; ++stage) {
        LineCursor& left = allpass[2 * stage];
        LineCursor& right = allpass[2 * stage + 1];
        const float b_left = left.read(j);
        const float b_right = right.read(j);
        left.write(j, sp(y_left + 0.5 * b_left));
        right.write(j, sp(y_right + 0.5 * b_right));
        y_left = b_left - y_left;
        y_right = b_right - y_right;
      }
      const double mix = y_left * wet1 + y_right * wet2;
      out_frames[j] = {sp(mix + dry * x.left), sp(mix + dry * x.right)};
    }
    for (LineCursor& line : lines) line.advance(n);
    i += n;
  }

  for (int g = 0; g < kCombs / 2; ++g) {
    words.set_real(kCombMemoryWord + 2 * g, static_cast<float>(memory[g][0]));
    words.set_real(kCombMemoryWord + 2 * g + 1, static_cast<float>(memory[g][1]));
  }
  for (int k = 0; k < kCombs; ++k) words.set_integer(kCombIndexWord + k, lines[k].index());
  for (int k = 0; k < kAllpasses; ++k) words.set_integer(kAllpassIndexWord + k, allpass[k].index());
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
