/*
 * Gives the export commands their common steps: reading the format, refusing bad rates, ranges and
 * missing audio before work starts, changing the sample rate, and writing the result. The rate
 * changes either in one go through `convert_rate` or window by window through `RateStream`, and
 * both take the same resampler settings so their samples agree. A stream is created with the full
 * input length, then receives the windows in order; its state carries the input tail that later
 * outputs still need.
 */
#include "common/export_common.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

// An absent or null value takes the default. A string is used as it stands, and other JSON is
// written out as text first, so the number 24 and the string "24" are read alike.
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

// Zero must be refused before the rates are used as divisors; the maximum itself is allowed.
bool is_valid_rate(std::uint32_t rate) { return rate > 0 && rate <= max_sample_rate; }

// The span points into `text` without copying, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

CmdResult<void> check_rate(std::uint32_t rate) {
    if (!is_valid_rate(rate)) return invalid_args("bad sample rate " + std::to_string(rate));
    return {};
}

namespace {

// The converter every export takes to a new rate.
CmdResult<zandrel_vocrest_math::resample::Resampler> export_resampler(std::uint32_t from, std::uint32_t to) {
    namespace resample = zandrel_vocrest_math::resample;
    // Both conversion paths must keep using this one configuration; different values in either
    // would make a streamed file differ from a whole one.
    auto resampler = resample::Resampler::create(from, to, resample::ResamplerConfig{32, 512, 8.6, 0.95});
    if (!resampler) return failed(std::move(resampler).error());
    return std::move(*resampler);
}

}  // namespace

// A buffer already at the target rate comes back untouched, before its own rate is checked.
// Otherwise both rates and the output size are checked before memory for the result is taken.
CmdResult<AudioBuffer> convert_rate(AudioBuffer buffer, std::uint32_t rate) {
    if (auto checked = check_rate(rate); !checked) return cmd_fail(checked.error());
    if (buffer.sample_rate == rate) return buffer;
    if (auto checked = check_rate(buffer.sample_rate); !checked) return cmd_fail(checked.error());
    auto resampler = export_resampler(buffer.sample_rate, rate);
    if (!resampler) return cmd_fail(resampler.error());
    if (auto fits = resampler->check_output_size(buffer.frames(), buffer.channels.size()); !fits)
        return failed(std::move(fits).error());
    AudioBuffer converted;
    converted.sample_rate = rate;
    converted.channels.reserve(buffer.channels.size());
    for (const auto& channel : buffer.channels) converted.channels.push_back(resampler->process(channel));
    return converted;
}

// What a stream remembers between pushes. After each push, `held[c]` covers input frames from
// `held_from` up to `received` for every channel, and outputs before `passed` have gone to the
// sink.
struct RateStream::State {
    explicit State(zandrel_vocrest_math::resample::Resampler r) : resampler(std::move(r)) {}
    zandrel_vocrest_math::resample::Resampler resampler;
    std::uint64_t input_frames = 0;
    std::uint64_t output_frames = 0;
    // The rates over their greatest common divisor: output j reads the input about
    // j * step_in / step_out, so input from m * step_in on gives outputs m * step_out on
    // with the very kernel rows of the whole conversion.
    std::uint64_t step_in = 1;
    // For 44100 to 48000 the common divisor is 300, giving steps of 147 and 160: input cut at
    // frame 147 * m lines up exactly with output 160 * m.
    std::uint64_t step_out = 1;
    std::uint64_t held_from = 0;   // input frame of held[c][0], a multiple of step_in
    std::uint64_t received = 0;    // input frames pushed so far
    std::uint64_t passed = 0;      // output frames handed on so far
    std::vector<std::vector<float>> held;
    // Reused for each block handed on, so a sink must finish with the samples, or copy them,
    // before it returns.
    zandrel_vocrest_model::AudioBuffer block;
};

