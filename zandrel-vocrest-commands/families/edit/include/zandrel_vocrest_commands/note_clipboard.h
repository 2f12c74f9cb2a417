// The note clipboard of the edit family: the notes `edit.copy` took, with their audio, for
// `edit.paste` into any document of the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_commands::cmd_edit {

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

}  // namespace zandrel_vocrest_commands::cmd_edit
