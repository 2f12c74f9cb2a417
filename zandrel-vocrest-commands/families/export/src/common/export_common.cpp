#include "common/export_common.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_commands/source_files.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::SampleFormat;
using zandrel_vocrest_model::SampleSpan;

CmdResult<SampleFormat> parse_format(const std::optional<Value>& value, std::string_view default_text) {
    std::string text;
    if (!value || value->is_null()) text = default_text;
    else if (value->is_string()) text = value->as_string();
    else text = zandrel_vocrest_json::write(*value);
    const auto format = zandrel_vocrest_model::parse_sample_format(text);
    if (!format) return invalid_args("bad sample format " + text);
    return *format;
}

namespace {

bool is_valid_rate(std::uint32_t rate) { return rate > 0 && rate <= max_sample_rate; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CmdResult<void> check_rate(std::uint32_t rate) {
    if (!is_valid_rate(rate)) return invalid_args("bad sample rate " + std::to_string(rate));
    return {};
}

CmdResult<AudioBuffer> convert_rate(AudioBuffer buffer, std::uint32_t rate) {
    if (auto checked = check_rate(rate); !checked) return cmd_fail(checked.error());
    if (buffer.sample_rate == rate) return buffer;
    if (auto checked = check_rate(buffer.sample_rate); !checked) return cmd_fail(checked.error());
    namespace resample = zandrel_vocrest_math::resample;
    auto resampler = resample::Resampler::create(buffer.sample_rate, rate, resample::ResamplerConfig{32, 512, 8.6, 0.95});
    if (!resampler) return failed(std::move(resampler).error());
    if (auto fits = resampler->check_output_size(buffer.frames(), buffer.channels.size()); !fits)
        return failed(std::move(fits).error());
    AudioBuffer converted;
    converted.sample_rate = rate;
    converted.channels.reserve(buffer.channels.size());
    for (const auto& channel : buffer.channels) converted.channels.push_back(resampler->process(channel));
    return converted;
}

// A range given in project samples must lie inside the document: from 0 to its length.
CmdResult<void> check_audio_present(const Session& session, bool every_track) {
    const Document& document = session.document;
    const bool any_solo = std::any_of(document.tracks.begin(), document.tracks.end(),
                                      [](const auto& track) { return track.solo; });
    std::vector<std::uint32_t> missing;
    for (const auto& track : document.tracks) {
        if (track.muted || (!every_track && any_solo && !track.solo)) continue;
        for (const auto& clip : track.clips)
            if (document.source(clip.source) != nullptr && !session.audio_of(clip.source) &&
                std::find(missing.begin(), missing.end(), clip.source) == missing.end())
                missing.push_back(clip.source);
    }
    if (missing.empty()) return {};
    // Each one named with why: not found where it was looked for, or a file there whose content
    // is another recording.
    const fs::path folder = session.project_path ? fs::path(*session.project_path).parent_path() : fs::path();
    std::string files;
    for (const auto& source : document.sources)
        if (std::find(missing.begin(), missing.end(), source.id) != missing.end())
            files += (files.empty() ? "" : "; ") + util::missing_audio_text(source, folder);
    return failed("source audio missing: " + files);
}

CmdResult<void> check_extent(const Document& document) {
    constexpr std::int64_t bound = zandrel_vocrest_render::max_render_frames;
    auto beyond = [](std::int64_t value) { return value < -bound || value > bound; };
    const std::string longest = " beyond the longest render of " + std::to_string(bound) + " samples: ";
    for (const auto& source : document.sources)
        if (beyond(source.length))
            return failed("source " + std::to_string(source.id) + " length" + longest + std::to_string(source.length));
    for (const auto& track : document.tracks)
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            const auto& clip = track.clips[i];
            const std::pair<const char*, std::int64_t> values[] = {
                {"position", clip.position}, {"offset", clip.offset}, {"length", clip.length},
                {"end", zandrel_vocrest_model::add_positions(clip.position, clip.length)}};
            for (const auto& [what, value] : values)
                if (beyond(value))
                    return failed("clip " + std::to_string(i + 1) + " of track " + std::to_string(track.id) + " " +
                                  what + longest + std::to_string(value));
        }
    return {};
}

CmdResult<void> check_span(const Document& document, SampleSpan span) {
    const std::int64_t length = document.length();
    if (span.start < 0 || span.end > length)
        return invalid_args("span beyond the document length " + std::to_string(length) + ": " +
                            std::to_string(span.start) + " to " + std::to_string(span.end));
    return {};
}

std::vector<midi::TempoChange> tempo_changes(const Document& document) {
    const auto& map = document.tempo;
    if (map.points.size() < 2) return {midi::TempoChange{0.0, map.bpm}};
    std::vector<midi::TempoChange> changes;
    for (std::size_t i = 0; i + 1 < map.points.size(); ++i) {
        const auto& point = map.points[i];
        const midi::TempoChange change{numeric::nan_max(point.beat, 0.0), map.bpm_at(point.sample)};
        // A change too small to hear is dropped; the first change always stays.
        if (!changes.empty() && std::fabs(change.bpm - changes.back().bpm) < 0.01) continue;
        changes.push_back(change);
    }
    return changes;
}

// The first time signature; 4/4 for a hand-made document without any.
midi::MidiTimeSignature first_signature(const Document& document) {
    if (document.time_signatures.changes.empty()) return {};
    const auto& first = document.time_signatures.changes.front();
    return {first.numerator, first.denominator};
}

bool sounds(const zandrel_vocrest_model::Note& note) { return util::plays_as_note(note) && !note.edits.muted; }

CmdResult<void> check_out(const Session& session, const std::string& path, util::FileKind kind) {
    return util::check_output(session.document, session.project_path, path, kind);
}

CmdResult<void> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto written = zandrel_vocrest_model::atomic_write::write_file(path, bytes);
    if (!written) return failed(std::move(written).error());
    return {};
}

CmdResult<void> write_text(const std::string& path, std::string_view text) { return write_bytes(path, bytes_of(text)); }

}  // namespace zandrel_vocrest_commands::cmd_export
