// A byte-faithful picture of a SYNP file between its bytes and its source text.
//
// Every byte of the file has a place here, including the ones that the loader
// skips or overwrites (tags, stored oscillator frequencies, unused flag bits,
// trailing bytes), so that bytes -> document -> bytes is the identity. Floats
// are kept as their 32-bit patterns so that NaN payloads and -0 survive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "song/song_loader.h"

namespace pellowin {

using SourceTag = std::array<std::uint8_t, 4>;
using FloatBits = std::uint32_t;

// Where a record came from in the source text; 0 when it did not come from text.
struct SourcePlace {
  int line = 0;
  int column = 0;
};

struct EnvelopeRecord {
  std::int32_t state = 0;
  FloatBits value = 0, attack = 0, decay = 0, release = 0, peak = 0, sustain = 0;
};

// One node of an instrument's unit tree with its nested inputs. The flags byte is
// kept whole; bit 0 is set exactly when `first` exists, bit 1 exactly when `second` does.
struct UnitNodeRecord {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::vector<FloatBits> params;  // 6, 3, 0 or 16 floats by type, in file order
  std::unique_ptr<UnitNodeRecord> first;
  std::unique_ptr<UnitNodeRecord> second;
  SourcePlace place;
};

struct InstrumentRecord {
  std::string name;  // source only: the bytes carry no names
  SourceTag amp_tag{}, filt_tag{}, dag_tag{};
  EnvelopeRecord amp, filt;
  // No tree: the third tag reads "CHAN" and this instrument ends the list.
  std::unique_ptr<UnitNodeRecord> root;
  SourcePlace place;
};

struct ChannelRecord {
  FloatBits volume = 0, pan = 0, send_level = 0;
  std::int32_t send_bus = 0;
  SourcePlace place;
};

struct EffectRecord {
  SourceTag tag{};
  std::uint8_t type = 0;
  FloatBits level = 0, pan = 0;
  std::array<FloatBits, 16> params{};
  SourcePlace place;
};

struct BusRecord {
  std::vector<EffectRecord> effects;
  SourceTag end_tag{};  // the tag of the entry that ends the chain
  SourcePlace place;
};

struct EventRecord {
  std::uint8_t row = 0;
  std::uint8_t command = 0;
  std::uint8_t note = 0;        // command 1 only
  std::uint8_t instrument = 0;  // command 1 only
  std::uint32_t parameter = 0;  // commands above 2 only
  SourcePlace place;
};

struct PatternRecord {
  // One event list per channel of the pattern, in file order.
  std::vector<std::vector<EventRecord>> channels;
  SourcePlace place;
};

struct OrderRecord {
  std::uint32_t pattern = 0;
  SourcePlace place;
};

struct SongDocument {
  SourceTag synp_tag{}, inst_tag{}, chan_tag{}, sfx_tag{}, pat_tag{}, pord_tag{};
  std::int32_t bpm = 0, speed = 0;
  SourcePlace header_place;
  // As stored; larger than instruments.size() only when the list ended early.
  std::int32_t instrument_count = 0;
  SourcePlace instrument_count_place;
  std::vector<InstrumentRecord> instruments;
  std::array<ChannelRecord, 32> channels;
  std::int32_t send_bus_count = 0;
  SourcePlace send_bus_count_place;
  std::array<BusRecord, 9> buses;
  std::vector<PatternRecord> patterns;
  std::vector<OrderRecord> order;
  std::vector<std::uint8_t> trailing;  // bytes after the order list, which the loader ignores
  SourcePlace trailing_place;
};

// Which byte of an encoded file came from which place of the source.
struct ByteMark {
  std::size_t offset = 0;
  SourcePlace place;
};

// Reads the bytes into a document. Fails with the reason when they are not in
// the SYNP layout; callers run load_song first for the full checks.
bool decode_song_document(std::span<const std::uint8_t> bytes, SongDocument& doc, LoadError* error);

// The document's bytes. When `marks` is given it receives, in offset order, where
// each record starts and which source place it came from.
std::vector<std::uint8_t> encode_song_document(const SongDocument& doc, std::vector<ByteMark>* marks = nullptr);

// Number of parameter floats that a node of this unit type stores: 6, 3, 0 or 16.
std::size_t unit_param_count(std::uint8_t type);

}  // namespace pellowin
