/*
 * Works with two kinds of tempo map: the project's, in project samples, and a source's own,
 * counted from the source's origin, which converts between the two. The const readers derive a
 * file tempo without storing it, while the functions that hand out a pointer store it in the
 * document first, so that edits made through the pointer persist.
 */
#include "common/tempo_common.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest_commands::cmd_tempo {

namespace num = zandrel_vocrest_math::numeric;

// Tries the stored file tempo, then the detected beats, then a constant 120 BPM, so an existing
// source always gets a map. The document is not changed.
std::optional<FileTempo> file_tempo_of(const Document& document, std::uint32_t source) {
    const auto* found = document.source(source);
    if (found == nullptr) return std::nullopt;
    if (found->file_tempo) return *found->file_tempo;
    const auto* beats = found->analysis ? found->analysis->beats.as_ref() : nullptr;
    // A single beat gives no interval to take a tempo from.
    if (beats != nullptr && beats->beats.size() >= 2)
        return FileTempo::create(TempoMap::from_beats(beats->beats, document.sample_rate, 0.0));
    return FileTempo::create(TempoMap::constant(document.sample_rate, 120.0));
}

// The pointer leads into the source inside the document, so it must not be used after that source
// is removed or moved.
CmdResult<FileTempo*> file_tempo_mut(Document& document, std::uint32_t source) {
    auto built = file_tempo_of(document, source);
    if (!built) return invalid_args("no source " + std::to_string(source));
    auto* found = document.source_mut(source);
    if (!found->file_tempo) found->file_tempo = std::move(*built);
    return &*found->file_tempo;
}

CmdResult<TargetMap> target_map(Document& document, std::optional<std::uint32_t> source) {
    if (!source) return TargetMap{&document.tempo, 0.0};
    const double origin = static_cast<double>(document.source_origin(*source));
    auto file = file_tempo_mut(document, *source);
    if (!file) return cmd_fail(std::move(file).error());
    return TargetMap{&(*file)->map, origin};
}

// The source of the first selected note wins; when that note is not found, the choice falls to the
// document's first source.
std::optional<std::uint32_t> assign_source_of(const Document& document) {
    if (!document.selection.empty())
        if (const auto found = document.find_note(document.selection.front())) return found->source;
    if (document.sources.empty()) return std::nullopt;
    return document.sources.front().id;
}

// Shifting by the origin puts the file map on the project timeline: its sample 0 lands where the
// source begins. Without any source, file mode falls back to the project map.
TempoMap grid_tempo(const Document& document, bool file_mode) {
    if (file_mode)
        if (const auto source = assign_source_of(document))
            if (auto file = file_tempo_of(document, *source))
                return file->map.shifted(static_cast<double>(document.source_origin(*source)));
    return document.tempo;
}

std::vector<std::pair<std::int64_t, bool>> click_positions(const Document& document) {
    const TempoMap map = grid_tempo(document, document.assignment_mode);
    std::uint32_t per_bar = document.time_signatures.changes.front().numerator;
    // A numerator of zero would make the modulo below divide by zero.
    if (per_bar == 0) per_bar = 1;
    // The clicks run on for 600 seconds after the end of the document.
    const double end = static_cast<double>(document.length()) + 600.0 * static_cast<double>(document.sample_rate);
    const double beats = std::ceil(map.sample_to_beat(end));
    std::vector<std::pair<std::int64_t, bool>> clicks;
    if (std::isnan(beats) || beats < 1.0) return clicks;
    // A map that puts millions of beats in the project (reachable through the edit commands)
    // gives its first `max_clicks` beats, not a list that cannot be held.
    const std::int64_t count = beats >= static_cast<double>(max_clicks) ? max_clicks : static_cast<std::int64_t>(beats);
    clicks.reserve(static_cast<std::size_t>(count));
    // Beat 0 and each further multiple of the numerator carry the bar flag; with 4 these are beats
    // 0, 4 and 8. Only the first signature is used.
    for (std::int64_t k = 0; k < count; ++k)
        clicks.emplace_back(num::saturating_cast<std::int64_t>(map.beat_to_sample(static_cast<double>(k))),
                            k % per_bar == 0);
    return clicks;
}

double average_bpm(const TempoMap& map) {
    if (map.points.size() < 2) return map.bpm;
    const TempoPoint& first = map.points.front();
    const TempoPoint& last = map.points.back();
    // Guards the division below: 8 beats over 176400 samples at 44100 Hz give 120 BPM, but a zero,
    // negative or NaN span falls back to the map's own figure.
    if (!(last.sample > first.sample)) return map.bpm;
    return static_cast<double>(map.sample_rate) * (last.beat - first.beat) * 60.0 / (last.sample - first.sample);
}

// An analysis whose beat list is empty gives an empty vector, not none, so callers must check for
// both.
std::optional<std::vector<std::int64_t>> single_beats(const Session& session, std::uint32_t source) {
    const auto* found = session.document.source(source);
    if (found == nullptr || !found->analysis) return std::nullopt;
    const auto* beats = found->analysis->beats.as_ref();
    if (beats == nullptr) return std::nullopt;
    const std::int64_t origin = session.document.source_origin(source);
    std::vector<std::int64_t> moved;
    moved.reserve(beats->beats.size());
    for (std::int64_t b : beats->beats) moved.push_back(num::saturating_cast<std::int64_t>(static_cast<double>(b) + static_cast<double>(origin)));
    return moved;
}

bool valid_signature(std::uint32_t numerator, std::uint32_t denominator) {
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4.
    const bool power_of_two = denominator != 0 && (denominator & (denominator - 1)) == 0;
    return numerator >= 1 && numerator <= 64 && power_of_two && denominator <= 64;
}

CmdResult<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    // Refused before any read unless it is a regular file: a FIFO would block, a device never end.
    auto opened = zandrel_vocrest_math::user_file::open_regular(path);
    if (!opened) return failed(opened.error().text());
    // The stream takes over the descriptor only if fdopen succeeds; the release after the check
    // then leaves fclose as the one place that closes it.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(opened->fd(), "rb"), &std::fclose);
    if (!file) return failed(path + ": " + std::strerror(errno));
    (void)opened->release();
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read means either the end or an error, which ferror tells apart after the loop.
        if (got < block.size()) break;
    }
    if (std::ferror(file.get())) return failed(path + ": " + std::strerror(errno));
    return bytes;
}

Value number_or_null(double value) { return std::isfinite(value) ? Value(value) : Value(nullptr); }

}  // namespace zandrel_vocrest_commands::cmd_tempo
