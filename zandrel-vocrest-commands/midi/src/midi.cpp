/*
 * Writes Standard MIDI Files and reads the tempo map back out of one. Writing starts in write_smf,
 * which puts the header first, then the chunk from tempo_track, then one chunk per note track;
 * beats become absolute ticks through tick_of, and then deltas from the last written tick. Each
 * writer hands its bytes to track_chunk, which adds the length and the end marker. Reading walks
 * chunks and events, keeps tempo changes and the first usable time signature, and steps over other
 * events by their size. No state outlives a call.
 */
#include "zandrel_vocrest_commands/midi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::midi {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fail;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The largest value a four-byte variable-length quantity holds.
constexpr std::uint32_t max_delta = 0x0FFFFFFF;

void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last. 960 is 7 * 128 + 64, so it becomes 0x87 0x40. The cap at max_delta
// keeps the count within the four slots of `groups`, and the do-while makes 0 still give one byte.
void put_delta(Bytes& out, std::uint64_t value) {
    const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, max_delta));
    std::uint8_t groups[4];
    int count = 0;
    std::uint32_t rest = v;
    do {
        groups[count++] = static_cast<std::uint8_t>(rest & 0x7F);
        rest >>= 7;
    } while (rest != 0);
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
}

std::uint32_t tick_of(double beat) {
    const double ticks = numeric::round_half_away(beat * static_cast<double>(ticks_per_beat));
    // Written as a negated test so that NaN, for which each comparison is false, gives tick 0 just
    // as negative beats do.
    if (!(ticks > 0.0)) return 0;
    return numeric::saturating_cast<std::uint32_t>(ticks);
}

struct Event {
    std::uint32_t tick;
    int kind;   // 0 note off, 1 note on
    std::uint8_t status;
    std::uint8_t key;
    std::uint8_t velocity;
};

// Big-endian read without a bounds check: the caller must know that four bytes are there from `at`
// on.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           std::uint32_t{bytes[at + 3]};
}

}  // namespace

Bytes track_chunk(std::span<const std::uint8_t> content) {
    Bytes out = {'M', 'T', 'r', 'k'};
    // The length counts the four bytes of the end-of-track event appended below as well as the
    // content, so callers must pass content without that event.
    put32(out, static_cast<std::uint32_t>(content.size() + 4));
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
    return out;
}

Bytes tempo_track(std::span<const TempoChange> tempo, std::uint32_t numerator, std::uint32_t denominator) {
    Bytes content;
    // The file stores the denominator as a power of two: 8 has bit width 4 and gives 3. One that
    // is no power of two is rounded down, so 6 gives 2, which reads as 4; 0 is written as 1.
    const int log2_denominator = denominator == 0 ? 0 : static_cast<int>(std::bit_width(denominator)) - 1;
    content.insert(content.end(), {0x00, 0xFF, 0x58, 0x04, static_cast<std::uint8_t>(numerator & 0xFF),
                                   static_cast<std::uint8_t>(std::clamp(log2_denominator, 0, 255)), 0x18, 0x08});
    std::uint64_t last = 0;
    for (const TempoChange& change : tempo) {
        const std::uint32_t tick = tick_of(change.beat);
        // A delta cannot be negative, so a change that lies before the previous one is written at
        // the same tick as that one. Beats 0, 1, 0.5, 2 are ticks 0, 960, 480, 1920 and give
        // deltas 0, 960, 0, 960. `last` follows the ticks written, not the ticks asked for.
        const std::uint64_t delta = tick < last ? 0 : std::min<std::uint64_t>(tick - last, max_delta);
        last += delta;
        put_delta(content, delta);
        // A set-tempo event of 0 microseconds is one readers refuse: every tempo is held to 1 to
        // 2^24 - 1. A BPM of 0 or less, or no number, is the slowest tempo; one too fast to time
        // (infinite included) the fastest.
        std::uint32_t micros = 0xFFFFFF;
        // NaN fails this test and keeps the slowest tempo. 120 BPM gives 60000000 / 120 = 500000,
        // written as 07 A1 20. The clamp comes before the cast because a tiny BPM gives a value no
        // 32-bit integer holds.
        if (change.bpm > 0.0) {
            const double value = numeric::round_half_away(60000000.0 / change.bpm);
            micros = static_cast<std::uint32_t>(std::clamp(value, 1.0, 16777215.0));
        }
        content.insert(content.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16),
                                       static_cast<std::uint8_t>(micros >> 8), static_cast<std::uint8_t>(micros)});
    }
    return track_chunk(content);
}