// The constructor, moves and destructor are defined after `State`, because destroying a
// `unique_ptr` needs the complete type.
RateStream::RateStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
RateStream::RateStream(RateStream&&) noexcept = default;
RateStream& RateStream::operator=(RateStream&&) noexcept = default;
RateStream::~RateStream() = default;

// `input_frames` must be the total that all pushes will bring: it fixes the output length and
// tells `push` when the input has ended and the last outputs can be made.
CmdResult<RateStream> RateStream::create(std::uint32_t input_rate, std::uint32_t rate, std::size_t channels,
                                         std::uint64_t input_frames) {
    if (auto checked = check_rate(rate); !checked) return cmd_fail(checked.error());
    if (auto checked = check_rate(input_rate); !checked) return cmd_fail(checked.error());
    auto resampler = export_resampler(input_rate, rate);
    if (!resampler) return cmd_fail(resampler.error());
    const auto frames = static_cast<std::size_t>(input_frames);
    if (auto fits = resampler->check_output_size(frames, channels); !fits) return failed(std::move(fits).error());
    auto state = std::make_unique<State>(std::move(*resampler));
    const std::uint64_t common = std::gcd(input_rate, rate);
    state->step_in = input_rate / common;
    state->step_out = rate / common;
    state->input_frames = input_frames;
    state->output_frames = state->resampler.output_length(frames);
    state->held.resize(channels);
    state->block.sample_rate = rate;
    state->block.channels.resize(channels);
    return RateStream(std::move(state));
}

std::uint64_t RateStream::output_frames() const { return state_->output_frames; }

