// Live edits: a playing song takes new song data and plays on with its voices, effects and position.
#pragma once

#include <cstdint>
#include <span>

#include "sequencer/song_session.h"
#include "song/song.h"
#include "song/song_loader.h"

namespace pellowin {

// Carries what `live` has become by playing into `target`, a song freshly loaded from the new
// data, where `before` is a song freshly loaded from the data `live` was loaded from. A word that
// the data gives alike in `before` and `target` is one the edit leaves alone: `target` takes the
// live word, whatever playing made of it (a state word, a parameter a command or a process
// wrote). A word the edit changes takes the new value. So with unchanged data `target` becomes
// exactly `live`. Beyond that rule:
//  - an instrument whose unit tree changed shape keeps its notes, but their unit state starts
//    afresh as at a note start; where the shape is the same, every unit keeps its state;
//  - a filter unit whose settings changed forgets the designs it made from the old ones;
//  - playing voices take the changed rates of their instrument's envelope templates;
//  - a bus whose chain changed shape starts afresh; an effect whose settings move its ring's
//    length (its work buffer) starts afresh; every other effect keeps its buffers and state;
//  - the position stays, its order index clamped to the new order list, its frame within the
//    row to the new row length.
// Takes buffers and design tables out of `live` (it is to be freed, not played, afterwards).
void carry_live_state(Song& target, const Song& before, Song& live);

// Replaces the playing song's data with `bytes` without stopping: the song is loaded from them
// and takes over the live state (carry_live_state); what the edit changes is heard from the next
// block rendered (the rest of the block already rendered plays as it was). The position, wrapping,
// mutes and stop frame stay; the session's bytes become `bytes`, so that a restart plays them from
// their start. Identical bytes leave the frames to come exactly as they were.
// Loads two songs and allocates: call it between renders, never from the audio thread.
// False with the loader's reason in `error` when `bytes` do not load (or memory runs out): the
// session then plays on with its own song, untouched.
bool update_session(SongSession& session, std::span<const std::uint8_t> bytes, LoadError* error = nullptr);

}  // namespace pellowin
