// The edit family: undo, redo, history and Restore Original; the process-wide note clipboard
// (copy and paste of notes with their audio between documents); and the read-outs of notes
// and of a source's analysis.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_commands::cmd_edit {

struct Restore {
    std::optional<std::string> select;
    std::string aspect;
};
struct Select {
    std::optional<std::string> select;
};
struct Paste {
    std::optional<std::uint32_t> track;
    std::int64_t position = 0;
};
struct SourceArg {
    std::optional<std::uint32_t> source;
};

/// Beat span of a copied note's edited span, relative to the copy's first beat.
struct BeatSpan {
    double start = 0.0;
    double end = 0.0;
};

/// One copied clip: the source with only the copied notes, their beat spans, the whole decoded
/// audio (shared), the analysed range of the notes and the copying document's rate.
struct NoteClip {
    zandrel_vocrest_model::Source source;
    std::vector<BeatSpan> beat_spans;
    zandrel_vocrest_model::SharedAudioBuffer audio;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint32_t sample_rate = 0;
};

/// The note clipboard: one per process, shared by every session, behind its own mutex. A
/// command takes the lock inside its hold on the session (session first, clipboard second) and
/// only for the moment of replacing or copying the clip.
struct Clipboard {
    std::mutex mutex;
    std::optional<NoteClip> clip;
};
Clipboard& clipboard();

/// The family's eight entries: `edit.undo`, `edit.redo`, `edit.restore`, `edit.copy`,
/// `edit.paste`, `edit.read_notes`, `edit.read_analysis`, `edit.history`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Restore> {
    using T = zandrel_vocrest_commands::cmd_edit::Restore;
    static constexpr std::string_view name = "Restore";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select), field("aspect", &T::aspect).required());
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Select> {
    using T = zandrel_vocrest_commands::cmd_edit::Select;
    static constexpr std::string_view name = "Select";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("select", &T::select));
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Paste> {
    using T = zandrel_vocrest_commands::cmd_edit::Paste;
    static constexpr std::string_view name = "Paste";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("track", &T::track), field("position", &T::position).required());
};
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::SourceArg> {
    using T = zandrel_vocrest_commands::cmd_edit::SourceArg;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple(field("source", &T::source));
};
