// The player: plays the built-in song once on the default audio output device.
#include "driver/player_run.h"
#include "song/embedded_song.h"

int main() { return pellowin::run_player(pellowin::embedded_song()); }