// Windows must arrive in order and without gaps, since each is taken to start at `received`.
// Outputs whose input is complete are made at once, first from the held tail joined to the window,
// then from the window alone; the rest wait for the next push.
void RateStream::push(const AudioBuffer& window, const Sink& sink) {
    State& s = *state_;
    const std::uint64_t before = s.received;   // input frame of window's first frame
    const std::uint64_t frames = window.frames();
    s.received += frames;
    // The kernel's half width plus two spare frames, used on both sides so that rounding a
    // position down never leaves a needed frame out.
    const std::uint64_t reach = s.resampler.kernel().half_width + 2;
    // The outputs whose kernels lie inside input [0, upto); all of them at the input's end.
    const auto decided = [&](std::uint64_t upto) {
        if (upto >= s.input_frames) return s.output_frames;
        // With steps 147 and 160, a reach of 40 and 1000 frames received, (1000 - 40) * 160 / 147
        // gives 1044 finished outputs. The 128-bit product keeps long renders from overflowing.
        const std::uint64_t end =
            upto > reach ? static_cast<std::uint64_t>(static_cast<unsigned __int128>(upto - reach) * s.step_out / s.step_in)
                         : 0;
        return std::min(end, s.output_frames);
    };
    // The multiple of step_in at or before the first input that output `j`'s kernel reads.
    const auto start_of = [&](std::uint64_t j) {
        // Output 1044 in that example sits at input 959; less the reach that is 919, rounded down
        // to 6 * 147 = 882. Only such a multiple keeps the kernel phases of the whole conversion.
        const auto read = static_cast<std::uint64_t>(static_cast<unsigned __int128>(j) * s.step_in / s.step_out);
        return read > reach ? (read - reach) / s.step_in * s.step_in : 0;
    };
    const auto channel_of = [&](std::size_t c) -> std::span<const float> {
        // A channel the window lacks yields an empty span, which the code below treats as silence.
        if (c < window.channels.size()) return window.channels[c];
        return {};
    };
    // Converts outputs [passed, end) from `input` (per channel), whose first frame is input
    // frame `from`, a multiple of step_in, handing them on a block at a time.
    constexpr std::uint64_t block = std::uint64_t{1} << 16;
    const auto convert = [&](const auto& input, std::uint64_t from, std::uint64_t end) {
        // The output number that matches the input's first frame: 882 gives 6 * 160 = 960, so
        // output 1044 is asked for as number 84 of this piece.
        const std::uint64_t offset = from / s.step_in * s.step_out;
        while (s.passed < end) {
            // At most 65536 frames go out at a time, which bounds the block's memory however long
            // the window is.
            const std::uint64_t last = std::min(end, s.passed + block);
            for (std::size_t c = 0; c < s.held.size(); ++c) {
                auto& out = s.block.channels[c];
                out.resize(static_cast<std::size_t>(last - s.passed));
                s.resampler.process_range(input(c), static_cast<std::size_t>(s.passed - offset),
                                          static_cast<std::size_t>(last - offset), out);
            }
            s.passed = last;
            sink(s.block);
        }
    };
    const std::uint64_t end = decided(s.received);
    std::vector<std::vector<float>> bridge(s.held.size());
    while (s.passed < end) {
        const std::uint64_t from = start_of(s.passed);
        if (from >= before) {
            // Everything still needed lies in the window: read it in place.
            convert([&](std::size_t c) {
                const auto x = channel_of(c);
                // An absent channel stays empty, since taking a subspan past its end would be
                // undefined.
                return x.empty() ? x : x.subspan(static_cast<std::size_t>(from - before));
            }, from, end);
            break;
        }
        // The held input with the window's first frames after it, up to where a kernel may
        // start inside the window; what follows is read in place.
        const std::uint64_t upto = std::min(s.received, before + 2 * reach + s.step_in + block);
        for (std::size_t c = 0; c < s.held.size(); ++c) {
            auto& b = bridge[c];
            // `from` cannot lie before `held_from`, because the last push kept everything from the
            // start of the next output's kernel.
            b.assign(s.held[c].begin() + static_cast<std::ptrdiff_t>(from - s.held_from), s.held[c].end());
            const auto x = channel_of(c);
            const auto take = static_cast<std::size_t>(upto - before);
            // Zeros stand in for the absent channel so that all bridges keep the same length.
            if (x.empty()) b.resize(b.size() + take, 0.0f);
            else b.insert(b.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(take));
        }
        const std::uint64_t bridged = std::min(end, decided(upto));
        // Leaves the loop when the bridge completes no new output, as another turn would build the
        // same bridge again.
        if (bridged <= s.passed) break;
        convert([&](std::size_t c) { return std::span<const float>(bridge[c]); }, from, bridged);
    }
    // Keeps the input that the next outputs' kernels reach back into.
    const std::uint64_t keep = std::min(std::max(start_of(s.passed), s.held_from), s.received);
    for (std::size_t c = 0; c < s.held.size(); ++c) {
        std::vector<float> kept;
        kept.reserve(static_cast<std::size_t>(s.received - keep));
        if (keep < before)
            kept.assign(s.held[c].begin() + static_cast<std::ptrdiff_t>(keep - s.held_from), s.held[c].end());
        const auto x = channel_of(c);
        // The first window frame to keep: zero when part of the old tail is still needed, later
        // when the tail starts inside the window.
        const std::uint64_t at = std::max(keep, before) - before;
        if (x.empty()) kept.resize(kept.size() + static_cast<std::size_t>(frames - at), 0.0f);
        else kept.insert(kept.end(), x.begin() + static_cast<std::ptrdiff_t>(at), x.end());
        // The new tail is built apart and moved in last, because it may copy from the old one.
        s.held[c] = std::move(kept);
    }
    s.held_from = keep;
}

// A range given in project samples must lie inside the document: from 0 to its length.
CmdResult<void> check_audio_present(const Session& session, bool every_track) {
    const Document& document = session.document;
    // Solo limits the check only for a mix. With `every_track` each track is exported in turn, so
    // an unsoloed one needs its audio too; muted tracks are skipped either way.
    const bool any_solo = std::any_of(document.tracks.begin(), document.tracks.end(),
                                      [](const auto& track) { return track.solo; });
    // Each missing source is listed once, however many clips use it; a clip whose source id the
    // document does not know is passed over.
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
    // Going through the document's sources, not the list of ids, gives the message the document's
    // order.
    for (const auto& source : document.sources)
        if (std::find(missing.begin(), missing.end(), source.id) != missing.end())
            files += (files.empty() ? "" : "; ") + util::missing_audio_text(source, folder);
    return failed("source audio missing: " + files);
}

