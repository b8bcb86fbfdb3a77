// The C interface's live edits: new bytes heard from the next block, bad bytes and arguments refused.
#include "pellowin/pellowin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "song/embedded_song.h"
#include "songtext/song_source.h"

namespace pellowin {
namespace {

// Checks pellowin_song_update on songs that are already playing. Three handles of the built-in
// song go side by side: one left alone, one given its own bytes again after several refused
// updates, and one given bytes with a single volume changed. The first supplies the expected
// samples for the other two.
struct SongFree {
  void operator()(pellowin_song* s) const { pellowin_song_free(s); }
};
using CSong = std::unique_ptr<pellowin_song, SongFree>;

std::vector<std::int16_t> render(pellowin_song* song, std::size_t frames) {
  std::vector<std::int16_t> out(2 * frames);
  // Cut to the frames really returned, so a short render shows up as a size difference.
  out.resize(2 * pellowin_song_render(song, out.data(), frames));
  return out;
}

// The built-in song with channel 4 (playing from its start) turned down: a song that sounds otherwise.
std::vector<std::uint8_t> edited_builtin() {
  const std::vector<std::uint8_t> bytes(embedded_song().begin(), embedded_song().end());
  std::string text = dump_song_source(bytes);
  // The space after the 4 keeps a longer channel number from matching. The outer search then takes
  // the first volume after that point.
  const std::size_t at = text.find("volume=", text.find("channel 4 "));
  EXPECT_NE(at, std::string::npos);
  // Replaces up to the next space or line end, whatever number stood there.
  text.replace(at, text.find_first_of(" \n", at) - at, "volume=0.05");
  std::vector<std::uint8_t> out;
  SourceError error;
  EXPECT_TRUE(build_song_source(text, out, &error)) << describe(error);
  EXPECT_NE(out, bytes);
  return out;
}

TEST(CApiUpdate, NewBytesAreHeardFromTheNextBlockAndBadOnesChangeNothing) {
  const std::vector<std::uint8_t> bytes(embedded_song().begin(), embedded_song().end());
  const std::vector<std::uint8_t> edited = edited_builtin();
  // Frame 15000 lies inside the second block, so the updates come while that block is partly
  // played.
  constexpr std::size_t kAt = 15000;
  constexpr std::size_t kFrames = 4 * PELLOWIN_BLOCK_FRAMES;
  pellowin_status status;
  CSong plain(pellowin_song_load_builtin(&status));
  CSong same(pellowin_song_load_builtin(&status));
  CSong changed(pellowin_song_load_builtin(&status));
  ASSERT_TRUE(plain && same && changed);
  const std::vector<std::int16_t> expected = render(plain.get(), kFrames);
  std::vector<std::int16_t> a = render(same.get(), kAt);
  std::vector<std::int16_t> b = render(changed.get(), kAt);

  const std::vector<std::uint8_t> bad(bytes.begin(), bytes.begin() + 100);
  EXPECT_EQ(pellowin_song_update(same.get(), bad.data(), bad.size(), &status), PELLOWIN_ERROR_SONG);
  EXPECT_EQ(status.code, PELLOWIN_ERROR_SONG);
  EXPECT_NE(std::string(status.message).find(" at byte "), std::string::npos) << status.message;
  EXPECT_EQ(pellowin_song_update(same.get(), nullptr, 4, &status), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_update(same.get(), bytes.data(), 0, &status), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_update(nullptr, bytes.data(), bytes.size(), &status), PELLOWIN_ERROR_ARGUMENT);
  // The same bytes again must not be heard at all: the samples after this still have to equal
  // those of the untouched song.
  EXPECT_EQ(pellowin_song_update(same.get(), bytes.data(), bytes.size(), &status), PELLOWIN_OK);
  EXPECT_STREQ(status.message, "");
  EXPECT_EQ(pellowin_song_update(changed.get(), edited.data(), edited.size(), nullptr), PELLOWIN_OK);

  const std::vector<std::int16_t> rest_a = render(same.get(), kFrames - kAt);
  const std::vector<std::int16_t> rest_b = render(changed.get(), kFrames - kAt);
  a.insert(a.end(), rest_a.begin(), rest_a.end());
  b.insert(b.end(), rest_b.begin(), rest_b.end());
  EXPECT_EQ(a, expected);
  const std::size_t heard = 2 * PELLOWIN_BLOCK_FRAMES;  // the block after the one holding frame 15000
  ASSERT_EQ(b.size(), expected.size());
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 2 * heard, expected.begin()));
  // Offsets are doubled because `heard` counts frames.
  EXPECT_FALSE(std::equal(b.begin() + 2 * heard, b.end(), expected.begin() + 2 * heard));
}

}  // namespace
}  // namespace pellowin
