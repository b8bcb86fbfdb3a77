// Converts between SYNP bytes and the byte-faithful song document, in both directions.
#include <cstring>

#include "song/song_reader.h"
#include "songtext/song_source_document.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

// Turns SYNP bytes into a SongDocument and back, keeping what the bytes hold rather than what it
// means: tags are stored as found, floats as raw bit patterns, and whatever follows the order list
// as trailing bytes. Decoding runs the section readers in byte order on one shared SongReader,
// whose failure state stops their loops and is turned into a result once, at the end. Encoding
// walks the document in the same order through a ByteWriter, which can also note the source place
// of the records it writes. A change to the layout on one side needs the same change on the other.
constexpr std::uint8_t kEndByte = 255;
constexpr std::uint8_t kFirstInput = 1;
constexpr std::uint8_t kSecondInput = 2;
constexpr SourceTag kChanTag = {'C', 'H', 'A', 'N'};

// ---- bytes -> document ----

SourceTag read_tag(SongReader& r, const char* what) {
  // The four bytes are kept without comparing them to the expected tag, so an unusual tag is
  // written back as it was; `what` only names the read for the reader.
  SourceTag tag{};
  for (std::uint8_t& b : tag) b = r.read_u8(what);
  return tag;
}

// Kept as an integer because a trip through float arithmetic or text could lose a negative zero or
// the payload of a NaN.
FloatBits read_bits(SongReader& r, const char* what) { return r.read_u32(what); }

EnvelopeRecord read_envelope(SongReader& r) {
  EnvelopeRecord e;
  e.state = r.read_i32("envelope state");
  e.value = read_bits(r, "envelope value");
  e.attack = read_bits(r, "envelope attack");
  e.decay = read_bits(r, "envelope decay");
  e.release = read_bits(r, "envelope release");
  e.peak = read_bits(r, "envelope peak");
  e.sustain = read_bits(r, "envelope sustain");
  return e;
}

// Reads a node before its inputs, first input before second, the order ByteWriter::node writes.
// The root has depth 0, so the deepest node accepted has depth kMaxUnitTreeDepth - 1.
std::unique_ptr<UnitNodeRecord> read_node(SongReader& r, int depth) {
  const std::size_t at = r.offset();
  if (depth >= kMaxUnitTreeDepth) {
    r.fail_at(at, LoadCode::BadUnit, "unit tree nested deeper than " + std::to_string(kMaxUnitTreeDepth) + " levels");
    return nullptr;
  }
  auto node = std::make_unique<UnitNodeRecord>();
  node->type = r.read_u8("unit type");
  node->flags = r.read_u8("unit flags");
  if (r.failed()) return nullptr;
  // Checked before the parameters, since the type decides how many bytes follow.
  if (node->type == 0 || node->type >= kUnitTypeCount) {
    r.fail_at(at, LoadCode::BadUnit, "unit type " + std::to_string(node->type) + " is outside 1 to 37");
    return nullptr;
  }
  // An oscillator has 6 parameters, so its own part takes 2 + 6 * 4 = 26 bytes and its first input
  // starts right after them.
  node->params.resize(unit_param_count(node->type));
  for (FloatBits& p : node->params) p = read_bits(r, "unit parameter");
  // Only these two flag bits decide which inputs follow; the whole flags byte is stored, so other
  // bits survive the round trip.
  if (node->flags & kFirstInput) node->first = read_node(r, depth + 1);
  if (node->flags & kSecondInput) node->second = read_node(r, depth + 1);
  // One check covers the parameters and both inputs: a failure anywhere below drops the partly
  // built subtree with its unique_ptr.
  return r.failed() ? nullptr : std::move(node);
}

void read_instruments(SongReader& r, SongDocument& doc) {
  doc.inst_tag = read_tag(r, "tag \"INST\"");
  doc.instrument_count = r.read_i32("instrument count");
  if (!r.failed() && (doc.instrument_count < 0 || doc.instrument_count > 64)) {
    // The count was just read as four bytes, so stepping back 4 points the error at its first
    // byte.
    r.fail_at(r.offset() - 4, LoadCode::BadCount, "instrument count is outside 0 to 64");
  }
  for (std::int32_t i = 0; i < doc.instrument_count && !r.failed(); ++i) {
    InstrumentRecord& inst = doc.instruments.emplace_back();
    inst.amp_tag = read_tag(r, "tag \"AMP \"");
    inst.amp = read_envelope(r);
    inst.filt_tag = read_tag(r, "tag \"FILT\"");
    inst.filt = read_envelope(r);
    inst.dag_tag = read_tag(r, "tag \"DAG \"");
    // The record stays in the list without a root, and doc.chan_tag is not read because this tag
    // took its place. With a count of 3 and CHAN found in the second record, the list holds two
    // records while instrument_count stays 3; the encoder recognises this case by the missing
    // root.
    if (inst.dag_tag == kChanTag) return;  // the list ends here; the channel records follow
    inst.root = read_node(r, 0);
  }
  doc.chan_tag = read_tag(r, "tag \"CHAN\"");
}