Bytes write_smf(std::span<const TempoChange> tempo, std::uint32_t numerator, std::uint32_t denominator,
                std::span<const NoteTrack> tracks) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // The tempo track counts as a track, hence the + 1; the header field has 16 bits.
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(tracks.size() + 1, 0xFFFF));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.push_back(static_cast<std::uint8_t>(count));
    // The time division, 0x03C0 = 960 ticks per beat. It has to agree with ticks_per_beat, by
    // which tick_of scales, or the whole file plays at the wrong speed.
    out.push_back(0x03);
    out.push_back(0xC0);
    const Bytes tempo_chunk = tempo_track(tempo, numerator, denominator);
    out.insert(out.end(), tempo_chunk.begin(), tempo_chunk.end());
    for (const NoteTrack& track : tracks) {
        std::vector<Event> events;
        events.reserve(track.notes.size() * 2);
        for (const MidiNote& note : track.notes) {
            const std::uint8_t channel = note.channel & 0x0F;
            const std::uint32_t on = tick_of(note.start_beat);
            std::uint32_t off = tick_of(note.end_beat);
            // A note whose end rounds to its start or lies before it still gets one tick, since
            // its note-off would otherwise sort ahead of its note-on. At the largest tick the + 1
            // would wrap to 0.
            if (off <= on) off = on == 0xFFFFFFFF ? on : on + 1;
            // A note-on with velocity 0 means note off in MIDI, so the quietest note is written
            // with velocity 1.
            events.push_back(Event{on, 1, static_cast<std::uint8_t>(0x90 | channel), note.key,
                                   note.velocity == 0 ? std::uint8_t{1} : note.velocity});
            events.push_back(Event{off, 0, static_cast<std::uint8_t>(0x80 | channel), note.key, 0});
        }
        // At equal ticks note-offs go first, so a key struck again on the tick where it ends is
        // released before it sounds anew. The remaining fields break ties, which makes the bytes
        // independent of the order of the notes.
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return std::tie(a.tick, a.kind, a.status, a.key, a.velocity) <
                   std::tie(b.tick, b.kind, b.status, b.key, b.velocity);
        });
        Bytes content = {0x00, 0xFF, 0x03};
        // 127 is the largest length that fits one variable-length byte, which is why the length
        // can be pushed directly below.
        const std::size_t name_length = std::min<std::size_t>(track.name.size(), 127);
        content.push_back(static_cast<std::uint8_t>(name_length));
        content.insert(content.end(), track.name.begin(), track.name.begin() + static_cast<std::ptrdiff_t>(name_length));
        std::uint64_t last = 0;
        for (const Event& event : events) {
            // An event more than 2^28 ticks after the one before moves closer instead of
            // taking a fifth delta byte; every later event keeps its distance to it.
            const std::uint64_t delta = std::min<std::uint64_t>(event.tick - last, max_delta);
            last += delta;
            put_delta(content, delta);
            content.insert(content.end(), {event.status, event.key, event.velocity});
        }
        const Bytes chunk = track_chunk(content);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