CmdResult<void> check_extent(const Document& document) {
    constexpr std::int64_t bound = zandrel_vocrest_render::max_render_frames;
    // The limit holds on both sides of zero because positions and offsets may be negative; a value
    // exactly at the bound passes.
    auto beyond = [](std::int64_t value) { return value < -bound || value > bound; };
    const std::string longest = " beyond the longest render of " + std::to_string(bound) + " samples: ";
    for (const auto& source : document.sources)
        if (beyond(source.length))
            return failed("source " + std::to_string(source.id) + " length" + longest + std::to_string(source.length));
    for (const auto& track : document.tracks)
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            const auto& clip = track.clips[i];
            // The end is tested as well as its parts: a clip at the bound with length 1 has a
            // valid position and length but ends beyond the limit.
            const std::pair<const char*, std::int64_t> values[] = {
                {"position", clip.position}, {"offset", clip.offset}, {"length", clip.length},
                {"end", zandrel_vocrest_model::add_positions(clip.position, clip.length)}};
            // Clips are counted from 1 in the message, and the first value out of bounds ends the
            // check.
            for (const auto& [what, value] : values)
                if (beyond(value))
                    return failed("clip " + std::to_string(i + 1) + " of track " + std::to_string(track.id) + " " +
                                  what + longest + std::to_string(value));
        }
    return {};
}

CmdResult<void> check_span(const Document& document, SampleSpan span) {
    const std::int64_t length = document.length();
    // The end may equal the length: in a document of 48000 samples, 0 to 48000 passes and 0 to
    // 48001 is refused.
    if (span.start < 0 || span.end > length)
        return invalid_args("span beyond the document length " + std::to_string(length) + ": " +
                            std::to_string(span.start) + " to " + std::to_string(span.end));
    return {};
}

std::vector<midi::TempoChange> tempo_changes(const Document& document) {
    const auto& map = document.tempo;
    // Fewer than two points describe no change, so the map's single tempo is given from beat 0.
    if (map.points.size() < 2) return {midi::TempoChange{0.0, map.bpm}};
    std::vector<midi::TempoChange> changes;
    // The last point gives no change of its own, so three points yield at most two changes.
    for (std::size_t i = 0; i + 1 < map.points.size(); ++i) {
        const auto& point = map.points[i];
        // The tempo is read from the map at the point's sample, and a negative beat is raised to
        // 0.
        const midi::TempoChange change{numeric::nan_max(point.beat, 0.0), map.bpm_at(point.sample)};
        // A change too small to hear is dropped; the first change always stays.
        if (!changes.empty() && std::fabs(change.bpm - changes.back().bpm) < 0.01) continue;
        // The comparison is with the last change kept, so small steps add up: after 120.000, a
        // 120.006 is dropped, but 120.012 is kept.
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

CmdResult<void> check_out(const std::string& path, util::FileKind kind) {
    // The extension is tested first, so a path that fails both checks is refused for its
    // extension.
    if (auto checked = util::check_extension(path, kind); !checked) return checked;
    return util::check_writable(path);
}

CmdResult<void> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto written = zandrel_vocrest_model::atomic_write::write_file(path, bytes);
    if (!written) return failed(std::move(written).error());
    return {};
}

// The text's bytes are written exactly as given, with no line end or encoding mark added.
CmdResult<void> write_text(const std::string& path, std::string_view text) { return write_bytes(path, bytes_of(text)); }

}  // namespace zandrel_vocrest_commands::cmd_export
