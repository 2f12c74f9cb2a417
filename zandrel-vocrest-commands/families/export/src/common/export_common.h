// What several export commands share: the file exports' argument, sample formats and rates,
// ranges, the tempo map as tempo changes, and the writing of files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/midi.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_sample_format.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::cmd_export {

// The names every export command reads by their short name.
namespace fs = std::filesystem;
using zandrel_vocrest_json::Array;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleFormat;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::TimeSignatureMap;

/// The file exports: only the file to write, holding `kind`.
template <util::FileKind kind>
struct OutPath {
    std::string out;
};
using MidiOut = OutPath<util::FileKind::midi>;
using JsonOut = OutPath<util::FileKind::json>;
using TextOut = OutPath<util::FileKind::text>;

/// The highest sample rate an export or render accepts, in Hz.
inline constexpr std::uint32_t max_sample_rate = 768000;

/// The sample format named by an argument: absent or null takes `default_text`, a string its
/// text, any other value its compact JSON text ("16" for 16, "16.0" for 16.0), matched exactly.
/// Fails with the invalid-arguments error "bad sample format {}".
CmdResult<zandrel_vocrest_model::SampleFormat> parse_format(const std::optional<Value>& value,
                                                            std::string_view default_text);

/// "bad sample rate {}" (invalid arguments) for a rate of 0 or above `max_sample_rate`.
CmdResult<void> check_rate(std::uint32_t rate);

/// The buffer at `rate`: unchanged when already there, else every channel converted over its
/// whole length by the standard sinc converter. No dither, no clipping. Fails with the
/// invalid-arguments error "bad sample rate {}" for a rate of 0 or above `max_sample_rate`.
CmdResult<zandrel_vocrest_model::AudioBuffer> convert_rate(zandrel_vocrest_model::AudioBuffer buffer,
                                                           std::uint32_t rate);

/// `convert_rate` of a render passed on window by window: each `push` hands the output frames
/// that the input so far decides to `sink` (the same samples as converting the whole, at the
/// converter of `convert_rate`), so that neither the input nor the output is held whole; only
/// the last kernel's reach of input is kept between windows.
class RateStream {
public:
    using Sink = std::function<void(zandrel_vocrest_model::AudioBuffer& block)>;
    /// Fails as `convert_rate` does for a bad rate, and when the whole output would not fit
    /// the converter's memory budget. `input_frames` is the length of the whole input.
    static CmdResult<RateStream> create(std::uint32_t input_rate, std::uint32_t rate, std::size_t channels,
                                        std::uint64_t input_frames);
    /// The length of the whole output.
    std::uint64_t output_frames() const;
    /// Takes the next input window (its channels in order) and passes on what it completes;
    /// the window that reaches `input_frames` passes on the rest.
    void push(const zandrel_vocrest_model::AudioBuffer& window, const Sink& sink);

    RateStream(RateStream&&) noexcept;
    RateStream& operator=(RateStream&&) noexcept;
    ~RateStream();

private:
    struct State;
    explicit RateStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// A range given in project samples must lie inside the document: from 0 to its length.
CmdResult<void> check_span(const zandrel_vocrest_model::Document& document, zandrel_vocrest_model::SampleSpan span);

/// Fails, naming the clip or source and the value, when a clip's position, offset or length or
/// a source's length lies beyond the longest render (`zandrel_vocrest_render::max_render_frames`),
/// either way: what only a damaged or hand-made project holds, and no render could make.
CmdResult<void> check_extent(const zandrel_vocrest_model::Document& document);

/// Fails, naming each file in document order, when a source that the render would mix has no
/// decoded audio (its file was not found when the project was opened): such a render would be
/// silence where the voice should be. The mix hears the tracks that are not muted and, when any
/// track is soloed, only the soloed ones; `every_track` (one file per track) hears every track
/// that is not muted.
CmdResult<void> check_audio_present(const Session& session, bool every_track);

/// The document's tempo map as tempo changes: one per segment start (negative beats raised to
/// 0), dropping a change less than 0.01 BPM from the last one kept.
std::vector<midi::TempoChange> tempo_changes(const zandrel_vocrest_model::Document& document);

/// The first time signature; 4/4 for a hand-made document without any.
midi::MidiTimeSignature first_signature(const zandrel_vocrest_model::Document& document);

/// True when the note sounds: it plays as a note and is not muted.
bool sounds(const zandrel_vocrest_model::Note& note);

/// The checks of a file an export is about to write (output_paths.h) beyond the command table's
/// own: its extension names `kind` and its folder can be written.
CmdResult<void> check_out(const std::string& path, util::FileKind kind);

/// Replaces `path` with `bytes` through a temporary file; the I/O error's text on failure.
CmdResult<void> write_bytes(const std::string& path, std::span<const std::uint8_t> bytes);

/// `write_bytes` of a text.
CmdResult<void> write_text(const std::string& path, std::string_view text);

}  // namespace zandrel_vocrest_commands::cmd_export

template <zandrel_vocrest_commands::util::FileKind kind>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_export::OutPath<kind>> {
    using T = zandrel_vocrest_commands::cmd_export::OutPath<kind>;
    static constexpr std::string_view name = "OutPath";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields =
        field_list(field("out", &T::out).required().output(zandrel_vocrest_commands::util::word_of(kind)));
};