zandrel_vocrest_math::Result<MidiTempoMap> read_tempo_map(std::span<const std::uint8_t> bytes) {
    // The size test comes first: it covers the reads of the identifier, the header length and the
    // division at bytes 12 and 13.
    if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return fail("not a MIDI file");
    const std::uint32_t division = (std::uint32_t{bytes[12]} << 8) | bytes[13];
    // The top bit marks SMPTE time, which counts frames and not beats. Refusing 0 here also
    // protects the division of ticks by `division` further down.
    if ((division & 0x8000) != 0 || division == 0) return fail("SMPTE time division is not supported");

    MidiTempoMap map;
    // The first chunk is found by the header's stated length, so a header longer than six bytes is
    // stepped over.
    std::size_t chunk = 8 + static_cast<std::size_t>(read32(bytes, 4));
    while (chunk < bytes.size() && bytes.size() - chunk >= 8) {
        const bool is_track = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(chunk),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(chunk + 4), "MTrk");
        const std::size_t length = read32(bytes, chunk + 4);
        const std::size_t start = chunk + 8;
        // A length that runs past the file is cut to the bytes present. Comparing with what is
        // left, not adding first, avoids overflow. `end` is at least eight past the old position,
        // so the loop moves on each time.
        const std::size_t end = length > bytes.size() - start ? bytes.size() : start + length;
        chunk = end;
        if (!is_track) continue;
        const std::span<const std::uint8_t> content = bytes.subspan(start, end - start);
        std::size_t at = 0;
        // Advances the shared `at` and takes at most four bytes: 0x83 0x60 gives 3 * 128 + 96 =
        // 480. A fourth byte that still has its top bit set is an error.
        auto read_vlq = [&]() -> zandrel_vocrest_math::Result<std::uint32_t> {
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                if (at >= content.size()) return fail("truncated");
                const std::uint8_t b = content[at++];
                value = (value << 7) | (b & 0x7F);
                if ((b & 0x80) == 0) return value;
            }
            return fail("bad variable length value");
        };
        std::uint8_t status = 0;
        std::uint64_t tick = 0;
        while (at < content.size()) {
            auto delta = read_vlq();
            if (!delta) return fail(delta.error());
            if (at >= content.size()) return fail("truncated");
            // A byte below 0x80 is already data: the event reuses the previous status (running
            // status), so the byte must not be consumed here.
            if (content[at] >= 0x80) status = content[at++];
            tick += *delta;
            if (status == 0xF0 || status == 0xF7) {
                auto skip = read_vlq();
                if (!skip) return fail(skip.error());
                at += *skip;
            } else if (status == 0xFF) {
                if (at >= content.size()) return fail("truncated");
                const std::uint8_t type = content[at++];
                auto size = read_vlq();
                if (!size) return fail(size.error());
                // Checked before `data` is read. `at` is no greater than the content size here, so
                // the subtraction cannot wrap.
                if (*size > content.size() - at) return fail("truncated");
                const std::uint8_t* data = content.data() + at;
                // Three bytes hold microseconds per beat: 0F 42 40 is 1000000, or 60 BPM. For a
                // signature the second byte is the exponent of the denominator, so 3 gives 8; the
                // mask keeps the shift below 32, beyond which it is undefined.
                if (type == 0x51 && *size == 3) {
                    const std::uint32_t micros = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
                    // A tempo of 0 reads as an infinite BPM; the importer drops what cannot time a beat.
                    const double bpm = micros == 0 ? std::numeric_limits<double>::infinity()
                                                   : 60000000.0 / static_cast<double>(micros);
                    map.changes.push_back(TempoChange{static_cast<double>(tick) / static_cast<double>(division), bpm});
                } else if (type == 0x58 && *size >= 2 && !map.time_signature) {
                    // Taken as written (0/4 included): the importer decides what it can use.
                    map.time_signature = MidiTimeSignature{data[0], std::uint32_t{1} << (data[1] & 0x1F)};
                }
                at += *size;
            } else {
                // Program change and channel pressure carry one data byte, the other channel
                // messages two. A wrong size here would shift the reading of the rest of the
                // track.
                at += (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
            }
        }
    }
    // Changes from several tracks are appended one track after another, so they need merging by
    // beat; the stable sort keeps reading order for those on the same beat.
    std::stable_sort(map.changes.begin(), map.changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.beat < b.beat; });
    return map;
}

}  // namespace zandrel_vocrest_commands::midi
