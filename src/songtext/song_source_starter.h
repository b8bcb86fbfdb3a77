// The song `synp new` writes: a few instruments from the reference, one pattern, a reverb bus, ready to play.
#pragma once

#include <string>

namespace pellowin {

// A bar of a beat with a bass line and an A minor pad under a reverb, looped four times; it builds as it stands.
std::string starter_song_source();

}  // namespace pellowin
