// The run engine against the frame-by-frame reference: generated songs must render to the same bytes.
//
// Every song is rendered twice from a fresh load, once per engine, in blocks of varying odd
// lengths; the 16-bit output and every bus buffer (chain heads and effect outputs) must be
// identical byte for byte. The songs are built to reach the places where evaluating a voice
// over a run of frames could differ from evaluating all voices frame by frame: every unit type
// in random trees, every command, notes and retriggers on short rows, envelopes that end
// inside a run, and more than eight voices of one instrument, so that voices share slot 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dsp/noise_table.h"
#include "effects/effect.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_render.h"
#include "song/song_loader.h"
#include "support/all_types_song.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::SongBytes;

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(below(1u << 20)) / (1u << 20); }

 private:
  std::uint32_t state_;
};

// A random unit tree. Oscillators may take a phase-modulating second child, filters a
// modulating second child instead of the filter envelope; arithmetic units take two.
void random_node(SongBytes& s, Random& r, int depth) {
  const bool leaf = depth >= 3 || r.below(3) == 0;
  const auto type = static_cast<std::uint8_t>(leaf ? 1 + r.below(16) : 1 + r.below(37));
  if (type <= 9) {
    const bool modulated = !leaf && r.below(3) == 0;
    s.oscillator(type, modulated ? 2 : 0, r.uniform(0, 4), r.uniform(0, 11), r.uniform(-50, 50), r.uniform(0.1f, 1),
                 type == 8 ? 1.0f : 440.0f, r.uniform(0, 1));
    if (modulated) random_node(s, r, depth + 1);
  } else if (type <= 16) {
    // A phase above 1 selects the unipolar form.
    s.lfo(type, 0, r.uniform(0.05f, 1), r.uniform(0.1f, 30), r.below(2) == 0 ? r.uniform(0, 1) : 100.5f);
  } else if (type <= 21) {
    s.arithmetic(type, 3);
    random_node(s, r, depth + 1);
    random_node(s, r, depth + 1);
  } else {
    const bool filter = type >= 26 && type <= 32;
    const bool second = filter && r.below(2) == 0;
    float p[5] = {r.uniform(0, 1), r.uniform(0.05f, 1), r.uniform(0.2f, 1.5f), r.uniform(0.2f, 1.2f), r.uniform(0, 1)};
    if (type == 36) {  // EnvelopeGain: attack, decay and release times in frames
      p[0] = r.uniform(10, 3000);
      p[1] = r.uniform(10, 3000);
      p[2] = r.uniform(10, 3000);
    } else if (type == 24 || type == 25 || type == 37) {
      p[0] = r.uniform(2, 500);
    }
    s.processor(type, second ? 3 : 1, {p[0], p[1], p[2], p[3], p[4]});
    random_node(s, r, depth + 1);
    if (second) random_node(s, r, depth + 1);
  }
}

// Envelopes from very fast (a voice ends a few frames after its release) to slow.
void random_header(SongBytes& s, Random& r) {
  const float release = r.below(2) == 0 ? r.uniform(0.01f, 0.3f) : r.uniform(0.0001f, 0.002f);
  s.tag("AMP ").envelope(-1, 0, r.uniform(0.001f, 0.5f), r.uniform(0.0001f, 0.01f), release, 1, r.uniform(0, 0.9f));
  s.tag("FILT").envelope(-1, 0, r.uniform(0.001f, 0.05f), r.uniform(0.0001f, 0.01f), r.uniform(0.0001f, 0.01f),
                         r.uniform(0, 0.5f), r.uniform(0, 0.3f));
  s.tag("DAG ");
}

// Instrument 0 has a long release and plays on half the channels, so that more than eight of
// its voices overlap. Instrument index kInstruments + 1 is never defined: its voices play the
// bare phase.
constexpr int kInstruments = 6;
constexpr int kChannels = 12;

void random_events(SongBytes& s, Random& r, int c) {
  int row = static_cast<int>(r.below(2));
  while (row < 64) {
    s.u8(static_cast<std::uint8_t>(row));
    const std::uint32_t kind = r.below(24);
    const std::uint32_t parameter = r.below(8) | (r.below(16) << 6);
    if (kind < 12) {
      const int instrument = c % 2 == 0 ? 0 : (r.below(8) == 0 ? kInstruments + 1 : 1 + static_cast<int>(r.below(kInstruments - 1)));
      s.u8(1).u8(static_cast<std::uint8_t>(r.below(48))).u8(static_cast<std::uint8_t>(instrument));
    } else if (kind < 14) {
      s.u8(1).u8(255).u8(0);  // retrigger
    } else {
      // Note off, the slides, and commands that do nothing (0, 9, 10).
      static const std::uint8_t kCommands[] = {2, 3, 4, 5, 6, 7, 8, 0, 9, 10};
      const std::uint8_t command = kCommands[r.below(10)];
      s.u8(command);
      if (command > 2) s.u32(parameter);  // note off and command 0 carry no parameter
    }
    row += 1 + static_cast<int>(r.below(2));
  }
  s.u8(255);
}

