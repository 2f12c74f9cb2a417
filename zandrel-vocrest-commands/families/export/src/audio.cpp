// export.audio: a stereo mix or one file per track, in a sample format and rate, over a range.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "common/export_common.h"
#include "zandrel_vocrest_commands/audio_io.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/sample_rate.h"
#include "zandrel_vocrest_commands/render_job.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

/// `export.audio`: a mix or one file per track, in a sample format and rate, over a range.
struct ExportAudio {
    std::string out;
    std::optional<Value> bits;   // read by `parse_format`
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::string> range;
    bool per_track = false;
    bool include_tails = true;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_export

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_export::ExportAudio> {
    using T = zandrel_vocrest_commands::cmd_export::ExportAudio;
    static constexpr std::string_view name = "ExportAudio";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    static constexpr auto fields = field_list(
        field("out", &T::out)
            .required()
            .output(zandrel_vocrest_commands::util::word_of(Kind::audio))
            .describe("Output file (stereo mix) or folder (per track)."),
        field("bits", &T::bits).describe("8, 16, 24, 32 or \"32f\"."),
        field("sample_rate", &T::sample_rate)
            .range(zandrel_vocrest_model::min_sample_rate, zandrel_vocrest_model::max_sample_rate),
        field("range", &T::range).describe("\"entire\" (default), \"cycle\", \"track:<id>\"."),
        field("per_track", &T::per_track).describe("One file per track instead of a mix."),
        field("include_tails", &T::include_tails).describe("Include the tails after the last note."));
};

namespace zandrel_vocrest_commands::cmd_export {

namespace {

// "track:" followed by an unsigned 32-bit decimal number: digits only, an optional leading "+".
std::optional<std::uint32_t> parse_track_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
        if (id > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(id);
}

// True when `path` is written as a stream: a descriptor's name, a pipe or a device.
bool streams_to(const std::string& path) {
    if (zandrel_vocrest_model::atomic_write::stream_descriptor(path)) return true;
    std::error_code error;
    const fs::file_type type = fs::status(path, error).type();
    return type == fs::file_type::fifo || type == fs::file_type::character;
}

// The span to export: none for the whole document.
CmdResult<std::optional<SampleSpan>> export_span(const Document& document, const std::string& range) {
    if (range == "entire") return std::optional<SampleSpan>();
    if (range == "cycle") {
        if (!document.locators) return failed("no cycle range");
        if (auto checked = check_span(document, *document.locators); !checked) return cmd_fail(checked.error());
        return std::optional<SampleSpan>(*document.locators);
    }
    constexpr std::string_view track_prefix = "track:";
    if (range.starts_with(track_prefix)) {
        const auto id = parse_track_id(std::string_view(range).substr(track_prefix.size()));
        if (!id) return invalid_args("bad track");
        const auto* track = document.track(*id);
        if (track == nullptr) return invalid_args("no track");
        if (track->clips.empty()) return std::optional<SampleSpan>(SampleSpan{0, 0});
        std::int64_t start = track->clips.front().position;
        std::int64_t end = track->clips.front().end();
        for (const auto& clip : track->clips) {
            start = std::min(start, clip.position);
            end = std::max(end, clip.end());
        }
        return std::optional<SampleSpan>(SampleSpan::make(start, end));
    }
    return invalid_args("bad range " + range);
}

// A track's name as a plain file name inside the export folder: path separators and NUL bytes
// become "_", so no name reaches outside the folder; a name left empty, "." or ".." (which would
// give a hidden file or "...wav") becomes "Track {id}".
std::string plain_file_stem(const std::string& name, std::uint32_t track_id) {
    std::string stem = name;
    for (char& c : stem)
        if (c == '/' || c == '\0') c = '_';
    if (stem.empty() || stem == "." || stem == "..") stem = "Track " + std::to_string(track_id);
    return stem;
}

// The file name of a track's export, distinct from every name already handed out: a repeated
// name gets " (2)", " (3)", ... before its extension.
std::string unique_file_name(const std::string& track_name, std::uint32_t track_id, std::set<std::string>& taken) {
    const std::string stem = plain_file_stem(track_name, track_id);
    std::string name = stem + ".wav";
    for (int n = 2; taken.contains(name); ++n) name = stem + " (" + std::to_string(n) + ").wav";
    taken.insert(name);
    return name;
}

// Whether any channel's frame `k` is not silent (NaN is not silent; negative zero is).
bool audible_frame(const AudioBuffer& buffer, std::size_t k) {
    for (const auto& channel : buffer.channels)
        if (!(channel[k] == 0.0f)) return true;
    return false;
}

// Puts every track's solo flag back when it leaves scope, also when a render throws.
class SoloRestore {
public:
    explicit SoloRestore(Document& document) : document_(document) {
        for (const auto& track : document.tracks) solo_.push_back(track.solo);
    }
    ~SoloRestore() { restore(); }
    SoloRestore(const SoloRestore&) = delete;
    SoloRestore& operator=(const SoloRestore&) = delete;

