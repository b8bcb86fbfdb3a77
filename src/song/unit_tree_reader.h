// Reads an instrument's unit tree from song data.
#pragma once

#include "song/song_reader.h"
#include "units/instrument.h"
#include "units/unit.h"

namespace pellowin {

// Reads one node with its nested inputs. Returns nullptr when the node cannot be
// read (the reader then holds the reason); nothing of a failed read is kept.
Unit* read_unit_node(SongReader& reader, Instrument& instrument, int depth = 0);

}  // namespace pellowin