void read_buses(SongReader& r, SongDocument& doc) {
  doc.sfx_tag = read_tag(r, "tag \"SFX \"");
  doc.send_bus_count = r.read_i32("send bus count");
  for (BusRecord& bus : doc.buses) {
    // A bus has no effect count: each entry starts with a tag and a type byte, and type 255 closes
    // the bus. The closing tag is kept apart in end_tag, so an empty bus still takes 5 bytes.
    while (!r.failed()) {
      const SourceTag tag = read_tag(r, "tag \"FILT\"");
      const std::uint8_t type = r.read_u8("effect type");
      if (type == kEndByte) {
        bus.end_tag = tag;
        break;
      }
      EffectRecord& e = bus.effects.emplace_back();
      e.tag = tag;
      e.type = type;
      e.level = read_bits(r, "effect level");
      e.pan = read_bits(r, "effect pan");
      for (FloatBits& p : e.params) p = read_bits(r, "effect parameter");
    }
  }
}

void read_patterns(SongReader& r, SongDocument& doc) {
  doc.pat_tag = read_tag(r, "tag \"PAT \"");
  const std::int32_t count = r.read_i32("pattern count");
  // The count itself is not stored; after a successful read it equals patterns.size(), which the
  // encoder writes.
  if (!r.failed() && (count < 0 || count > 64)) {
    r.fail_at(r.offset() - 4, LoadCode::BadCount, "pattern count is outside 0 to 64");
  }
  for (std::int32_t p = 0; p < count && !r.failed(); ++p) {
    PatternRecord& pattern = doc.patterns.emplace_back();
    const std::int32_t channels = r.read_i32("pattern channel count");
    if (!r.failed() && (channels < 0 || channels > 32)) {
      r.fail_at(r.offset() - 4, LoadCode::BadCount, "pattern channel count is outside 0 to 32");
    }
    for (std::int32_t c = 0; c < channels && !r.failed(); ++c) {
      std::vector<EventRecord>& list = pattern.channels.emplace_back();
      while (!r.failed()) {
        EventRecord e;
        e.row = r.read_u8("event row");
        // Row 255 ends the channel's list, so an event's row can be 254 at most, and a channel
        // without events is this one byte.
        if (r.failed() || e.row == kEndByte) break;
        e.command = r.read_u8("event command");
        // The command sets the event's length: 4 bytes for command 1, 2 bytes for 0 and 2, and 6
        // bytes for those above 2. The encoder has to branch the same way, or every later byte
        // shifts.
        if (e.command == 1) {
          e.note = r.read_u8("event note");
          e.instrument = r.read_u8("event instrument");
        } else if (e.command > 2) {
          e.parameter = r.read_u32("event parameter");
        }
        list.push_back(e);
      }
    }
  }
}

void read_order(SongReader& r, SongDocument& doc) {
  doc.pord_tag = read_tag(r, "tag \"PORD\"");
  const std::int32_t length = r.read_i32("order length");
  if (!r.failed() && (length < 0 || length > 128)) {
    r.fail_at(r.offset() - 4, LoadCode::BadCount, "order length is outside 0 to 128");
  }
  for (std::int32_t i = 0; i < length && !r.failed(); ++i) doc.order.push_back({r.read_u32("order entry"), {}});
}

// ---- document -> bytes ----

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<ByteMark>* marks) : marks_(marks) {}

  // Call it before writing the record, as it notes the offset of the next byte. Offsets therefore
  // never decrease, which lets a lookup stop at the first mark past the byte it seeks.
  void mark(const SourcePlace& place) {
    if (marks_ != nullptr) marks_->push_back({bytes_.size(), place});
  }
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u32(std::uint32_t v) {
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void tag(const SourceTag& t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }
  void envelope(const EnvelopeRecord& e) {
    i32(e.state);
    for (FloatBits f : {e.value, e.attack, e.decay, e.release, e.peak, e.sustain}) u32(f);
  }
  // Flags are written as stored while the inputs follow from the pointers, so the two must agree:
  // a flag bit set with no matching input would make a reader take the next record for a node.
  void node(const UnitNodeRecord& n) {
    mark(n.place);
    u8(n.type);
    u8(n.flags);
    for (FloatBits p : n.params) u32(p);
    if (n.first) node(*n.first);
    if (n.second) node(*n.second);
  }

  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<ByteMark>* marks_;
};

}  // namespace

