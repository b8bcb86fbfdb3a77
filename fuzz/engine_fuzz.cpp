// Fuzz target: any song that loads renders to the same bytes with the run engine as with the frame-by-frame
// reference, and a session of it survives seeks, mutes, solos and restarts at any point, each restart and
// exact seek giving the bytes a fresh load gives.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "dsp/noise_table.h"
#include "effects/effect.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_render.h"
#include "sequencer/song_session.h"
#include "song/song_loader.h"

using namespace pellowin;

namespace {

// A few blocks of odd lengths: enough to cross row starts and runs, short enough to keep
// the fuzzer fast.
constexpr std::int32_t kBlocks[] = {1, 333, 2048, 129};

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

// The 16-bit output and every bus buffer of each block, or nothing if the song does not load.
std::vector<std::uint8_t> render(std::span<const std::uint8_t> bytes, ChannelEngine engine) {
  std::vector<std::uint8_t> out;
  SongHandle song(load_song(bytes));
  if (!song) return out;
  std::vector<std::int16_t> block(2 * 2048);
  for (const std::int32_t n : kBlocks) {
    render_block(*song, block.data(), n, engine);
    append(out, block.data(), sizeof(std::int16_t) * 2 * static_cast<std::size_t>(n));
    for (const Effect* first : song->buses) {
      if (first != nullptr) append_frames(out, first->input, n);
      for (const Effect* e = first; e != nullptr; e = e->next) {
        append_frames(out, e->output, n);
      }
    }
  }
  return out;
}

// ---- Sessions: seeks, mutes, solos and restarts at points the input chooses ----

// The operations are read from the input's end backwards: the loader reads songs from the front
// and ignores what follows the order list, so the fuzzer can vary either without the other.
class Script {
 public:
  explicit Script(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t next(std::uint32_t below) {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v = v << 8 | (read_ < bytes_.size() ? bytes_[bytes_.size() - 1 - read_++] : 0u);
    return below > 0 ? v % below : 0;
  }
  bool done() const { return read_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t read_ = 0;
};

// Where seeks land and how much a check renders: small, so that a song of any tempo stays quick.
constexpr std::uint64_t kSeekFrames = 3 * kBlockFrames;
constexpr std::size_t kCheckFrames = 5000;
constexpr int kMostOperations = 8;

struct Settings {
  bool wrap = false;
  std::uint32_t muted = 0;
  std::uint32_t soloed = 0;
};

std::vector<std::int16_t> render_pcm(SongSession& session, std::size_t frames) {
  std::vector<std::int16_t> pcm(2 * frames);
  pcm.resize(2 * render_session(session, pcm.data(), frames));
  return pcm;
}

// The first `frames` frames of a fresh load with `settings` made before its first frame.
std::vector<std::int16_t> fresh_render(std::span<const std::uint8_t> bytes, const Settings& settings,
                                       std::size_t frames) {
  std::unique_ptr<SongSession> fresh = open_song_session(bytes, nullptr, Residency::OnDemand);
  if (!fresh) {
    std::fprintf(stderr, "a song that loaded once does not load again\n");
    std::abort();
  }
  set_session_wrap(*fresh, settings.wrap);
  set_session_muted(*fresh, silenced_channels(settings.muted, settings.soloed));
  return render_pcm(*fresh, frames);
}

void require_equal(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& expected, const char* what) {
  if (got == expected) return;
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  std::fprintf(stderr, "%s: sample %zu of %zu differs from a fresh load's\n", what, i, expected.size());
  std::abort();
}

void exercise_session(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<SongSession> session = open_song_session(bytes, nullptr, Residency::OnDemand);
  if (!session) return;
  Script script(bytes);
  Settings settings;
  // A render from the song's start to a seek's target stays small only for a short song.
  const std::uint64_t length = session_position(*session).length;
  const std::uint64_t seek_limit = std::min(length, kSeekFrames);
  for (int op = 0; op < kMostOperations && !script.done(); ++op) {
    switch (script.next(7)) {
      case 0: {
        const std::size_t frames = 1 + script.next(2 * kBlockFrames);
        if (script.next(2) == 0) {
          render_pcm(*session, frames);
        } else {
          std::vector<float> mix(2 * frames);
          render_session_float(*session, mix.data(), frames);
        }
        break;
      }
      case 1:
      case 2: {
        const std::uint32_t bit = 1u << script.next(kChannelCount);
        std::uint32_t& mask = script.next(2) == 0 ? settings.muted : settings.soloed;
        mask ^= bit;
        set_session_muted(*session, silenced_channels(settings.muted, settings.soloed));
        break;
      }
      case 3:
        settings.wrap = !settings.wrap;
        set_session_wrap(*session, settings.wrap);
        break;
      case 4: {
        if (!restart_session(*session)) std::abort();  // memory does not run out here
        const std::size_t frames = 1 + script.next(kCheckFrames);
        require_equal(render_pcm(*session, frames), fresh_render(bytes, settings, frames), "after a restart");
        break;
      }
      case 5:
      case 6: {
        if (seek_limit == 0) break;
        const bool exact = script.next(2) == 0;
        const std::uint64_t frame = script.next(static_cast<std::uint32_t>(seek_limit));
        if (!seek_session(*session, frame, exact ? SeekKind::Exact : SeekKind::Fast)) std::abort();
        if (session_position(*session).frame != frame) {
          std::fprintf(stderr, "a seek to frame %llu lands elsewhere\n", static_cast<unsigned long long>(frame));
          std::abort();
        }
        if (!exact || length > kSeekFrames) break;
        const std::size_t frames = 1 + script.next(kCheckFrames);
        std::vector<std::int16_t> from_start = fresh_render(bytes, settings, static_cast<std::size_t>(frame) + frames);
        const std::vector<std::int16_t> got = render_pcm(*session, frames);
        from_start.erase(from_start.begin(), from_start.begin() + static_cast<std::ptrdiff_t>(2 * frame));
        require_equal(got, from_start, "after an exact seek");
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool noise_ready = (fill_noise_table(), true);
  (void)noise_ready;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::uint8_t> runs = render(bytes, ChannelEngine::Runs);
  if (runs.empty()) return 0;
  const std::vector<std::uint8_t> frames = render(bytes, ChannelEngine::Frames);
  if (runs != frames) {
    std::size_t i = 0;
    while (i < runs.size() && i < frames.size() && runs[i] == frames[i]) ++i;
    std::fprintf(stderr, "the run engine differs from the frame-by-frame reference at byte %zu of %zu\n", i,
                 frames.size());
    std::abort();
  }
  exercise_session(bytes);
  return 0;
}