std::vector<std::uint8_t> generated_song(std::uint32_t seed, std::int32_t bpm, std::int32_t speed) {
  Random r(seed);
  SongBytes s;
  s.tag("SYNP").i32(bpm).i32(speed).tag("INST").i32(kInstruments);
  for (int i = 0; i < kInstruments; ++i) {
    if (i == 0) {
      s.tag("AMP ").envelope(-1, 0, 0.01f, 0.0001f, 0.00002f, 1, 0.8f);
      s.tag("FILT").envelope(-1, 0, 0.002f, 0.001f, 0.0005f, 0.3f, 0.1f);
      s.tag("DAG ");
    } else {
      random_header(s, r);
    }
    random_node(s, r, 0);
  }
  s.tag("CHAN");
  for (int c = 0; c < 32; ++c) {
    if (c < kChannels) {
      // Channel 6 sends to the master bus, where each voice's send follows its own share.
      const float volume = c == 5 ? 0.0f : r.uniform(0.05f, 0.3f);
      const float pan = r.uniform(0, 1);
      const float send_level = r.uniform(0, 0.4f);
      const auto send_bus = c % 4 == 3 ? -1 : static_cast<std::int32_t>(r.below(8));
      s.f32(volume).f32(pan).f32(send_level).i32(c == 6 ? kMasterBus : send_bus);
    } else {
      s.f32(0.0f).f32(0.5f).f32(0.0f).i32(-1);
    }
  }
  test::all_types_detail::buses(s);
  s.tag("PAT ").i32(2);
  for (int p = 0; p < 2; ++p) {
    s.i32(kChannels);
    for (int c = 0; c < kChannels; ++c) random_events(s, r, c);
  }
  s.tag("PORD").i32(3).u32(0).u32(1).u32(0);
  return s.bytes();
}

struct Render {
  std::vector<std::uint8_t> pcm;
  std::vector<std::uint8_t> buffers;
  bool voices_shared_a_slot = false;  // two playing voices of one channel on one slot of one instrument
};

void append(std::vector<std::uint8_t>& to, const void* data, std::size_t bytes) {
  const std::size_t at = to.size();
  to.resize(at + bytes);
  std::memcpy(to.data() + at, data, bytes);
}

// A bus buffer's frames, each NaN written as the one quiet NaN 0x7fc00000. When both operands
// of an addition or multiplication are NaN, the processor passes on the payload and sign of
// the one the compiler happened to put first, which the source does not fix; such a NaN stays
// a NaN whatever its bits (it reaches the 16-bit output as 0), so only the bits of the other
// floats, and where NaNs stand, must match.
void append_frames(std::vector<std::uint8_t>& to, const StereoFrame* frames, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (float v : {frames[i].left, frames[i].right}) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      if (v != v) bits = 0x7fc00000u;
      append(to, &bits, 4);
    }
  }
}

bool channel_voices_share_a_slot(const Song& song) {
  for (const Channel& channel : song.channels) {
    for (int v = 0; v < kVoicesPerChannel; ++v) {
      for (int w = v + 1; w < kVoicesPerChannel; ++w) {
        const Voice& a = channel.voices[v];
        const Voice& b = channel.voices[w];
        if (a.state == VoiceState::Playing && b.state == VoiceState::Playing && a.instrument == b.instrument && a.slot == b.slot) return true;
      }
    }
  }
  return false;
}

