// Song source compiled and rendered for tests: the bytes, or the left channel of the first frames as floats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sequencer/song_session.h"
#include "songtext/song_source.h"

namespace pellowin::test {

// The source's bytes; a failed test and no bytes when it does not compile.
inline std::vector<std::uint8_t> compile_source(std::string_view source) {
  std::vector<std::uint8_t> bytes;
  SourceError error;
  EXPECT_TRUE(build_song_source(source, bytes, &error)) << describe(error) << "\n" << source;
  return bytes;
}

// The first `frames` frames of the compiled source, left and right interleaved, as the player streams them.
inline std::vector<std::int16_t> render_source(std::string_view source, std::size_t frames) {
  const std::vector<std::uint8_t> bytes = compile_source(source);
  if (bytes.empty()) return {};
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(bytes, &error);
  EXPECT_TRUE(session) << describe(error);
  if (!session) return {};
  std::vector<std::int16_t> pcm(2 * frames);
  pcm.resize(2 * render_session(*session, pcm.data(), frames));
  return pcm;
}

// The left channel of render_source, full scale 1.
inline std::vector<double> render_left(std::string_view source, std::size_t frames) {
  const std::vector<std::int16_t> pcm = render_source(source, frames);
  std::vector<double> left;
  for (std::size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i] / 32768.0);
  return left;
}

}  // namespace pellowin::test