    void solo_only(std::uint32_t id) {
        for (std::size_t i = 0; i < document_.tracks.size(); ++i) set_solo(i, document_.tracks[i].id == id);
    }
    void restore() {
        for (std::size_t i = 0; i < document_.tracks.size() && i < solo_.size(); ++i) set_solo(i, solo_[i]);
    }

private:
    // Writes only a flag that changes: each write unshares the track's block.
    void set_solo(std::size_t index, bool solo) {
        if (document_.tracks[index].solo != solo) document_.tracks.mut(index).solo = solo;
    }

    Document& document_;
    std::vector<bool> solo_;
};

// The render of `span` in `channels` channels written to `path` at `rate`, window by window as
// the render passes them (converted on the way when `rate` is not the document's), so that the
// output is never held whole. Without tails the file is cut after its last frame that is not
// silent, once the render has passed them all; the file is the one the whole render converted
// and trimmed would give.
CmdResult<void> write_render(Session& session, const std::optional<SampleSpan>& span, std::size_t channels,
                             const std::string& path, zandrel_vocrest_model::SampleFormat format, bool include_tails,
                             std::uint32_t rate) {
    namespace audio_file = zandrel_vocrest_model::audio_file;
    const auto container = util::is_aiff_path(path) ? audio_file::AudioContainer::aiff : audio_file::AudioContainer::wav;
    // A render longer than the file can hold is refused before anything is rendered (the frames
    // at the file's rate, rounded up).
    {
        const std::int64_t longest = std::max<std::int64_t>(
            std::min(span ? span->length() : session.document.length(), zandrel_vocrest_render::max_render_frames), 0);
        const std::uint32_t from = std::max<std::uint32_t>(session.document.sample_rate, 1);
        const std::uint64_t frames = (static_cast<std::uint64_t>(longest) * rate + from - 1) / from;
        if (auto fits = audio_file::check_fits(container, std::max<std::size_t>(channels, 1), rate, frames, format); !fits)
            return failed(fits.error());
    }
    audio_file::AudioFileWriter writer;
    std::optional<zandrel_vocrest_model::AudioError> failure;
    std::optional<CmdResult<void>> refused;
    std::optional<RateStream> converter;
    bool opened = false;
    std::uint64_t passed = 0;
    std::uint64_t kept = 0;  // frames up to the last one that is not silent
    const auto write = [&](AudioBuffer& block) {
        if (!include_tails) {
            for (std::size_t k = block.frames(); k > 0; --k) {
                if (audible_frame(block, k - 1)) {
                    kept = passed + k;
                    break;
                }
            }
        }
        passed += block.frames();
        if (auto appended = writer.append(block); !appended) failure.emplace(appended.error());
    };
    auto rendered = render_job::render_document_windows(session, span, channels, [&](AudioBuffer& window, std::int64_t start, std::int64_t total) {
        if (failure || refused) return;
        if (start == 0) {
            auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
            if (window.sample_rate != rate) {
                auto stream = RateStream::create(window.sample_rate, rate, window.channels.size(), frames);
                if (!stream) return refused.emplace(cmd_fail(stream.error())), void();
                converter.emplace(std::move(*stream));
                frames = converter->output_frames();
            }
            if (auto open = writer.open(path, container, window.channels.size(), rate, frames, format); !open)
                return failure.emplace(open.error()), void();
            opened = true;
        }
        if (converter) converter->push(window, write);
        else write(window);
    });
    if (refused) return std::move(*refused);
    if (!rendered) return failed(std::move(rendered).error().message);
    if (!failure && !opened) {
        // Nothing rendered: the empty render, written whole.
        auto empty = convert_rate(render_job::render_document(session, span, channels), rate);
        if (!empty) return cmd_fail(empty.error());
        return util::write_audio(*empty, path, format);
    }
    if (!failure) {
        auto committed = include_tails ? writer.commit() : writer.commit_first(kept);
        if (!committed) failure.emplace(committed.error());
    }
    if (failure) return failed(*failure);
    return {};
}

CmdResult<Value> export_audio(Session& session, ExportAudio args) {
    auto format = parse_format(args.bits, "24");
    if (!format) return cmd_fail(format.error());
    auto span = export_span(session.document, args.range.value_or("entire"));
    if (!span) return cmd_fail(span.error());
    const std::uint32_t rate = args.sample_rate.value_or(session.document.sample_rate);
    if (auto checked = check_rate(rate); !checked) return cmd_fail(checked.error());
    if (auto checked = check_rate(session.document.sample_rate); !checked) return cmd_fail(checked.error());
    if (!args.per_track) {
        if (auto checked = check_out(args.out, util::FileKind::audio); !checked) return cmd_fail(checked.error());
        // A pipe or a device takes the file as it is written: a header that gives the length
        // first cannot be rewritten for the cut that leaves the tails out.
        if (!args.include_tails && streams_to(args.out))
            return invalid_args(args.out + ": a stream cannot take an export without its tails; include the tails or "
                                           "write to a file");
    }
    if (auto present = check_audio_present(session, args.per_track); !present) return cmd_fail(present.error());
    if (auto extent = check_extent(session.document); !extent) return cmd_fail(extent.error());

    zandrel_vocrest_json::Array written;
    if (!args.per_track) {
        const std::size_t channels = session.channel_count() >= 2 ? 2 : 1;
        if (auto done = write_render(session, *span, channels, args.out, *format, args.include_tails, rate); !done)
            return cmd_fail(done.error());
        written.emplace_back(args.out);
        return Value::object({{"written", Value(std::move(written))}});
    }

    std::error_code error;
    fs::create_directories(args.out, error);
    if (error) return failed(args.out + ": " + error.message());

    struct Entry {
        std::uint32_t id;
        std::string name;
    };
    std::vector<Entry> entries;
    for (const auto& track : session.document.tracks) entries.push_back({track.id, track.name});

    std::set<std::string> taken;
    for (const Entry& entry : entries) {
        const std::string path = (fs::path(args.out) / unique_file_name(entry.name, entry.id, taken)).string();
        if (auto checked =
                util::check_marked_output(session.document, session.project_path, path, util::FileKind::audio);
            !checked)
            return cmd_fail(checked.error());
        CmdResult<void> done;
        {
            SoloRestore solo(session.document);
            solo.solo_only(entry.id);
            done = write_render(session, *span, session.channel_count(), path, *format, true, rate);
        }
        if (!done) return cmd_fail(done.error());
        written.emplace_back(path);
    }
    return Value::object({{"written", Value(std::move(written))}});
}

}  // namespace

CommandSpec row_audio() {
    return command<ExportAudio>({.name = "export.audio",
                                 .doc = "Export audio: WAV or AIFF at 8, 16, 24, 32 bit or 32 bit float, any rate; "
                                        "range entire, cycle or a track's range; stereo mix or one file per track.",
                                 .body = export_audio});
}

}  // namespace zandrel_vocrest_commands::cmd_export