// Renders up to `limit` frames in blocks whose lengths cycle through odd values.
Render render(std::span<const std::uint8_t> bytes, ChannelEngine engine, std::uint64_t limit, bool must_load = true) {
  fill_noise_table();
  LoadError error;
  SongHandle song(load_song(bytes, &error));
  if (must_load) {
    EXPECT_TRUE(song) << describe(error);
  }
  Render out;
  if (!song) return out;
  static const std::int32_t kBlocks[] = {11028, 1, 777, 3, 4097, 128, 129, 2001, 11027};
  std::vector<std::int16_t> block(2 * 11028);
  const std::uint64_t total = std::min(limit, song_length_frames(*song));
  std::size_t k = 0;
  for (std::uint64_t done = 0; done < total; ++k) {
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlocks[k % std::size(kBlocks)], total - done));
    render_block(*song, block.data(), n, engine);
    append(out.pcm, block.data(), sizeof(std::int16_t) * 2 * static_cast<std::size_t>(n));
    for (const Effect* first : song->buses) {
      if (first != nullptr) append_frames(out.buffers, first->input, n);
      for (const Effect* e = first; e != nullptr; e = e->next) {
        append_frames(out.buffers, e->output, n);
      }
    }
    out.voices_shared_a_slot = out.voices_shared_a_slot || channel_voices_share_a_slot(*song);
    done += static_cast<std::uint64_t>(n);
  }
  return out;
}

// Index of the first differing byte, or -1.
std::int64_t first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return static_cast<std::int64_t>(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Frames rendered per generated song; the sanitizers' build takes a shorter stretch of each.
#ifdef PELLOWIN_SANITIZED_BUILD
constexpr std::uint64_t kGeneratedFrames = 20000;
#else
constexpr std::uint64_t kGeneratedFrames = 120000;
#endif

struct SongCase {
  std::uint32_t seed;
  std::int32_t bpm;
  std::int32_t speed;  // rows of 1837, 122, 55 and 3675 frames
};

class EngineDifference : public ::testing::TestWithParam<SongCase> {};

TEST_P(EngineDifference, RunsRenderTheReferenceBytes) {
  const SongCase c = GetParam();
  const std::vector<std::uint8_t> bytes = generated_song(c.seed, c.bpm, c.speed);
  const std::uint64_t limit = kGeneratedFrames;
  const Render runs = render(bytes, ChannelEngine::Runs, limit);
  const Render frames = render(bytes, ChannelEngine::Frames, limit);
  ASSERT_FALSE(frames.pcm.empty());
  EXPECT_EQ(first_difference(runs.pcm, frames.pcm), -1) << "16-bit output differs (byte index)";
  EXPECT_EQ(first_difference(runs.buffers, frames.buffers), -1) << "a bus buffer differs (byte index)";
  EXPECT_EQ(runs.voices_shared_a_slot, frames.voices_shared_a_slot);
}

INSTANTIATE_TEST_SUITE_P(GeneratedSongs, EngineDifference,
                         ::testing::Values(SongCase{1, 120, 2}, SongCase{2, 900, 1}, SongCase{3, 2000, 1},
                                           SongCase{4, 120, 4}, SongCase{5, 900, 1}, SongCase{6, 2000, 1},
                                           SongCase{7, 120, 2}, SongCase{8, 900, 1}));

// The generated songs do reach the case that forces frame-by-frame interleaving: two voices
// of one channel playing on the same slot of the same instrument.
TEST(EngineDifference, GeneratedSongsMakeVoicesShareASlot) {
  int sharing = 0;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    sharing += render(generated_song(seed, 900, 1), ChannelEngine::Runs, kGeneratedFrames).voices_shared_a_slot ? 1 : 0;
  }
  EXPECT_GT(sharing, 0);
}

// Whole renders of the two songs with recorded digests, by both engines.
TEST(EngineDifference, AllTypesSongRendersTheReferenceBytes) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(2);
  const Render runs = render(bytes, ChannelEngine::Runs, ~0ull);
  const Render frames = render(bytes, ChannelEngine::Frames, ~0ull);
  EXPECT_EQ(first_difference(runs.pcm, frames.pcm), -1);
  EXPECT_EQ(first_difference(runs.buffers, frames.buffers), -1);
}

// The fuzzers' seed songs, with their extreme floats and odd shapes: a few blocks of each.
TEST(EngineDifference, SeedSongsRenderTheReferenceBytes) {
  const std::filesystem::path folder = std::filesystem::path(PELLOWIN_SOURCE_DIR) / "fuzz" / "corpus" / "loader";
  int songs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    const Render runs = render(bytes, ChannelEngine::Runs, 30000, false);
    if (runs.pcm.empty()) continue;  // a seed that does not load
    const Render frames = render(bytes, ChannelEngine::Frames, 30000, false);
    EXPECT_EQ(first_difference(runs.pcm, frames.pcm), -1) << entry.path().filename();
    EXPECT_EQ(first_difference(runs.buffers, frames.buffers), -1) << entry.path().filename();
    ++songs;
  }
  EXPECT_GT(songs, 5);
}

}  // namespace
}  // namespace pellowin
