// render: the document rendered headless to a file, with the SHA-256 of its float stream.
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
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_commands/render_job.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

/// `render`: the file to write, its sample format and an optional range in project samples.
struct Render {
    // The extension also selects the container: an AIFF path gives AIFF, any other accepted audio
    // path WAV.
    std::string out;
    std::optional<std::string> format;
    // Either end may be given alone; the missing one falls back to the document's start or end.
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_export

// The specialisation has to be declared before `command<Render>` below makes use of it, and it
// cannot be declared inside the commands namespace, which is why that namespace is closed and
// reopened around it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_export::Render> {
    using T = zandrel_vocrest_commands::cmd_export::Render;
    static constexpr std::string_view name = "Render";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    static constexpr auto fields = field_list(
        field("out", &T::out).required().output(zandrel_vocrest_commands::util::word_of(Kind::audio)),
        field("format", &T::format).describe("\"f32\" (default), \"16\", \"24\", \"32\"."),
        field("start", &T::start)
            .range(0, zandrel_vocrest_commands::arg_range::samples)
            .describe("Range in project samples; omitted renders the whole document."),
        field("end", &T::end).range(0, zandrel_vocrest_commands::arg_range::samples));
};

namespace zandrel_vocrest_commands::cmd_export {

namespace {

// Runs every check before rendering starts, then streams each window to the hasher and the writer,
// and commits the file only once the render and all writes have succeeded. Errors inside the
// window callback are kept in `failure` and reported after the render returns.
CmdResult<Value> render(Session& session, Render args) {
    // An omitted format stays an absent value, which is what makes `parse_format` take its default
    // text.
    const std::optional<Value> format_value =
        args.format ? std::optional<Value>(Value(*args.format)) : std::optional<Value>();
    auto format = parse_format(format_value, "f32");
    if (!format) return cmd_fail(format.error());
    const Document& document = session.document;
    // The file is written at the document's own rate with no conversion, so that rate itself has
    // to be acceptable.
    if (auto checked = check_rate(document.sample_rate); !checked) return cmd_fail(checked.error());

    std::optional<SampleSpan> span;
    // In a document of 96000 samples, a start of 48000 alone gives 48000 to 96000, and an end of
    // 48000 alone gives 0 to 48000. With neither, the span stays empty and the whole document is
    // rendered.
    if (args.start) span = SampleSpan::make(*args.start, args.end.value_or(document.length()));
    else if (args.end) span = SampleSpan::make(0, *args.end);
    if (span) {
        if (auto checked = check_span(document, *span); !checked) return cmd_fail(checked.error());
    }
    if (auto checked = check_out(args.out, util::FileKind::audio); !checked) return cmd_fail(checked.error());
    // False because this is a single mix: a missing file on a track silenced by another track's
    // solo does not stop the render.
    if (auto present = check_audio_present(session, false); !present) return cmd_fail(present.error());
    if (auto extent = check_extent(session.document); !extent) return cmd_fail(extent.error());

    // The file is written and hashed window by window as the render passes them, so that the
    // whole render is never held.
    namespace audio_file = zandrel_vocrest_model::audio_file;
    const auto container = util::is_aiff_path(args.out) ? audio_file::AudioContainer::aiff : audio_file::AudioContainer::wav;
    // A render longer than the file can hold is refused before anything is rendered.
    const std::int64_t longest = std::min(span ? span->length() : document.length(), zandrel_vocrest_render::max_render_frames);
    // The length is raised to at least 0 before the unsigned cast, since a negative one would turn
    // into a huge frame count. The channel count is raised to at least 1 for this estimate only.
    if (auto fits = audio_file::check_fits(container, std::max<std::size_t>(session.channel_count(), 1), document.sample_rate,
                                           static_cast<std::uint64_t>(std::max<std::int64_t>(longest, 0)), *format);
        !fits)
        return failed(fits.error());
    audio_file::AudioFileWriter writer;
    zandrel_vocrest_model::sha256::SampleHasher hasher;
    std::optional<zandrel_vocrest_model::AudioError> failure;
    std::uint64_t channels = 0;
    std::uint64_t frames = 0;
    const auto began = std::chrono::steady_clock::now();
    auto rendered = render_job::render_document_windows(
        session, span, session.channel_count(), [&](AudioBuffer& window, std::int64_t start, std::int64_t total) {
            // The callback returns nothing and so cannot report an error to the render. After the
            // first failure it ignores the remaining windows, which also keeps that first error
            // from being replaced.
            if (failure) return;
            // The file is opened here because the channel count and the total length come with the
            // first window. Opening must precede the first append.
            if (start == 0) {
                channels = window.channels.size();
                frames = static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0));
                if (auto opened = writer.open(args.out, container, window.channels.size(), window.sample_rate, frames,
                                              *format);
                    !opened)
                    return failure.emplace(opened.error()), void();
            }
            // The hash covers the rendered window, not the bytes of the file, so the same render
            // gives the same hash whether it is stored as "16" or "f32".
            hasher.update(window);
            if (auto appended = writer.append(window); !appended) failure.emplace(appended.error());
        });
    // Covers rendering, hashing and appending together, but not the commit below.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A failed render returns here, before the commit, and its message takes precedence over a
    // stored write error.
    if (!rendered) return failed(std::move(rendered).error().message);

    // Reached only after the last window; a stored open or append error skips the commit and is
    // returned below.
    if (!failure) {
        if (auto committed = writer.commit(); !committed) failure.emplace(committed.error());
    }
    if (failure) return failed(*failure);
    return Value::object({{"channels", channels},
                          {"frames", frames},
                          {"out", args.out},
                          {"seconds", seconds},
                          {"sha256", hasher.finish()}});
}

}  // namespace

CommandSpec row_render() {
    return command<Render>({.name = "render",
                            .doc = "Render the document headless to a file (WAV, AIFF; 32 bit float by default) and "
                                   "return the SHA 256 of the f32 stream.",
                            .body = render});
}

}  // namespace zandrel_vocrest_commands::cmd_export