// Number of 32-bit values stored for a node of this type; types outside the three groups store
// none and consist of their two header bytes and inputs.
std::size_t unit_param_count(std::uint8_t type) {
  const auto t = static_cast<UnitType>(type);
  if (is_oscillator(t)) return 6;
  if (is_lfo(t)) return 3;
  if (is_processor(t)) return 16;
  return 0;
}

// On failure `doc` is left partly filled and must not be used; `error` may be null.
bool decode_song_document(std::span<const std::uint8_t> bytes, SongDocument& doc, LoadError* error) {
  doc = SongDocument{};
  SongReader r(bytes);
  doc.synp_tag = read_tag(r, "tag \"SYNP\"");
  doc.bpm = r.read_i32("bpm");
  doc.speed = r.read_i32("speed");
  read_instruments(r, doc);
  for (ChannelRecord& ch : doc.channels) {
    ch.volume = read_bits(r, "channel volume");
    ch.pan = read_bits(r, "channel pan");
    ch.send_level = read_bits(r, "channel send level");
    ch.send_bus = r.read_i32("channel send bus");
  }
  read_buses(r, doc);
  read_patterns(r, doc);
  read_order(r, doc);
  // The sections above are called even after a failure, so this check is what rejects the
  // document.
  if (r.failed()) {
    if (error != nullptr) *error = LoadError{r.error_code(), r.error(), r.error_offset()};
    return false;
  }
  // Bytes after the order list are kept so that encoding gives back the whole input, not just the
  // part that was parsed.
  doc.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.offset()), bytes.end());
  return true;
}

std::vector<std::uint8_t> encode_song_document(const SongDocument& doc, std::vector<ByteMark>* marks) {
  ByteWriter w(marks);
  w.mark(doc.header_place);
  w.tag(doc.synp_tag);
  w.i32(doc.bpm);
  w.i32(doc.speed);
  w.mark(doc.instrument_count_place);
  w.tag(doc.inst_tag);
  // Written as stored, not as the list's size, because a list that ended early holds fewer records
  // than its count says.
  w.i32(doc.instrument_count);
  bool ended_early = false;
  for (const InstrumentRecord& inst : doc.instruments) {
    w.mark(inst.place);
    w.tag(inst.amp_tag);
    w.envelope(inst.amp);
    w.tag(inst.filt_tag);
    w.envelope(inst.filt);
    w.tag(inst.dag_tag);
    // The dag_tag just written already stands where the CHAN tag belongs in a decoded document, so
    // writing doc.chan_tag too would insert four bytes. Instruments after a rootless one are not
    // written.
    if (!inst.root) {
      ended_early = true;
      break;
    }
    w.node(*inst.root);
  }
  if (!ended_early) w.tag(doc.chan_tag);
  for (const ChannelRecord& ch : doc.channels) {
    w.mark(ch.place);
    w.u32(ch.volume);
    w.u32(ch.pan);
    w.u32(ch.send_level);
    w.i32(ch.send_bus);
  }
  w.mark(doc.send_bus_count_place);
  w.tag(doc.sfx_tag);
  w.i32(doc.send_bus_count);
  for (const BusRecord& bus : doc.buses) {
    for (const EffectRecord& e : bus.effects) {
      w.mark(e.place);
      w.tag(e.tag);
      w.u8(e.type);
      w.u32(e.level);
      w.u32(e.pan);
      for (FloatBits p : e.params) w.u32(p);
    }
    // The end marker gets the bus's place; without it, an error there would be reported at the
    // bus's last effect.
    w.mark(bus.place);
    w.tag(bus.end_tag);
    w.u8(kEndByte);
  }
  w.tag(doc.pat_tag);
  w.i32(static_cast<std::int32_t>(doc.patterns.size()));
  for (const PatternRecord& pattern : doc.patterns) {
    w.mark(pattern.place);
    w.i32(static_cast<std::int32_t>(pattern.channels.size()));
    for (const std::vector<EventRecord>& list : pattern.channels) {
      for (const EventRecord& e : list) {
        w.mark(e.place);
        w.u8(e.row);
        w.u8(e.command);
        if (e.command == 1) {
          w.u8(e.note);
          w.u8(e.instrument);
        } else if (e.command > 2) {
          w.u32(e.parameter);
        }
      }
      // Marks the end byte with the pattern's place, so an error there does not point at the
      // channel's last event.
      w.mark(pattern.place);
      w.u8(kEndByte);
    }
  }
  w.tag(doc.pord_tag);
  w.i32(static_cast<std::int32_t>(doc.order.size()));
  for (const OrderRecord& entry : doc.order) {
    w.mark(entry.place);
    w.u32(entry.pattern);
  }
  w.mark(doc.trailing_place);
  for (std::uint8_t b : doc.trailing) w.u8(b);
  return w.take();
}

}  // namespace pellowin
